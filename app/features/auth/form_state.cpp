#include "features/auth/form_state.h"

#include "core/api.h"
#include "core/text.h"

#include <QPointer>
#include <QRegularExpression>

namespace vell {

namespace {
}

QString genericFormError() {
    return QStringLiteral("مشکلی پیش آمد؛ دوباره تلاش کن");
}

std::optional<QString> normalizePhone(const QString& text) {
    QString number;
    for (const QChar c : toLatinDigits(text)) {
        if ((c >= u'0' && c <= u'9') || c == u'+') number.append(c);
    }
    if (number.startsWith(u'+')) number.remove(0, 1);
    if (number.startsWith(QStringLiteral("0098"))) {
        number.remove(0, 4);
    } else if (number.startsWith(QStringLiteral("98")) && number.size() == 12) {
        number.remove(0, 2);
    }
    if (number.size() == 10 && number.startsWith(u'9')) number.prepend(u'0');
    static const QRegularExpression mobile(QStringLiteral("^09[0-9]{9}$"));
    if (!mobile.match(number).hasMatch()) return std::nullopt;
    return number;
}

std::optional<QString> usernameError(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_]{3,30}$"));
    if (pattern.match(name).hasMatch()) return std::nullopt;
    return QStringLiteral("نام کاربری باید ۳ تا ۳۰ حرف انگلیسی، عدد یا _ باشد");
}

bool looksLikeEmail(const QString& text) {
    // \s would also take non-ASCII spaces; the forms trim before asking.
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return pattern.match(text).hasMatch();
}

QString codePrompt(const QString& number) {
    return QStringLiteral("کد ۵ رقمی که به ") + toPersianDigits(number) + QStringLiteral(" پیامک شد را وارد کن");
}

AsyncFormState::AsyncFormState(QObject* parent) : QObject(parent) {}

QCoro::Task<bool> AsyncFormState::run(Action action) {
    if (_busy) co_return false;
    _busy = true;
    _error.reset();
    Q_EMIT changed();

    QPointer<AsyncFormState> self(this);
    std::optional<QString> failure;
    try {
        co_await action();
    } catch (...) {
        failure = failureMessage(std::current_exception(), genericFormError());
    }
    if (!self) co_return !failure;
    _busy = false;
    if (failure) {
        _error = *failure;
        ++_shakeCount;
    }
    Q_EMIT changed();
    co_return !failure;
}

void AsyncFormState::fail(const QString& message) {
    _error = message;
    ++_shakeCount;
    Q_EMIT changed();
}

void AsyncFormState::clearError() {
    if (!_error) return;
    _error.reset();
    Q_EMIT changed();
}

}  // namespace vell
