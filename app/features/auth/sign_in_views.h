#pragma once

#include "ui/abstract_button.h"
#include "ui/banners.h"
#include "ui/buttons.h"
#include "ui/progress.h"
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

// A thin line, a short word, a thin line.
class OrDivider : public QWidget {
    Q_OBJECT
public:
    explicit OrDivider(QString text = QStringLiteral("یا"), QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _paint(QPainter& painter, const LumvanePalette& palette) const;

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

    // Each step gets room below it for its button's glow; the area reaches that far past the slot
    // its parent's layout gives it, so the glow fades out whole and nothing after the area moves.
    static constexpr int glowRoom = int(PrimaryButton::glowReach.bottom());
    void switchTo(const QString& key, const std::function<QWidget*()>& make);
    QString key() const { return _steps->key(); }
    QWidget* current() const { return _steps->current(); }
    void setShakeCount(int count);
    Shake* shake() const { return _shake; }

    // The room the shown step has below it (none while it has none).
    int roomBelow() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _takeRoomBelow();

    Switcher* _steps;
    Shake* _shake;
};

}  // namespace vell
