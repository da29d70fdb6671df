/*
 * Draws a round avatar whose picture arrives asynchronously, and builds a sign-in form of
 * exchangeable steps under it. The step is not stored but derived: showStep() reads _otpSent and
 * _wantsNew and hands _steps a key with a builder, so a change to either flag shows only after
 * another showStep(). The last step leads to registerAccount(), which sends the account's code
 * along with the number and the typed code, and passes _actions.onTokens on to verifyCode().
 */
#include "features/auth/steam_pending_form.h"

#include "ui/buttons.h"
#include "ui/fields.h"
#include "ui/network_image.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/text_block.h"

#include "core/api.h"
#include "core/palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace vell {

// --- SteamAvatar ---

SteamAvatar::SteamAvatar(std::optional<QString> url, QString name, double size, QWidget* parent)
    : QWidget(parent), _name(std::move(name)), _size(size) {
    // The extra 16 pixels leave 8 on each side of the ring for the glow, which reaches 6 beyond
    // it. With size 60 the widget is 76 square, the ring starts at 8 and the glow at 2.
    setFixedSize(int(size) + 16, int(size) + 16);
    followPalette(this);
    // The address is the one Steam gave; it is used as it is, but only over http or https.
    if (url && !url->isEmpty()) spawn(_load(QUrl(*url)));
}

// Cuts at the first grapheme boundary, not after the first QChar, so a surrogate pair or a letter
// with combining marks stays whole: "e" plus a combining accent gives end 2 and both units are
// returned. An empty name gives an empty string.
QString SteamAvatar::initial() const {
    if (_name.isEmpty()) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, _name);
    const qsizetype end = finder.toNextBoundary();
    return _name.left(end > 0 ? end : 1);
}

QSize SteamAvatar::sizeHint() const {
    return size();
}

QCoro::Task<void> SteamAvatar::_load(QUrl url) {
    // Taken before the suspension, because the widget can be destroyed while the load runs; after
    // the co_await no member may be touched until this has been checked.
    const auto alive = _life.watch();
    // Twice the logical size, rounded up, keeps the picture sharp on dense screens: size 60 asks
    // for 120 by 120.
    const int side = int(std::ceil(_size * 2));
    std::optional<QImage> image = co_await NetworkImages::shared().load(url, QSize(side, side));
    // A failed load leaves _image null, so the initial simply stays on show.
    if (!alive || !image) co_return;
    _image = *image;
    update();
}

void SteamAvatar::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF ring((width() - _size) / 2, (height() - _size) / 2, _size, _size);
    QColor glow = palette.accent;
    glow.setAlphaF(0.18);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    // The layers go from back to front: glow, gradient disc, then the inner circle, which covers
    // all but the outer 3 pixels of the disc and so turns it into a ring.
    painter.drawEllipse(ring.adjusted(-6, -6, 6, 6));
    painter.setBrush(accentGradient(palette, ring));
    painter.drawEllipse(ring);
    const QRectF inner = ring.adjusted(3, 3, -3, -3);
    QPainterPath circle;
    circle.addEllipse(inner);
    painter.setClipPath(circle);
    if (!_image.isNull()) {
        // Cover the circle: scale to the larger ratio and centre.
        const QSizeF scaled = QSizeF(_image.size()).scaled(inner.size(), Qt::KeepAspectRatioByExpanding);
        // A 200 by 100 picture over a 54 pixel circle becomes 108 by 54; the 27 pixels too many on
        // either side are cut off by the clip path.
        painter.drawImage(QRectF(inner.center().x() - scaled.width() / 2, inner.center().y() - scaled.height() / 2,
                                 scaled.width(), scaled.height()),
                          _image);
        return;
    }
    // Reached only while there is no picture; the clip set above rounds this rectangle too.
    painter.fillRect(inner, palette.background2);
    paintText(painter, inner, initial(), appTextStyle(_size * 0.4, {.color = palette.text, .weight = 900}),
              {.alignment = Qt::AlignHCenter | Qt::AlignVCenter});
}

// --- SteamPendingForm ---

SteamPendingForm::SteamPendingForm(ApiClient& api, QString code, std::optional<SteamPending> pending, Actions actions,
                                   Clock& clock, QWidget* parent)
    : SignInForm(api, clock, parent), _code(std::move(code)), _actions(std::move(actions)) {
    // A missing record and a missing persona name both fall back to the generic name, which must
    // be settled before the avatar below takes its initial from it.
    _name = pending && pending->personaName ? *pending->personaName : QStringLiteral("گیمر استیم");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* who = new QWidget;
    auto* row = new QHBoxLayout(who);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    _avatar = new SteamAvatar(pending ? pending->avatarUrl : std::nullopt, _name, 60);
    row->addWidget(_avatar);
    auto* names = new QWidget;
    auto* nameColumn = new QVBoxLayout(names);
    nameColumn->setContentsMargins(0, 0, 0, 0);
    nameColumn->setSpacing(2);
    nameColumn->addWidget(new TextBlock(QStringLiteral("استیم تأیید شد"), [](const LumvanePalette& p) {
        return appTextStyle(13, {.color = p.success, .weight = 700});
    }, {.alignment = Qt::AlignLeading | Qt::AlignVCenter}));
    auto* name = new TextBlock(_name, [](const LumvanePalette& p) { return appTextStyle(20, {.color = p.text, .weight = 900}); },
                               {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true});
    // The Ignored policy lets the layout make the label narrower than its text, so a long name is
    // elided instead of widening the form.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nameColumn->addWidget(name);
    row->addWidget(names, 1);
    column->addWidget(revealed(who, 0, clock));
    column->addWidget(revealed(new TextBlock(QStringLiteral("این استیم هنوز به حسابی وصل نیست. چه کار کنیم؟"),
                                             [](const LumvanePalette& p) { return appTextStyle(13.5, {.color = p.textMuted}); }),
                               80, clock));
    column->addWidget(_steps);
    column->addWidget(centred(new LinkText(QStringLiteral("انصراف"), [this] {
        // The local copy keeps the function alive even if the call destroys this form; an unset
        // action is skipped.
        if (auto cancel = _actions.onCancel) cancel();
    }, 13)));
    // As a virtual call from a constructor this runs this class's showStep(), even when the object
    // is of a derived class.
    showStep();
}

void SteamPendingForm::showStep() {
    // Has to be tested first: _wantsNew stays true after the code was sent, so the other order
    // would keep showing the phone step.
    if (_otpSent) {
        _steps->switchTo(QStringLiteral("otp"), [this] { return _otpStep(); });
    } else if (_wantsNew) {
        _steps->switchTo(QStringLiteral("phone"), [this] {
            return makePhoneStep(QStringLiteral("ارسال کد تأیید"),
                                 new TextBlock(QStringLiteral("برای ساخت حساب، شماره‌ی موبایلت لازم است (با کد پیامکی تأیید می‌شود)."),
                                               [](const LumvanePalette& p) { return appTextStyle(13, {.color = p.textMuted}); }));
        });
    } else {
        _steps->switchTo(QStringLiteral("choose"), [this] { return _chooseStep(); });
    }
}

// Nothing here sets the flag back, so the choice step does not return once this has run.
void SteamPendingForm::chooseNew() {
    _wantsNew = true;
    showStep();
}

QWidget* SteamPendingForm::_chooseStep() {
    auto* step = new QWidget;
    auto* column = new QVBoxLayout(step);
    column->setContentsMargins(formInset, 4, formInset, 16);
    column->setSpacing(12);
    auto* fresh = new PrimaryButton(QStringLiteral("حساب جدید می‌خواهم"));
    fresh->setIcon(QStringLiteral("person_add"));
    fresh->setButtonHeight(54);
    fresh->setClickedCallback([this] { chooseNew(); });
    auto* link = new GhostButton(QStringLiteral("حساب قبلی دارم؛ استیمم را وصل کن"));
    link->setIcon(QStringLiteral("link"));
    link->setClickedCallback([this] {
        if (auto go = _actions.onLinkExisting) go();
    });
    column->addWidget(fresh);
    column->addWidget(link);
    return step;
}

// Completing the code and pressing the button take the same path through registerAccount().
QWidget* SteamPendingForm::_otpStep() {
    return makeCodeStep({.onCompleted = [this] { launch(registerAccount()); },
                         .buttonLabel = QStringLiteral("ساخت حساب و ورود"),
                         .buttonIcon = QStringLiteral("rocket_launch"),
                         .onPressed = [this] { launch(registerAccount()); }});
}

// Not a coroutine itself; it returns the task of verifyCode(). The request captures the client by
// reference and the code by value instead of the form, so it needs the client to outlive it but
// reads no member of this form.
QCoro::Task<void> SteamPendingForm::registerAccount() {
    ApiClient& api = _api;
    const QString steamCode = _code;
    return verifyCode([&api, steamCode](QString number, QString code) { return api.registerSteam(steamCode, number, code); },
                      _actions.onTokens);
}

}  // namespace vell
