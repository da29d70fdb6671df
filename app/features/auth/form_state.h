#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace vell {

// The generic line of a sign-in form when a request fails without a message of the service.
QString genericFormError();

// A mobile number as "09" and nine ASCII digits, or none when the text is no Iranian mobile number
// in one of the forms people type (+98, 0098, 98, with or without the leading 0, any separators).
std::optional<QString> normalizePhone(const QString& text);

// None for 3 to 30 ASCII letters, digits or "_"; otherwise the line the forms show.
std::optional<QString> usernameError(const QString& name);

// One "@" between a local part and a domain with an inner dot, no white space.
bool looksLikeEmail(const QString& text);

// The line above a code field: the number in Persian digits.
QString codePrompt(const QString& number);

// What every sign-in form shares: one request at a time, a busy flag for its primary button, the
// last failure as an inline line, and a shake counter that grows with each failure. Owned by the
// form's widget: a form closed during a request is left untouched when the request ends.
class AsyncFormState : public QObject {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<void>()>;

    explicit AsyncFormState(QObject* parent = nullptr);

    bool busy() const { return _busy; }
    const std::optional<QString>& error() const { return _error; }
    int shakeCount() const { return _shakeCount; }

    // Runs `action` unless one runs already. True when it completed; every failure becomes the
    // error line (the service's message, else the generic line) and one shake.
    QCoro::Task<bool> run(Action action);
    // A failure found before any request: the line and a shake; `busy` is left as it is.
    void fail(const QString& message);
    void clearError();

Q_SIGNALS:
    void changed();

private:
    bool _busy = false;
    std::optional<QString> _error;
    int _shakeCount = 0;
};

}  // namespace vell
