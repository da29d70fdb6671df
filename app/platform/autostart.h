#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace vell {

// Registration failed; the message is a Persian sentence for the user.
class AutostartError : public std::runtime_error {
public:
    explicit AutostartError(const QString& message) : std::runtime_error(message.toStdString()), text(message) {}
    QString text;
};

// Starting a program when the user signs in: the Run value of the current user on Windows,
// an XDG autostart entry on Linux. The registered command quotes the program's path.
class AutostartRegistrar {
public:
    virtual ~AutostartRegistrar() = default;

    // Registers `program` with `arguments` under `name`, or removes the registration; throws
    // AutostartError when the system refuses.
    virtual void setEnabled(const QString& name, const QString& program, const QStringList& arguments,
                            bool enabled) = 0;

    static AutostartRegistrar& system();
};

}  // namespace vell
