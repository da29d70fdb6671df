/*
 * Stands in for the autostart registrar in tests, keeping the arguments of accepted calls in order
 * instead of touching the system.
 */
#pragma once

#include "platform/autostart.h"

#include <vector>

namespace vell::test {

// Records each registration; can refuse.
class FakeAutostart final : public AutostartRegistrar {
public:
    struct Call {
        QString name;
        QString program;
        QStringList arguments;
        bool enabled;
    };
    void setEnabled(const QString& name, const QString& program, const QStringList& arguments,
                    bool enabled) override {
        // Thrown before the push, so a refused registration leaves no entry in calls.
        if (refuse) throw AutostartError(QStringLiteral("اجرای خودکار ثبت نشد"));
        calls.push_back({name, program, arguments, enabled});
    }

    std::vector<Call> calls;
    bool refuse = false;
};

}  // namespace vell::test
