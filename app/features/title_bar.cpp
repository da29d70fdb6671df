/*
 * Lays out the window's title bar as one row: a drag area that takes the spare width, then four
 * fixed-size buttons. The drag area is registered with the window manager, and clicks run
 * callbacks that open the theme menu or call the window manager. A button's state change moves a
 * tween, whose steps repaint it with colors blended between rest and hover. Still content is drawn
 * through a picture cache under a key built from what it shows, while fades and focus rings are
 * painted directly.
 */
#include "features/title_bar.h"

#include "features/theme_menu.h"
#include "ui/icons.h"
#include "ui/mirror.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/pixel_cache.h"
#include "ui/text_style.h"

#include "core/theme_controller.h"
#include "platform/window_manager.h"

#include <QHBoxLayout>
#include <QPainter>

namespace vell {

namespace {

// The drag handle: a 9 x 9 accent dot and the product's name, inset 16 from the start edge.
class DragArea : public QWidget {
public:
    explicit DragArea(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        followPalette(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const LumvanePalette& palette = paletteOf(this);
        QPainter painter(this);
        // A picture: over a moving backdrop the bar repaints on every frame.
        const TextStyle style = st::captionStrong(palette);
        // The key has to name what _paint reads apart from the size, which is passed separately. A
        // new input to _paint that is left out here could leave an old picture on screen.
        QByteArray key("titleBarName;");
        key << double(layoutDirection()) << palette.accent << palette.accent2;
        if (style.color) key << *style.color;
        drawCached(painter, QPointF(0, 0), QSizeF(size()), key, [&](QPainter& p) { _paint(p, palette, style); });
    }

private:
    void _paint(QPainter& p, const LumvanePalette& palette, const TextStyle& style) const {
        p.setRenderHint(QPainter::Antialiasing);
        const Qt::LayoutDirection dir = layoutDirection();
        const double mid = height() / 2.0;
        // Positions are worked out left to right and then mirrored for the layout direction. At
        // height 44, mid is 22 and the dot spans 17.5 to 26.5.
        const QRectF dot = mirrored(QRectF(16, mid - 4.5, 9, 9), width(), dir);
        p.setPen(Qt::NoPen);
        p.setBrush(accentGradient(palette, dot));
        p.drawEllipse(dot);
        // Start inset, dot and gap add up to 35, so a bar area 300 wide leaves 265 for the name
        // before it is elided.
        const double textStart = 16 + 9 + 10;
        const QRectF text = mirrored(QRectF(textStart, 0, width() - textStart, height()), width(), dir);
        paintText(p, text, QStringLiteral("Corvantine Vell"), style,
                  {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true, .direction = dir});
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------

AppTitleBar::AppTitleBar(WindowManager& windowManager, ThemeController& theme, QWidget* parent)
    : QWidget(parent), _windowManager(windowManager) {
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _dragArea = new DragArea(this);
    _windowManager.addDragArea(_dragArea);
    auto* themeButton = new CaptionButton(QStringLiteral("palette_rounded"), QStringLiteral("تغییر تم"), st::themeButton, this);
    // The callback holds the controller by reference, so the controller must outlive the button.
    themeButton->setClickedCallback([themeButton, &theme] { openThemeMenu(themeButton, theme); });
    _themeButton = themeButton;
    WindowManager* wm = &_windowManager;
    struct Caption {
        const char* icon;
        QString tooltip;
        // A reference is enough here because each button copies its style into _st.
        const CaptionButtonStyle& style;
        std::function<void()> onClick;
    };
    const Caption captions[] = {
        {"remove_rounded", QStringLiteral("کوچک کردن"), st::captionButton, [wm] { wm->minimize(); }},
        {"crop_square_rounded", QStringLiteral("بزرگ کردن"), st::captionMaximize, [wm] { wm->toggleMaximized(); }},
        {"close_rounded", QStringLiteral("بستن"), st::captionClose, [wm] { wm->requestClose(); }},
    };
    // Same order as the captions above: entry i creates the button stored through slot i, so the
    // two arrays must change together.
    QWidget** slots[] = {&_minimize, &_maximize, &_close};
    for (int i = 0; i < 3; ++i) {
        auto* button = new CaptionButton(QLatin1String(captions[i].icon), captions[i].tooltip, captions[i].style, this);
        button->setClickedCallback(captions[i].onClick);
        *slots[i] = button;
    }
    row->addWidget(_dragArea, 1);
    for (QWidget* button : {_themeButton, _minimize, _maximize, _close}) row->addWidget(button, 0, Qt::AlignVCenter);
}

// ---------------------------------------------------------------------------------------------

CaptionButton::CaptionButton(const QString& icon, const QString& tooltip, const CaptionButtonStyle& style,
                             QWidget* parent)
    : AbstractButton(parent), _st(style), _icon(icon),
      _overShown(_st.hoverDuration, QEasingCurve(QEasingCurve::Linear), 0.0, this, [this] { update(); }) {
    // Reads _st, which the initializer list has already set.
    setFixedSize(sizeHint());
    // Qt tooltips may treat text as rich text; escaping keeps markup characters from being read as
    // tags.
    setToolTip(tooltip.toHtmlEscaped());
    followPalette(this);
}

QSize CaptionButton::sizeHint() const { return QSize(int(_st.width), int(_st.height)); }

// Being at rest or having no hover fill wins over the danger color, which in turn wins over the
// palette role.
QColor CaptionButton::_boxColor(bool over) const {
    if (!over || !_st.fillsOver) return Qt::transparent;
    return _st.danger ? _st.dangerFill : paletteOf(this).*_st.fillOver;
}

QColor CaptionButton::_iconColor(bool over) const {
    return over && _st.danger ? _st.dangerIcon : paletteOf(this).*_st.icon;
}

// These give the end of the fade, not the blended color on screen midway.
QColor CaptionButton::targetBoxColor() const { return _boxColor(isOver()); }
QColor CaptionButton::targetIconColor() const { return _iconColor(isOver()); }

void CaptionButton::onStateChanged(State, Source) {
    _overShown.setTarget(isOver() ? 1.0 : 0.0);
    // Repaints even when the tween's target stays the same, so a change other than hover still
    // shows.
    update();
}

void CaptionButton::paintEvent(QPaintEvent*) {
    const double t = _overShown.value();
    QPainter p(this);
    // A focused button skips the cached picture even at rest, since the ring is drawn only further
    // down.
    if (t <= 0 && !isFocusVisible()) {
        // At rest a picture of the icon: over a moving backdrop the bar repaints on every frame.
        const QColor color = _iconColor(false);
        QByteArray key("captionButton;");
        key += _icon.toUtf8();
        key << color << _st.iconSize;
        drawCached(p, QPointF(0, 0), QSizeF(size()), key,
                   [&](QPainter& into) { paintIcon(into, rect(), _icon, color, _st.iconSize); });
        return;
    }
    // Transparent at rest is the hovered color at alpha 0, so the fade does not pass grey.
    const QColor over = _boxColor(true);
    const QColor box = lerpColor(withAlpha(over, 0), over, t);
    // A style without a hover fill gives alpha 0 for every t, so nothing is filled. An opaque fill
    // at t = 0.5 is drawn at about half alpha.
    if (box.alpha() > 0) p.fillRect(rect(), box);
    // Without the danger style both ends are the same color, so only the box fades.
    paintIcon(p, rect(), _icon, lerpColor(_iconColor(false), _iconColor(true), t), _st.iconSize);
    if (isFocusVisible()) paintFocusRing(p, QRectF(rect()).adjusted(2, 4, -2, -4), _st.focusRadius, paletteOf(this).*_st.focusRing);
}

}  // namespace vell
