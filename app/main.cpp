#include "main.h"

#include "ui/text_style.h"

#include <QApplication>
#include <QWidget>

namespace vell {

int appMain(const QStringList& arguments) {
    Q_UNUSED(arguments);
    QApplication::setLayoutDirection(Qt::RightToLeft);
    registerAppFonts();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Corvantine Vell"));
    window.resize(1180, 760);
    window.show();
    return QApplication::exec();
}

}  // namespace vell
