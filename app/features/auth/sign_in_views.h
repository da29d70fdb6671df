#pragma once

#include "ui/abstract_button.h"
#include "ui/animation.h"
#include "ui/fields.h"
#include "ui/switcher.h"
#include "ui/tween.h"

#include "base/clock.h"
#include "base/tasks.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace vell {

class Shake;
class TextBlock;
class TickWhileShown;

// The form's last failure: a rounded box in the danger colour that grows in under the form's top
// and cross-fades to each new message; no message takes no space.
class FormErrorBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr Animation::Millis fadeDuration{220};
    static constexpr Animation::Millis sizeDuration{260};

    explicit FormErrorBanner(QWidget* parent = nullptr);
    ~FormErrorBanner() override;

    void setMessage(const std::optional<QString>& message);
    const std::optional<QString>& message() const { return _message; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, heightForWidth(width())}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _targetHeight(int width) const;

    std::optional<QString> _message;
    std::optional<QString> _previous;
    Animation _fade;
    Tween _heightShown;  // the line's height, gliding to the message's
    int _heightTargetWidth = -1;
};

// A note in the accent colour, with an icon at the start.
class InfoBanner : public QWidget {
    Q_OBJECT
public:
    InfoBanner(QString text, QString icon, QWidget* parent = nullptr);
    QString text() const { return _text; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    QString _icon;
};

// A thin line, a short word, a thin line.
class OrDivider : public QWidget {
    Q_OBJECT
public:
    explicit OrDivider(QString text = QStringLiteral("یا"), QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
};

// A title in large heavy type over a muted subtitle, both at the start of the line.
QWidget* makeFormHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

// A bold accent link that turns to the second accent colour and is underlined under the pointer.
class LinkText : public AbstractButton {
    Q_OBJECT
public:
    static constexpr Animation::Millis hoverDuration{150};

    LinkText(QString text, std::function<void()> onTap, double size = 13, QWidget* parent = nullptr);
    ~LinkText() override;

    QString text() const { return _text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void onStateChanged(State was, Source source) override;

private:
    QString _text;
    double _size;
    Tween _overShown;
};

// A small turning arc in the accent colour.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(double size = 18, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _size;
    Animation _turn;
};

// "Send the code again": a countdown of `seconds`, then a link; while the resend runs, a spinner.
// A failed resend is silent and the link returns at once; a successful one starts the countdown anew.
class ResendCode : public QWidget {
    Q_OBJECT
public:
    using Resend = std::function<QCoro::Task<void>()>;

    ResendCode(Resend onResend, int seconds = 60, Clock& clock = Clock::system(), QWidget* parent = nullptr);

    int secondsLeft() const { return _left; }
    bool isBusy() const { return _busy; }
    // "count", "busy" or "link".
    QString face() const;
    // Runs the resend as a tap on the link does (nothing unless the link shows).
    void resend();

    // The countdown line for `left` seconds.
    static QString countdownText(int left);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _resend();
    void _start();
    void _tick();
    void _showFace();

    Resend _onResend;
    int _seconds;
    Clock& _clock;
    int _left;
    bool _busy = false;
    bool _started = false;
    TickWhileShown* _ticker = nullptr;
    Switcher* _faces;
    TextBlock* _countdown = nullptr;
    LifeToken _life;
};

// The mobile-number field of every sign-in form; the form adds autofocus, input action and submit.
AppField* makePhoneField(AppFieldOptions extra, QWidget* parent = nullptr);

// The transition of every form's steps: the fade follows the value, the slide from 8 % of the
// width on the left eases out.
void stepTransition(OutsetEffect& effect, double v, bool incoming, QSizeF size);

// A form's step area: the steps under their keys, switching with the step transition, growing and
// shrinking to the shown step, shaking once for each failure.
class StepArea : public QWidget {
    Q_OBJECT
public:
    static constexpr Animation::Millis duration{320};

    explicit StepArea(QWidget* parent = nullptr);

    void switchTo(const QString& key, const std::function<QWidget*()>& make) { _steps->switchTo(key, make); }
    QString key() const { return _steps->key(); }
    QWidget* current() const { return _steps->current(); }
    void setShakeCount(int count);
    Shake* shake() const { return _shake; }

private:
    Switcher* _steps;
    Shake* _shake;
};

}  // namespace vell
