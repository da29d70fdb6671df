#include "features/auth/auth_screen.h"

#include "features/auth/forgot_form.h"
#include "features/auth/login_form.h"
#include "features/auth/register_form.h"
#include "features/auth/steam_pending_form.h"

#include "ui/abstract_button.h"
#include "ui/brand.h"
#include "ui/mirror.h"
#include "ui/buttons.h"
#include "ui/glass.h"
#include "ui/icons.h"
#include "ui/tick_while_shown.h"
#include "ui/kit.h"
#include "ui/motion.h"
#include "ui/outset_effect.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/pixel_cache.h"
#include "ui/switcher.h"
#include "ui/text_block.h"
#include "ui/thin_scroll.h"

#include "core/api.h"
#include "core/palette.h"
#include "core/session.h"

#include "build_config.h"

#include <QEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vell {

namespace {

Q_LOGGING_CATEGORY(authScreenLog, "vell.auth", QtWarningMsg)

constexpr double formPanelWidth = 440;
constexpr double formPanelRadius = 28;
constexpr int formPanelMaxContent = 680;

const QEasingCurve& easeInCubic() {
    static const QEasingCurve curve = curves::cubic(0.55, 0.055, 0.675, 0.19);
    return curve;
}

// The views of the form panel: fade in, rise from 3.5 % of the height, grow from 97 %.
void viewTransition(OutsetEffect& effect, double v, bool incoming, QSizeF size) {
    const double c = (incoming ? curves::easeOutCubic() : easeInCubic()).valueForProgress(v);
    effect.setOpacity(v);
    effect.setTranslation(QPointF(0, 0.035 * size.height() * (1.0 - c)));
    effect.setScale(0.97 + 0.03 * c);
}

// A scroll area as tall as its content, up to `maxHeight`; the screen lowers that limit to the
// room the window has, so the range covers the rest of the content.
class FittingScroll : public QScrollArea {
public:
    static constexpr int shortest = 160;

    FittingScroll(QWidget* content, int maxHeight) : _maxHeight(maxHeight) {
        setObjectName(QStringLiteral("formScroll"));
        setWidget(content);
        setWidgetResizable(true);
        // Inside the card's glass: the painted bar, which repaints with the card's renewals
        // without handing a fill of its whole height to the raster engine's thread pool.
        usePaintedThinScrollBar(this);
        content->installEventFilter(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        // Not a keyboard stop of its own: Tab goes to the controls, which it scrolls into view.
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override {
        return {widget()->sizeHint().width(), std::min(_contentHeight(), _maxHeight)};
    }
    // Shorter than its content only where the window is: the screen's limit keeps it from that.
    QSize minimumSizeHint() const override { return {0, std::min(sizeHint().height(), shortest)}; }
    // The screen's limit is the room the area always gets: beyond it the content scrolls.
    void setMaxHeight(int maxHeight) {
        maxHeight = std::max(maxHeight, shortest);
        if (maxHeight == _maxHeight) return;
        _maxHeight = maxHeight;
        _fit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget() && event->type() == QEvent::LayoutRequest) _fit();
        return QScrollArea::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        _fit();
    }

private:
    int _contentHeight() const {
        const QWidget* content = widget();
        const int w = std::max(width(), 1);
        return content->hasHeightForWidth() ? content->heightForWidth(w) : content->sizeHint().height();
    }
    // The bar shows only when the content is taller than the area can grow. Not when it is
    // taller than the area is now: while a glide grows the content, the area follows one layout
    // pass later, and a bar shown meanwhile would narrow the content and wrap its text again.
    void _fit() {
        setVerticalScrollBarPolicy(_contentHeight() > _maxHeight ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        updateGeometry();
    }

    int _maxHeight;
};

// The round Steam badge of the waiting view.
class SteamBadge : public QWidget {
public:
    static constexpr double side = 92;
    SteamBadge() { setFixedSize(int(side) + 36, int(side) + 36); }

protected:
    void paintEvent(QPaintEvent*) override {
        const QColor dark(0xFF1B2838), mid(0xFF2A475E), blue(0xFF66C0F4), label(0xFFC7D5E0);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
        QRadialGradient glow(circle.center(), side * 0.5 + 18);
        QColor g = blue;
        g.setAlphaF(0.40);
        glow.setColorAt(0.7, g);
        g.setAlphaF(0);
        glow.setColorAt(1.0, g);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(circle.adjusted(-18, -18, 18, 18));
        QLinearGradient fill(circle.topLeft(), circle.topRight());
        fill.setColorAt(0, dark);
        fill.setColorAt(1, mid);
        QColor ring = blue;
        ring.setAlphaF(0.6);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(fill);
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
        paintSteamMark(painter, circle.adjusted(side * 0.26, side * 0.26, -side * 0.26, -side * 0.26), label);
    }
};

// One dot of the hero panel: a bar for the current feature. The hero steps it with the feature
// switch's frames (see HeroPanel::_stepDots), so its glide adds no paint passes of its own.
class FeatureDot : public AbstractButton {
public:
    explicit FeatureDot(std::function<void()> onTap) {
        setObjectName(QStringLiteral("featureDot"));
        setFixedSize(34, 10);
        setClickedCallback(std::move(onTap));
        followPalette(this);
    }
    double shown() const { return _shown; }
    void setShown(double shown) {
        if (shown == _shown) return;
        _shown = shown;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const LumvanePalette& palette = paletteOf(this);
        const double t = _shown;
        const double w = 8 + (34 - 8) * t;
        QColor muted = palette.textMuted;
        muted.setAlphaF(0.35);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(lerpColor(muted, palette.accent, t));
        painter.drawRoundedRect(mirrored(QRectF(0, 2, w, 6), width(), layoutDirection()), 3, 3);
        if (isFocusVisible()) paintFocusRing(painter, QRectF(rect()), height() / 2.0, palette.accent);
    }

private:
    double _shown = 0;  // 0 a dot .. 1 the bar of the current feature
};

int tileRenders = 0;

// The accent tile with the feature's icon. It lies under the glass card, which repaints it on
// every renewal of the blurred copy over an animated backdrop and on every frame of the card's
// height glide: it keeps its pictures itself (one for the screen, one for the rotation's
// picture of its view, at another sub-pixel place), so those repaints are copies.
class FeatureTile : public QWidget {
public:
    explicit FeatureTile(QString icon) : _icon(std::move(icon)) {
        setObjectName(QStringLiteral("featureTile"));
        setFixedSize(64, 64);
        followPalette(this);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        const LumvanePalette& palette = paletteOf(this);
        QPainter painter(this);
        const QTransform device = painter.deviceTransform();
        const double ratio = device.m11();
        if (device.type() > QTransform::TxScale || ratio <= 0 || std::abs(ratio - device.m22()) > 1e-6) {
            _paint(painter, palette);
            return;
        }
        const auto [pixel, phase] = devicePlace(device.map(QPointF(0, 0)));
        const Look look{palette.accent, palette.accent2, palette.onAccent, ratio, phase};
        drawImageCopy(painter, device.inverted().map(QPointF(pixel)), _picture(look, palette), event->region());
    }

private:
    struct Look {
        QColor accent, accent2, onAccent;
        double ratio = 0;
        QPointF phase;
        bool operator==(const Look&) const = default;
    };
    struct Picture {
        Look look;
        QImage image;
    };

    const QImage& _picture(const Look& look, const LumvanePalette& palette) {
        for (const Picture& kept : _pictures) {
            if (!kept.image.isNull() && kept.look == look) return kept.image;
        }
        // The older of the two gives way.
        Picture& slot = _pictures[_next];
        _next = (_next + 1) % _pictures.size();
        const QSize pixels(int(std::ceil(width() * look.ratio)) + 2, int(std::ceil(height() * look.ratio)) + 2);
        slot.look = look;
        slot.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        slot.image.setDevicePixelRatio(look.ratio);
        slot.image.fill(Qt::transparent);
        QPainter p(&slot.image);
        // In bands of device rows: a fill of more rows goes to the raster engine's thread pool.
        constexpr int band = 48;
        for (int top = 0; top < pixels.height(); top += band) {
            p.save();
            p.setClipRect(QRectF(0, top / look.ratio, pixels.width() / look.ratio, band / look.ratio));
            p.translate(look.phase / look.ratio);
            _paint(p, palette);
            p.restore();
        }
        ++tileRenders;
        return slot.image;
    }

    void _paint(QPainter& painter, const LumvanePalette& palette) const {
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF tile(8, 8, 48, 48);
        QColor glow = palette.accent;
        glow.setAlphaF(0.25);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawRoundedRect(tile.adjusted(-5, -5, 5, 5), 18, 18);
        painter.setBrush(accentGradient(palette, tile));
        painter.drawRoundedRect(tile, 14, 14);
        paintIcon(painter, tile.adjusted(12, 12, -12, -12), _icon, palette.onAccent, 24);
    }

    QString _icon;
    std::array<Picture, 2> _pictures;
    size_t _next = 0;
};

QWidget* featureView(const HeroPanel::Feature& feature) {
    auto* view = new QWidget;
    auto* row = new QHBoxLayout(view);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(new FeatureTile(feature.icon), 0, Qt::AlignTop);
    auto* texts = new QWidget;
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* title = new TextBlock(feature.title, [](const LumvanePalette& p) {
        return appTextStyle(16, {.color = p.text, .weight = 800});
    });
    auto* body = new TextBlock(feature.body, [](const LumvanePalette& p) {
        return appTextStyle(13, {.color = p.textMuted, .height = 1.7});
    });
    // Under the glass card they repaint with it (each blur renewal, each frame of its glide).
    for (TextBlock* text : {title, body}) {
        text->setPaintCached(true);
        column->addWidget(text);
    }
    row->addWidget(texts, 1);
    return view;
}

}  // namespace

// --- HeroPanel ---

std::vector<HeroPanel::Feature> HeroPanel::features() {
    const QString site = QUrl(QString::fromUtf8(build::website)).host();
    return {
        {QStringLiteral("headset_mic"), QStringLiteral("کانال و روم صوتی"),
         QStringLiteral("کانال بساز، روم‌های صوتی و متنی با ایموجی داشته باش و دوستانت را با یک لینک دعوت کن.")},
        {QStringLiteral("chat"), QStringLiteral("چت، عکس و پیام صوتی"),
         QStringLiteral("در هر روم و در پیام خصوصی، متن و عکس و پیام صوتی بفرست؛ همه با همان حساب سایت.")},
        {QStringLiteral("call"), QStringLiteral("تماس صوتی یک‌به‌یک"),
         QStringLiteral("مستقیم با دوستت تماس بگیر؛ با زنگ و بوق مثل یک تلفن واقعی.")},
        {QStringLiteral("sports_esports"), QStringLiteral("سبک، کنار بازی"),
         QStringLiteral("حذف نویز، فشار برای صحبت، کلید میانبر سراسری و نمایش آواتار افراد روی بازی.")},
        {QStringLiteral("sync"), QStringLiteral("همگام با سایت"),
         QStringLiteral("کانال‌ها، پیام‌ها و پروفایلت همان‌هایی است که در سایت ") + site +
             QStringLiteral(" می‌بینی؛ هر تغییری همان لحظه در هر دو جا دیده می‌شود.")},
    };
}

HeroPanel::HeroPanel(Clock& clock, QWidget* parent) : QWidget(parent), _clock(clock) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    column->addStretch();
    auto* brandRow = new QHBoxLayout;
    brandRow->addWidget(new BrandLockup(50));
    brandRow->addStretch();
    auto* brand = new QWidget;
    brand->setLayout(brandRow);
    brandRow->setContentsMargins(0, 0, 0, 0);
    column->addWidget(vell::revealed(brand, {.delay = std::chrono::milliseconds(0)}, clock));
    const TextStyle headline = appTextStyle(46, {.height = 1.3, .weight = 900});
    auto* title = new QWidget;
    auto* titleColumn = new QVBoxLayout(title);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(0);
    for (const QString& text : {QStringLiteral("صدای تیمت،"), QStringLiteral("در کوروانتین وِل")}) {
        auto* row = new QHBoxLayout;
        row->addWidget(new AnimatedGradientText(text, headline, nullptr, clock));
        row->addStretch();  // at the start of the line
        titleColumn->addLayout(row);
    }
    column->addWidget(vell::revealed(title, {.delay = std::chrono::milliseconds(150)}, clock));
    auto* line = new TextBlock(
        QStringLiteral("ارتباط صوتی سبک و سریع برای گیمرها؛ کانال و روم، چت و تماس، کنار بازی و بدون سنگین‌کردن آن."),
        [](const LumvanePalette& p) { return appTextStyle(15, {.color = p.textMuted, .height = 1.8}); });
    line->setMaximumWidth(520);
    // Over a moving backdrop it repaints on every frame: drawn from a picture.
    line->setPaintCached(true);
    column->addWidget(vell::revealed(line, {.delay = std::chrono::milliseconds(260)}, clock));

    auto* card = new QWidget;
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(16);
    _feature = new Switcher({.duration = featureDuration,
                             .transition = [](OutsetEffect& effect, double v, bool, QSizeF size) {
                                 effect.setOpacity(v);
                                 const double c = curves::easeOutCubic().valueForProgress(v);
                                 effect.setTranslation(QPointF(0, 0.25 * size.height() * (1.0 - c)));
                             },
                             .sizeDuration = featureDuration,
                             .layered = true,
                             .frameInterval = Animation::Millis(32),
                             // The five views come round every 20 s: built and laid out once.
                             .keepChildren = true});
    cardColumn->addWidget(_feature);
    connect(_feature, &Switcher::frameShown, this, [this](double v) { _stepDots(v); });
    auto* dots = new QHBoxLayout;
    dots->setSpacing(2);
    const int count = int(features().size());
    for (int i = 0; i < count; ++i) {
        auto* dot = new FeatureDot([this, i] { setIndex(i); });
        _dots.push_back(dot);
        _dotFrom.push_back(0);
        _dotTo.push_back(0);
        dots->addWidget(dot);
    }
    dots->addStretch();
    cardColumn->addLayout(dots);
    // Only the backdrop and the texts above lie under its shadows.
    auto* glass = new GlassPanel(card, {.padding = QMarginsF(22, 20, 22, 18), .radius = 24, .castOnBackdrop = true});
    glass->setMaximumWidth(520);
    column->addWidget(vell::revealed(glass, {.delay = std::chrono::milliseconds(400)}, clock));
    column->addStretch();
    _showFeature();
    new TickWhileShown(this, _clock, std::chrono::seconds(4), [this] { setIndex((_index + 1) % int(features().size())); });
}

void HeroPanel::setIndex(int index) {
    if (index == _index) return;
    _index = index;
    _showFeature();
}

void HeroPanel::_showFeature() {
    // Each dot glides from where it is on screen, so a tap during a glide does not jump.
    for (size_t i = 0; i < _dots.size(); ++i) {
        _dotFrom[i] = static_cast<FeatureDot*>(_dots[i])->shown();
        _dotTo[i] = int(i) == _index ? 1.0 : 0.0;
    }
    const auto all = features();
    _feature->switchTo(QString::number(_index), [&] { return featureView(all.at(size_t(_index))); });
}

int HeroPanel::tileRenders() {
    return vell::tileRenders;
}

double HeroPanel::dotShown(int index) const {
    return static_cast<const FeatureDot*>(_dots.at(size_t(index)))->shown();
}

void HeroPanel::_stepDots(double switchValue) {
    // The switch's frames come at its frame interval; the dots' shorter glide takes its share.
    const double elapsed = switchValue * double(featureDuration.count());
    const double t = std::clamp(elapsed / double(dotDuration.count()), 0.0, 1.0);
    const double c = curves::easeOutCubic().valueForProgress(t);
    for (size_t i = 0; i < _dots.size(); ++i) {
        static_cast<FeatureDot*>(_dots[i])->setShown(t >= 1.0 ? _dotTo[i] : _dotFrom[i] + (_dotTo[i] - _dotFrom[i]) * c);
    }
}

// --- AuthScreen ---

AuthScreen::AuthScreen(Session& session, std::function<void()> onSignedIn, std::unique_ptr<SteamLogin> steam, Clock& clock,
                       QWidget* parent)
    : QWidget(parent),
      _session(session),
      _onSignedIn(std::move(onSignedIn)),
      _steam(steam ? std::move(steam) : std::make_unique<SteamLogin>()),
      _clock(clock) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(30 - formInset, 30, 30 - formInset, 26);
    column->setSpacing(0);
    _banner = new ErrorBanner;
    column->addWidget(inset(_banner));
    _views = new Switcher({.duration = Animation::Millis(420), .transition = viewTransition, .sizeDuration = Animation::Millis(420)});
    column->addWidget(_views);
    column->addStretch();
    auto* scroll = new FittingScroll(content, formPanelMaxContent);
    auto* glass = new GlassPanel(
        scroll, {.padding = QMarginsF(0, 0, 0, 0), .radius = formPanelRadius, .blur = 26, .strong = true, .castOnBackdrop = true});
    glass->setMaximumWidth(int(formPanelWidth));
    // The content's margins keep it clear of the card's rounded corners until it scrolls under
    // them: only then does the card clip it. Unclipped and settled, the card has no graphics
    // effect, so a caret's blink repaints only the caret.
    OutsetEffect* cardEffect = glass->outerShadow()->effect();
    const auto clipWhileScrolling = [cardEffect](int, int max) { cardEffect->setClipRadius(max > 0 ? formPanelRadius : 0); };
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, glass, clipWhileScrolling);
    clipWhileScrolling(0, scroll->verticalScrollBar()->maximum());
    _formPanel = vell::revealed(glass, {.duration = std::chrono::milliseconds(800), .offset = QPointF(0, 36)}, clock);
    _formPanel->setMaximumWidth(int(formPanelWidth));

    _formSlot = new QWidget;
    auto* slot = new QVBoxLayout(_formSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    slot->addStretch();
    slot->addWidget(_formPanel, 0, Qt::AlignHCenter);
    slot->addStretch();

    auto* row = new QHBoxLayout(this);
    row->setSpacing(56);
    row->addWidget(_formSlot);
    _setView(View::login);
    _applyLayout();
}

AuthScreen::~AuthScreen() {
    // Ends a running browser step and closes its loopback listener.
    _steam->cancel();
    // The forms write into the drafts held here: they go first, not with the QWidget base.
    delete _views;
}

QWidget* AuthScreen::currentView() const {
    return _views->current();
}

void AuthScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _applyLayout();
}

void AuthScreen::_applyLayout() {
    auto* row = static_cast<QHBoxLayout*>(layout());
    const bool wide = width() >= wideFrom;
    // The form is never taller than the room left by the row's margins: on a short window it
    // scrolls instead of running off the bottom.
    if (auto* scroll = findChild<QScrollArea*>(QStringLiteral("formScroll"))) {
        static_cast<FittingScroll*>(scroll)->setMaxHeight(std::min(formPanelMaxContent, height() - 24));
    }
    if (wide) {
        row->setContentsMargins(56, 12, 56, 12);
        _formSlot->setFixedWidth(470);
        if (!_hero) {
            _hero = new HeroPanel(_clock);
            row->addWidget(_hero, 1);
        }
    } else {
        row->setContentsMargins(20, 12, 20, 12);
        _formSlot->setMinimumWidth(0);
        _formSlot->setMaximumWidth(QWIDGETSIZE_MAX);
        if (_hero) {
            // Not built in the narrow layout, so its timer does not run.
            row->removeWidget(_hero);
            _hero->deleteLater();
            _hero = nullptr;
        }
    }
}

void AuthScreen::_setError(std::optional<QString> error) {
    _error = std::move(error);
    _banner->setMessage(_error);
}

void AuthScreen::showView(View view) {
    _setError(std::nullopt);
    _setView(view);
}

void AuthScreen::_setView(View view) {
    _view = view;
    // Another view starts at its top, not where the last one was scrolled to.
    if (auto* scroll = findChild<QScrollArea*>(QStringLiteral("formScroll"))) scroll->verticalScrollBar()->setValue(0);
    static const char* const keys[] = {"login", "register", "forgot", "steamWaiting", "steamPending"};
    _views->switchTo(QString::fromLatin1(keys[int(view)]), [this] { return _buildView(); });
}

QWidget* AuthScreen::_buildView() {
    ApiClient& api = _session.api();
    const OnTokens tokens = [this](TokenPair pair) { return onTokens(std::move(pair)); };
    switch (_view) {
        case View::login:
            return new LoginForm(api,
                                 {.onTokens = tokens,
                                  .onSteam = [this] { spawn(startSteam()); },
                                  .onRegister = [this] { showView(View::registration); },
                                  .onForgot = [this] { showView(View::forgot); }},
                                 _linkCode ? std::optional<QString>(QStringLiteral("برای وصل‌شدن استیم، با حساب قبلی‌ات وارد شو."))
                                           : std::nullopt,
                                 _clock, nullptr, &_loginDraft);
        case View::registration:
            return new RegisterForm(api,
                                    {.onTokens = tokens,
                                     .onSteam = [this] { spawn(startSteam()); },
                                     .onLogin = [this] { showView(View::login); }},
                                    _clock, nullptr, &_registerDraft);
        case View::forgot:
            return new ForgotForm(api, [this] { showView(View::login); }, _clock);
        case View::steamWaiting:
            return _steamWaiting();
        case View::steamPending:
            return new SteamPendingForm(api, _steamCode.value_or(QString()), _steamPending,
                                        {.onTokens = tokens,
                                         .onLinkExisting =
                                             [this] {
                                                 _linkCode = _steamCode;
                                                 _setView(View::login);
                                             },
                                         .onCancel =
                                             [this] {
                                                 _linkCode.reset();
                                                 _setView(View::login);
                                             }},
                                        _clock);
    }
    return new QWidget;
}

QWidget* AuthScreen::_steamWaiting() {
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(12);
    auto* badge = new SteamBadge;
    new Pulse(badge, 0.55);
    column->addWidget(centred(badge));
    const TextLayoutOptions centredText{.alignment = Qt::AlignHCenter | Qt::AlignTop, .wrap = true};
    column->addWidget(new TextBlock(QStringLiteral("ورود را در مرورگر کامل کن"), [](const LumvanePalette& p) {
        return appTextStyle(20, {.color = p.text, .weight = 800});
    }, centredText));
    column->addWidget(new TextBlock(
        QStringLiteral("صفحه‌ی ورود استیم در مرورگرت باز شد. بعد از تأیید، خودکار به همین‌جا برمی‌گردی."), st::prose, centredText));
    column->addWidget(
        new TextBlock(QStringLiteral("رمز استیمت را فقط در سایت خودِ استیم وارد می‌کنی، نه در برنامه."), st::prose, centredText));
    auto* cancel = new GhostButton(QStringLiteral("انصراف"));
    cancel->setIcon(QStringLiteral("close"));
    cancel->setClickedCallback([this] { cancelSteam(); });
    column->addWidget(cancel);
    return view;
}

QString AuthScreen::steamFailureText(const std::optional<QString>& reason) {
    if (reason == QStringLiteral("conflict")) return QStringLiteral("این استیم به حساب دیگری وصل است.");
    if (reason == QStringLiteral("timeout")) return QStringLiteral("زمان ورود با استیم تمام شد؛ دوباره تلاش کن.");
    if (reason == QStringLiteral("browser")) return QStringLiteral("مرورگر باز نشد؛ دوباره تلاش کن.");
    return QStringLiteral("ورود با استیم کامل نشد؛ دوباره تلاش کن.");
}

QCoro::Task<void> AuthScreen::startSteam() {
    _backView = _view == View::registration ? View::registration : View::login;
    _setError(std::nullopt);
    _setView(View::steamWaiting);
    const auto alive = _life.watch();
    SteamResult result;
    try {
        result = co_await _steam->start();
    } catch (...) {
        // A listener that cannot open, or anything else the browser step throws.
        qCWarning(authScreenLog) << "Steam sign-in did not start";
        if (!alive) co_return;
        _setError(steamFailureText(std::nullopt));
        _setView(_backView);
        co_return;
    }
    if (!alive) co_return;
    ApiClient& api = _session.api();
    switch (result.outcome) {
        case SteamOutcome::ok: {
            std::optional<QString> failure;
            try {
                const QString code = result.code.value_or(QString());
                const QString verifier = result.verifier.value_or(QString());
                TokenPair tokens = co_await api.exchangeSteamCode(code, verifier);
                if (!alive) co_return;
                co_await onTokens(std::move(tokens));
            } catch (...) {
                failure = failureMessage(std::current_exception(), steamFailureText(std::nullopt));
            }
            if (failure && alive) {
                _setError(failure);
                _setView(_backView);
            }
            break;
        }
        case SteamOutcome::pending: {
            std::optional<SteamPending> pending;
            try {
                pending = co_await api.fetchSteamPending(result.code.value_or(QString()));
            } catch (...) {
                // The form shows its own fallbacks without the persona.
            }
            if (!alive) co_return;
            _steamCode = result.code;
            _steamPending = pending;
            _setView(View::steamPending);
            break;
        }
        case SteamOutcome::error:
            _setError(steamFailureText(result.reason));
            _setView(_backView);
            break;
        case SteamOutcome::cancelled:
            break;  // the cancel action has moved the view already
    }
}

void AuthScreen::cancelSteam() {
    _steam->cancel();
    _setView(_backView);
}

QCoro::Task<void> AuthScreen::onTokens(TokenPair tokens) {
    const auto alive = _life.watch();
    Session& session = _session;
    try {
        co_await session.setTokens(tokens);
    } catch (...) {
        // Stored tokens mean a signed-in user: a profile that failed to load comes later.
        const bool stored = session.tokens() && session.tokens()->accessToken == tokens.accessToken;
        if (!stored) throw;
        qCWarning(authScreenLog) << "signed in; the profile will load later";
    }
    bool linkFailed = false;
    if (alive && _linkCode) {
        const QString code = *_linkCode;
        try {
            co_await session.api().linkPendingSteam(tokens.accessToken, code);
        } catch (...) {
            qCWarning(authScreenLog) << "linking the Steam account failed:"
                                     << failureMessage(std::current_exception());
            linkFailed = true;
        }
        if (alive) _linkCode.reset();
    }
    if (!alive || _signedIn) co_return;
    _signedIn = true;
    const QPointer<QWidget> window = this->window();
    const auto signedIn = _onSignedIn;
    if (signedIn) signedIn();  // may replace and delete this screen
    if (linkFailed && window) {
        Toast::show(window, QStringLiteral("استیم به حسابت وصل نشد؛ بعداً دوباره با استیم وارد شو تا وصل شود."),
                    {.kind = ToastKind::error});
    }
}

}  // namespace vell
