#include "main.h"

#include <QApplication>
#include <QWidget>

namespace vell {

int appMain(const QStringList& arguments) {
    Q_UNUSED(arguments);
    QApplication::setLayoutDirection(Qt::RightToLeft);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Corvantine Vell"));
    window.resize(1180, 760);
    window.show();
    return QApplication::exec();
}

}  // namespace vell
