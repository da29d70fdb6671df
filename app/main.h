#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace vell {

// Creates the main window's native window; false when the system refuses it.
bool createNativeWindow(QWidget& window);

// What the entry point takes from its surroundings: the program passes the defaults, tests
// their own lock name, preference file and window step.
struct AppStart {
    // Names the single-instance lock; empty: the program's own.
    QString instanceKey;
    // The preference file; empty: the program's own.
    QString preferencesFile;
    std::function<bool(QWidget& window)> createWindow = createNativeWindow;
};

// The application's entry point: runs the client on the existing QApplication until it quits
// and returns the exit code. `arguments` are the command-line arguments after the program name.
// A second instance hands the focus to the running one and returns 0 at once; when the system
// cannot create the main window, 1 is returned without running the event loop.
int appMain(const QStringList& arguments, const AppStart& start = {});

}  // namespace vell
