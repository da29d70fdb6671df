// Stands in for the native Windows runner where it is not built: creates the engine
// (the QApplication) and hands the arguments after the program name to the app library.
#include "main.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    return vell::appMain(QApplication::arguments().mid(1));
}
