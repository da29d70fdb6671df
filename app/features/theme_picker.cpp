#include "features/theme_picker.h"

#include "ui/animation.h"
#include "ui/brand.h"
#include "ui/buttons.h"
#include "ui/glass.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/outset_effect.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/text_style.h"
#include "ui/tween.h"

#include "core/theme_controller.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace vell {

namespace {

constexpr double twoPi = 6.283185307179586;
constexpr double miniAspect = 1.18;
constexpr double cardPadding = 10;

// A line of text in one style, wrapped and centred, coloured from the current palette.
class TextLine : public QWidget {
public:
    // Spans the screen's width; wraps within the column (`sidePadding` in from each side, at
    // most the column's width).
    TextLine(QString text, std::function<TextStyle(const LumvanePalette&)> style, QWidget* parent = nullptr)
        : QWidget(parent), _text(std::move(text)), _style(std::move(style)) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        followPalette(this);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        return int(std::ceil(measureText(_text, _style(paletteForMeasure()), ThemePickerScreen::columnWidthFor(width)).height()));
    }
    QSize sizeHint() const override {
        const QSizeF size = measureText(_text, _style(paletteForMeasure()));
        return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int column = ThemePickerScreen::columnWidthFor(width());
        paintText(p, QRect((width() - column) / 2, 0, column, height()), _text, _style(paletteOf(this)),
                  {.alignment = Qt::AlignHCenter | Qt::AlignVCenter, .wrap = true, .direction = layoutDirection()});
    }

private:
    const LumvanePalette& paletteForMeasure() const {
        return paletteOf(this);
    }
    QString _text;
    std::function<TextStyle(const LumvanePalette&)> _style;
};

// The cards in runs centred on each run, 22 apart both ways, the first at the start (right),
// wrapped within the screen's column. The flow itself spans the whole width of the screen and
// carries the spaces above (38) and below (40), so the cards' shadows and lift are never cut
// off by a parent the size of the column.
class CardFlow : public QWidget {
public:
    static constexpr int gap = 22;
    static constexpr QMargins pad{0, 38, 0, 40};

    explicit CardFlow(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    void add(ThemeCard* card) {
        card->setParent(this);
        _cards.push_back(card);
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return _layout(width, false); }
    QSize sizeHint() const override {
        const int w = ThemePickerScreen::columnWidthFor(4 * ThemeCard::cardWidth + 3 * gap + 2 * ThemePickerScreen::sidePadding);
        return QSize(w + 2 * ThemePickerScreen::sidePadding, heightForWidth(w + 2 * ThemePickerScreen::sidePadding));
    }

protected:
    void resizeEvent(QResizeEvent*) override { _layout(width(), true); }

private:
    int _layout(int width, bool place) const {
        if (_cards.empty()) return pad.top() + pad.bottom();
        const int cardHeight = _cards.front()->sizeHint().height();
        const int inner = ThemePickerScreen::columnWidthFor(width);
        const int perRun = ThemePickerScreen::cardsPerRunFor(inner);
        const int count = int(_cards.size());
        const int runs = (count + perRun - 1) / perRun;
        if (place) {
            const bool rtl = layoutDirection() == Qt::RightToLeft;
            for (int run = 0; run < runs; ++run) {
                const int first = run * perRun, n = std::min(perRun, count - first);
                const int runWidth = n * ThemeCard::cardWidth + (n - 1) * gap;
                const int start = (width - runWidth) / 2;
                const int y = pad.top() + run * (cardHeight + gap);
                for (int i = 0; i < n; ++i) {
                    const int slot = rtl ? n - 1 - i : i;
                    _cards[first + i]->setGeometry(start + slot * (ThemeCard::cardWidth + gap), y, ThemeCard::cardWidth,
                                                   cardHeight);
                }
            }
        }
        return pad.top() + pad.bottom() + runs * cardHeight + (runs - 1) * gap;
    }

    std::vector<ThemeCard*> _cards;
};

// The round check badge over a selected card's miniature, scaled from 0 to 1.
class CheckBadge : public QWidget {
public:
    static constexpr int side = 30;
    static constexpr int room = 20;  // for the shadow

    CheckBadge(const LumvanePalette& palette, QWidget* parent) : QWidget(parent), _palette(palette) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(side + 2 * room, side + 2 * room);
    }
    void setScale(double scale) {
        _scale = scale;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (_scale <= 0.001) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(_scale, _scale);
        const QRectF circle(-side / 2.0, -side / 2.0, side, side);
        paintGlow(p, QPointF(0, 0), side / 2.0, withAlpha(_palette.accent, 0.6), blurSigma(14));
        p.setPen(Qt::NoPen);
        p.setBrush(accentGradient(_palette, circle));
        p.drawEllipse(circle);
        paintIcon(p, circle, QStringLiteral("check_rounded"), _palette.onAccent, 19);
    }

private:
    LumvanePalette _palette;
    double _scale = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

MiniLumvane::MiniLumvane(const LumvanePalette& palette, QWidget* parent)
    : QWidget(parent), _palette(palette), _c(std::make_unique<Animation>(std::chrono::seconds(5))) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(_c.get(), &Animation::valueChanged, this, [this] { update(); });
}

MiniLumvane::~MiniLumvane() = default;

void MiniLumvane::setActive(bool active) {
    if (active == _active) return;
    _active = active;
    update();
}

bool MiniLumvane::isTicking() const { return _c->isRunning(); }

double MiniLumvane::progress() const { return _c->value(); }

void MiniLumvane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!_c->isRunning()) {
        // Resumes where it stood: repeat() runs on from the current value.
        _c->repeat();
    }
}

void MiniLumvane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _c->stop();
}

void MiniLumvane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 18, 18);
    p.setClipPath(clip);
    paint(p, QSizeF(size()), _palette, _c->value(), _active);
}

void MiniLumvane::paint(QPainter& p, const QSizeF& size, const LumvanePalette& q, double progress, bool active) {
    const double w = size.width(), h = size.height();
    const double s = std::sin(twoPi * progress) * (active ? 9 : 3);
    const bool light = !q.isDark;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QLinearGradient background(QPointF(w, 0), QPointF(0, h));
    background.setColorAt(0, q.background);
    background.setColorAt(1, q.background2);
    p.fillRect(QRectF(0, 0, w, h), background);
    paintGlow(p, QPointF(0.25 * w + s, 0.2 * h), 0.34 * w, withAlpha(q.glow1, light ? 0.7 : 0.5), 0.2 * w);
    paintGlow(p, QPointF(0.82 * w - s, 0.78 * h), 0.36 * w, withAlpha(q.glow2, light ? 0.65 : 0.45), 0.22 * w);

    auto box = [&](double x, double y, double bw, double bh, double r, const QBrush& fill, bool outline) {
        const QRectF rect(x * w, y * h, bw * w, bh * h);
        p.setBrush(fill);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(rect, r, r);
        if (outline) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(q.border, 0));  // hairline
            p.drawRoundedRect(rect, r, r);
        }
    };
    box(0.78, 0.08, 0.16, 0.84, 8, q.panelStrong, true);
    for (int i = 0; i < 4; ++i)
        box(0.8, 0.16 + 0.13 * i, 0.12, 0.07, 5, i == 1 ? q.accent : withAlpha(q.textMuted, 0.35), false);
    QLinearGradient hero(QPointF(0.08 * w, 0), QPointF(0.72 * w, 0));
    hero.setColorAt(0, withAlpha(q.accent2, 0.85));
    hero.setColorAt(1, withAlpha(q.accent, 0.85));
    box(0.08, 0.08, 0.64, 0.36, 10, hero, false);
    box(0.5, 0.16, 0.18, 0.05, 4, withAlpha(q.onAccent, 0.75), false);
    box(0.56, 0.24, 0.12, 0.035, 3, withAlpha(q.onAccent, 0.45), false);
    box(0.54, 0.34, 0.14, 0.07, 6, q.onAccent, false);
    const QColor pictures[3] = {q.accent, q.accent2, q.glow1};
    for (int i = 0; i < 3; ++i) {
        box(0.08 + 0.22 * i, 0.52, 0.2, 0.4, 9, q.panelStrong, true);
        box(0.095 + 0.22 * i, 0.545, 0.17, 0.22, 6, withAlpha(pictures[i], 0.55), false);
        box(0.095 + 0.22 * i, 0.8, 0.12, 0.03, 3, withAlpha(q.text, 0.7), false);
    }
    p.restore();
}

// ---------------------------------------------------------------------------------------------

ThemeCard::ThemeCard(const LumvanePalette& palette, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _palette(palette), _onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    _mini = new MiniLumvane(palette, this);
    auto* badge = new CheckBadge(palette, this);
    badge->setObjectName(QStringLiteral("badge"));
    _shadow = new OuterShadow(this, 26, {});
    _lift = std::make_unique<Tween>(std::chrono::milliseconds(320), curves::easeOutCubic(), 0.0, this, [this] { _sync(); });
    _grow = std::make_unique<Tween>(std::chrono::milliseconds(320), curves::easeOutCubic(), 0.0, this, [this] { _sync(); });
    _badge = std::make_unique<Tween>(std::chrono::milliseconds(380), curves::easeOutBack(), 0.0, this, [this] { _sync(); });
    followPalette(this, [this] { _sync(); });
    _sync();
}

ThemeCard::~ThemeCard() = default;

QSize ThemeCard::sizeHint() const {
    const double inner = cardWidth - 2 * cardPadding;
    const double height = cardPadding + inner / miniAspect + 12 + 15.5 * 1.55 + 2 + 12 * 1.55 + 10 + 14 + 6 + cardPadding;
    return QSize(cardWidth, int(std::ceil(height)));
}

QRectF ThemeCard::_miniRect() const {
    const double inner = cardWidth - 2 * cardPadding;
    return QRectF(cardPadding, cardPadding, inner, inner / miniAspect);
}

void ThemeCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QRectF mini = _miniRect();
    _mini->setGeometry(mini.toRect());
    if (auto* badge = findChild<QWidget*>(QStringLiteral("badge"), Qt::FindDirectChildrenOnly)) {
        // 8 from the top and 8 from the end edge (the left one in right to left).
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const double x = rtl ? mini.left() + 8 : mini.right() - 8 - CheckBadge::side;
        badge->move(int(x) - CheckBadge::room, int(mini.top() + 8) - CheckBadge::room);
        badge->raise();
    }
}

std::vector<BoxShadow> ThemeCard::shadows() const {
    const bool dark = paletteOf(this).isDark;
    const double accentAlpha = _selected ? 0.45 : _hover ? 0.28 : 0.0;
    return {
        {withAlpha(_palette.accent, accentAlpha), QPointF(0, 14), _selected ? 38.0 : 26.0, -4},
        {withAlpha(Qt::black, dark ? 0.35 : 0.08), QPointF(0, 12), 24, 0},
    };
}

void ThemeCard::setSelected(bool selected) {
    if (selected == _selected) return;
    _selected = selected;
    _sync();
}

void ThemeCard::_sync() {
    _lift->setTarget(isLifted() ? 1.0 : 0.0);
    _grow->setTarget(_selected ? 1.0 : 0.0);
    _badge->setTarget(_selected ? 1.0 : 0.0);
    _mini->setActive(isLifted());
    _shadow->setShadows(shadows());
    if (OutsetEffect* effect = _shadow->effect()) {
        effect->setTranslation(QPointF(0, -10 * _lift->value()));
        effect->setScale(1.0 + 0.04 * _grow->value());
    }
    if (auto* badge = static_cast<CheckBadge*>(findChild<QWidget*>(QStringLiteral("badge"), Qt::FindDirectChildrenOnly)))
        badge->setScale(std::max(0.0, _badge->value()));
    update();
}

void ThemeCard::paintEvent(QPaintEvent*) {
    const LumvanePalette& current = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double borderWidth = _selected ? 2.2 : 1.0;
    const QRectF body = QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
    p.setPen(QPen(_selected ? _palette.accent : current.border, borderWidth));
    p.setBrush(current.panel);
    p.drawRoundedRect(body, 26, 26);

    const QRectF mini = _miniRect();
    double y = mini.bottom() + 12;
    const TextStyle nameStyle = appTextStyle(15.5, {.color = current.text, .weight = 800});
    const TextStyle subtitleStyle = appTextStyle(12, {.color = current.textMuted, .weight = 500});
    const TextLayoutOptions centred{.alignment = Qt::AlignHCenter | Qt::AlignTop, .elide = true, .direction = layoutDirection()};
    paintText(p, QRectF(cardPadding, y, mini.width(), nameStyle.lineHeight()), _palette.name, nameStyle, centred);
    y += nameStyle.lineHeight() + 2;
    paintText(p, QRectF(cardPadding, y, mini.width(), subtitleStyle.lineHeight()), _palette.subtitle, subtitleStyle, centred);
    y += subtitleStyle.lineHeight() + 10;

    const QColor dots[4] = {_palette.background, _palette.accent, _palette.accent2, _palette.text};
    const double rowWidth = 4 * (14 + 6);
    double x = width() / 2.0 - rowWidth / 2 + 3;
    p.setPen(QPen(withAlpha(QColor(0xFF9E9E9E), 0.45), 0.8));
    for (const QColor& dot : dots) {
        p.setBrush(dot);
        p.drawEllipse(QRectF(x, y, 14, 14).adjusted(0.4, 0.4, -0.4, -0.4));
        x += 20;
    }
}

void ThemeCard::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    _hover = true;
    _sync();
}

void ThemeCard::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    _hover = false;
    _pressed = false;
    _sync();
}

void ThemeCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) _pressed = true;
}

void ThemeCard::mouseReleaseEvent(QMouseEvent* event) {
    const bool tap = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    if (tap && _onTap) _onTap();
}

// ---------------------------------------------------------------------------------------------

double ThemePickerScreen::titleSizeFor(double width) { return width >= 1000 ? 42 : 34; }

int ThemePickerScreen::columnWidthFor(int screenWidth) { return std::clamp(screenWidth - 2 * sidePadding, 0, maxColumnWidth); }

int ThemePickerScreen::cardsPerRunFor(int columnWidth) {
    return std::max(1, (columnWidth + CardFlow::gap) / (ThemeCard::cardWidth + CardFlow::gap));
}

ThemePickerScreen::ThemePickerScreen(ThemeController& theme, std::function<void()> onDone, QWidget* parent)
    : QWidget(parent), _theme(theme), _onDone(std::move(onDone)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A thin neutral scroll bar; everything else stays transparent over the backdrop.
    _scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
        "QScrollBar:vertical { width: 6px; background: transparent; margin: 4px 0; }"
        "QScrollBar::handle:vertical { background: rgba(128, 128, 128, 90); border-radius: 3px; min-height: 30px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    _scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(_scroll);

    // The column (at most 1180 wide, `sidePadding` in from the sides) is a measure, not a widget:
    // every item is a child of the full-width content, so nothing that paints outside its item
    // (the button's glow, the cards' shadows) meets a parent its own size.
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* columnWidget = content;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 20, 0, 20);
    column->setSpacing(0);

    auto reveal = [](QWidget* child, int delayMs, QPointF offset = {0, 24}) {
        return revealed(child, {.delay = std::chrono::milliseconds(delayMs), .offset = offset});
    };
    column->addWidget(reveal(new BrandLockup(44), 0), 0, Qt::AlignHCenter);
    column->addSpacing(34);
    auto* title = new AnimatedGradientText(QStringLiteral("تم برنامه‌ات را انتخاب کن"),
                                           appTextStyle(42, {.height = 1.3, .weight = 900}));
    _title = title;
    column->addWidget(reveal(title, 120), 0, Qt::AlignHCenter);
    column->addSpacing(10);
    column->addWidget(reveal(new TextLine(QStringLiteral("ظاهر کوروانتین وِل دقیقاً مال خودت می‌شود؛ با کلیک روی هر تم همین حالا "
                                                         "نتیجه را می‌بینی."),
                                          [](const LumvanePalette& p) {
                                              return appTextStyle(15, {.color = p.textMuted, .weight = 500});
                                          }),
                             220));
    // The cards' flow carries the spaces above (38) and below (40) as room for their shadows.
    auto* flow = new CardFlow(columnWidget);
    int index = 0;
    for (const LumvanePalette& palette : staticPalettes()) {
        const ThemeId id = palette.id;
        auto* card = new ThemeCard(palette, [this, id] { pick(id); });
        flow->add(card);
        _cards.push_back(card);
        // On the card's own effect with its lift and shadow: 300 ms + 90 ms per card.
        reveal(card, 300 + 90 * index, {0, 40});
        ++index;
    }
    column->addWidget(flow);
    _continue = new PrimaryButton(QString(), columnWidget);
    _continue->setIcon(QStringLiteral("arrow_back_rounded"));
    _continue->setButtonHeight(54);
    _continue->setFixedWidth(320);
    _continue->setOnPressed([this] { finish(); });
    column->addWidget(reveal(_continue, 800), 0, Qt::AlignHCenter);
    column->addSpacing(14);
    column->addWidget(reveal(new TextLine(QStringLiteral("هر وقت خواستی از دکمه‌ی پالت بالای پنجره تم را عوض کن."),
                                          [](const LumvanePalette& p) {
                                              return appTextStyle(12.5, {.color = withAlpha(p.textMuted, p.textMuted.alphaF() * 0.8),
                                                                         .weight = 500});
                                          }),
                             900));
    column->addStretch(1);
    _scroll->setWidget(content);

    followPalette(this, [this] { _sync(); });
    _sync();
}

ThemePickerScreen::~ThemePickerScreen() = default;

void ThemePickerScreen::pick(ThemeId id) {
    _theme.select(id);
    _sync();
}

void ThemePickerScreen::finish() {
    // A second press while the app flow is still switching screens records nothing again.
    if (_finished) return;
    _finished = true;
    _theme.markChosen();
    if (_onDone) _onDone();
}

void ThemePickerScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _sync();
}

void ThemePickerScreen::_sync() {
    const ThemeId current = _theme.effectiveId();
    for (ThemeCard* card : _cards) card->setSelected(card->palette().id == current);
    _continue->setLabel(QStringLiteral("ادامه با تم «") + paletteFor(current).name + QStringLiteral("»"));
    if (auto* title = static_cast<AnimatedGradientText*>(_title)) {
        // By the width the layout offers the screen itself.
        const double size = titleSizeFor(width());
        title->setStyle(appTextStyle(size, {.height = 1.3, .weight = 900}));
    }
}

}  // namespace vell
