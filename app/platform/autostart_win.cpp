/*
 * Connects AutostartRegistrar to the Run-value helpers in win32: Qt strings become wide strings,
 * and a failed helper call becomes an AutostartError. Enabling builds one command line and stores
 * it under the name; disabling removes the value of that name.
 */
#include "platform/autostart.h"

#include "platform/win32/autostart.h"

#include <QDir>

namespace vell {

namespace {

std::wstring wide(const QString& text) { return text.toStdWString(); }

class RunKeyAutostart final : public AutostartRegistrar {
public:
    void setEnabled(const QString& name, const QString& program, const QStringList& arguments,
                    bool enabled) override {
        if (!enabled) {
            if (!win32::removeRunValue(wide(name))) {
                throw AutostartError(QStringLiteral("اجرای خودکار هنگام ورود به ویندوز برداشته نشد"));
            }
            return;
        }
        std::vector<std::wstring> args;
        for (const QString& argument : arguments) args.push_back(wide(argument));
        // Qt paths use forward slashes, so C:/a/b.exe becomes C:\a\b.exe before quoting.
        const auto command = win32::startupCommand(wide(QDir::toNativeSeparators(program)), args);
        // Without a command nothing is written, and the caller gets the same error as for a
        // refused write.
        if (!command || !win32::setRunValue(wide(name), *command)) {
            throw AutostartError(QStringLiteral("اجرای خودکار هنگام ورود به ویندوز ثبت نشد"));
        }
    }
};

}  // namespace

AutostartRegistrar& AutostartRegistrar::system() {
    static RunKeyAutostart registrar;
    return registrar;
}

}  // namespace vell
