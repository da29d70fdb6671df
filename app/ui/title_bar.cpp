/*
 * Builds the window's title bar and the theme menu it opens. AppTitleBar lays a drag area, a theme
 * button and three caption buttons in a row; caption clicks go to the WindowManager through the
 * callbacks given to the buttons. A click on the theme button creates a ThemeMenuPopup, which
 * draws its menu by hand and uses itemRect for both painting and hit testing, so the two agree.
 * Choosing a row, pressing outside the menu or Escape leads to dismiss, which ends the popup. The
 * WindowManager and ThemeController are not owned here and must outlive these widgets.
 */
#include "ui/title_bar.h"

#include "ui/icons.h"
#include "ui/overlay_host.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/shadows.h"
#include "ui/text_style.h"
#include "ui/tween.h"

#include "core/theme_controller.h"
#include "platform/window_manager.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QPainterPath>

namespace vell {

namespace {

const QColor dangerRed(0xFFE5484D);

QColor mix(const QColor& a, const QColor& b, double t) { return lerpColor(a, b, t); }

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
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const double mid = height() / 2.0;
        // In a 300 wide area the dot starts at 16, or right to left at 300 - 16 - 9 = 275.
        const QRectF dot(rtl ? width() - 16 - 9 : 16, mid - 4.5, 9, 9);
        p.setPen(Qt::NoPen);
        p.setBrush(accentGradient(palette, dot));
        p.drawEllipse(dot);
        const TextStyle style = appTextStyle(12.5, {.color = palette.textMuted, .weight = 700});
        // Inset, dot and gap make 35. Right to left, in a 300 wide area, the text box runs from 0
        // to 300 - 35 = 265, 10 short of the dot.
        const double textStart = 16 + 9 + 10;
        const QRectF text(rtl ? 0 : textStart, 0, width() - textStart, height());
        paintText(p, text, QStringLiteral("Corvantine Vell"), style,
                  {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true, .direction = layoutDirection()});
    }
};

// The palette button that opens the theme menu.
class ThemeButton : public QWidget {
public:
    ThemeButton(ThemeController& theme, QWidget* parent) : QWidget(parent), _theme(theme) {
        setFixedSize(44, 48);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("تغییر تم"));
        followPalette(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintIcon(p, rect(), QStringLiteral("palette_rounded"), paletteOf(this).textMuted, 19);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) ThemeMenuPopup::open(this, _theme);
    }

private:
    ThemeController& _theme;
};

}  // namespace

void paintSwatch(QPainter& p, const QRectF& rect, const LumvanePalette& palette) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = std::min(rect.width(), rect.height()) / 2;
    paintGlow(p, rect.center(), radius, withAlpha(palette.accent, 0.4), blurSigma(8));
    QLinearGradient fill(rect.topRight(), rect.bottomLeft());
    fill.setColorAt(0, palette.accent);
    fill.setColorAt(1, palette.accent2);
    p.setBrush(fill);
    p.setPen(QPen(palette.background, 3));
    // A pen is centred on its path, so an inset of half its 3 px width keeps the ring's outer edge
    // on the rectangle.
    p.drawEllipse(rect.adjusted(1.5, 1.5, -1.5, -1.5));
    p.restore();
}

// ---------------------------------------------------------------------------------------------

AppTitleBar::AppTitleBar(WindowManager& windowManager, ThemeController& theme, QWidget* parent)
    : QWidget(parent), _windowManager(windowManager) {
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _dragArea = new DragArea(this);
    _windowManager.addDragArea(_dragArea);
    _themeButton = new ThemeButton(theme, this);
    // The callbacks capture the manager, not the bar, so they depend only on its lifetime.
    WindowManager* wm = &_windowManager;
    _minimize = new CaptionButton(QStringLiteral("remove_rounded"), QStringLiteral("کوچک کردن"), 19, false,
                                  [wm] { wm->minimize(); }, this);
    _maximize = new CaptionButton(QStringLiteral("crop_square_rounded"), QStringLiteral("بزرگ کردن"), 16, false,
                                  [wm] { wm->toggleMaximized(); }, this);
    _close = new CaptionButton(QStringLiteral("close_rounded"), QStringLiteral("بستن"), 19, true,
                               [wm] { wm->requestClose(); }, this);
    // The stretch of 1 gives the drag area the width the fixed buttons leave. The row mirrors with
    // the layout direction.
    row->addWidget(_dragArea, 1);
    row->addWidget(_themeButton, 0, Qt::AlignVCenter);
    for (QWidget* button : {_minimize, _maximize, _close}) row->addWidget(button, 0, Qt::AlignVCenter);
}

// ---------------------------------------------------------------------------------------------

CaptionButton::CaptionButton(const QString& icon, const QString& tooltip, double iconSize, bool danger,
                             std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _icon(icon), _iconSize(iconSize), _danger(danger), _onTap(std::move(onTap)) {
    setFixedSize(44, 48);
    setToolTip(tooltip.toHtmlEscaped());
    _hover = std::make_unique<Tween>(std::chrono::milliseconds(140), QEasingCurve(QEasingCurve::Linear), 0.0, this,
                                     [this] { update(); });
    followPalette(this);
}

// Defined here because deleting _hover needs the full Tween type.
CaptionButton::~CaptionButton() = default;

QColor CaptionButton::_boxColour(bool hovered) const {
    if (!hovered) return Qt::transparent;
    return _danger ? dangerRed : paletteOf(this).panelStrong;
}

QColor CaptionButton::_iconColour(bool hovered) const {
    return hovered && _danger ? QColor(Qt::white) : paletteOf(this).textMuted;
}

// The color the fade is heading for, not what is painted midway; at rest that is Qt::transparent.
QColor CaptionButton::targetBoxColour() const { return _boxColour(_hovered); }
QColor CaptionButton::targetIconColour() const { return _iconColour(_hovered); }

void CaptionButton::paintEvent(QPaintEvent*) {
    const double t = _hover->value();
    QPainter p(this);
    // Transparent at rest is the hovered colour at alpha 0, so the fade does not pass grey.
    const QColor hovered = _boxColour(true);
    const QColor box = mix(withAlpha(hovered, 0), hovered, t);
    if (box.alpha() > 0) p.fillRect(rect(), box);
    paintIcon(p, rect(), _icon, mix(_iconColour(false), _iconColour(true), t), _iconSize);
}

void CaptionButton::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    _hovered = true;
    _hover->setTarget(1.0);
    update();
}

void CaptionButton::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    _hovered = false;
    // A press is forgotten on leaving, so a later release cannot count as a tap.
    _pressed = false;
    _hover->setTarget(0.0);
    update();
}

void CaptionButton::mousePressEvent(QMouseEvent* event) {
    // The base class is not called, so the press stays accepted and does not travel on to the
    // parent.
    if (event->button() == Qt::LeftButton) _pressed = true;
}

void CaptionButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool tap = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared before the callback, since _onTap may act on the window; no member is touched after
    // it.
    _pressed = false;
    if (tap && _onTap) _onTap();
}

// ---------------------------------------------------------------------------------------------

ThemeMenuPopup* ThemeMenuPopup::open(QWidget* button, ThemeController& theme) {
    QWidget* window = button->window();
    OverlayHost* host = OverlayHost::of(button);
    // Where there is no overlay host the window itself is the parent, and the popup is sized,
    // shown and raised by hand.
    auto* popup = new ThemeMenuPopup(button, theme, host ? host->root() : window);
    if (host) {
        host->insert(popup, OverlayLayer::menus);
    } else {
        popup->setGeometry(window->rect());
        popup->show();
        popup->raise();
    }
    // Placed once it has its parent and size, because _place maps through the window and reads
    // width() and height().
    popup->_place();
    popup->setFocus();
    return popup;
}

ThemeMenuPopup::ThemeMenuPopup(QWidget* button, ThemeController& theme, QWidget* parent)
    : QWidget(parent), _button(button), _theme(theme) {
    // Without tracking, moves arrive only with a button held and rows would not light up.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    followPalette(this);
}

void ThemeMenuPopup::_place() {
    const int height = themeCount * itemHeight + 2 * verticalPadding;
    QPoint origin(0, 0);
    int buttonWidth = 44;
    if (_button) {
        // Both points are taken in window coordinates, and their difference is the button's corner
        // in the popup's coordinates, whichever parents the two have.
        origin = _button->mapTo(window(), QPoint(0, 0)) - mapTo(window(), QPoint(0, 0));
        buttonWidth = _button->width();
    }
    // Right to left: the menu's right edge on the button's right edge.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int left = rtl ? origin.x() + buttonWidth - menuWidth : origin.x();
    // Keeps 8 px free at each side. The inner max holds the upper bound at 8 or more in a narrow
    // window, as std::clamp needs its bounds in order.
    left = std::clamp(left, 8, std::max(8, width() - menuWidth - 8));
    // Always 40 below the button, over nothing of the title bar; as tall as the room below allows.
    const int top = origin.y() + 40;
    // Never less than one item with its padding, even where the window has less space below.
    const int room = std::max(itemHeight + 2 * verticalPadding, this->height() - top - bottomMargin);
    _menu = QRect(left, top, menuWidth, std::min(height, room));
    // Comes after _menu is set, because maxScroll reads its height; a taller menu may leave the
    // old offset too large.
    _scroll = std::clamp(_scroll, 0, maxScroll());
    update();
}

void ThemeMenuPopup::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _place();
}

// Scrolled rows may lie above or below _menu, so hit tests check _menu too.
QRect ThemeMenuPopup::itemRect(int index) const {
    return QRect(_menu.left(), _menu.top() + verticalPadding + index * itemHeight - _scroll, _menu.width(), itemHeight);
}

// The part of the content the menu cannot show: 0 when all fits, 100 when it is 100 px shorter.
int ThemeMenuPopup::maxScroll() const {
    return std::max(0, themeCount * itemHeight + 2 * verticalPadding - _menu.height());
}

void ThemeMenuPopup::scrollBy(int pixels) {
    const int next = std::clamp(_scroll + pixels, 0, maxScroll());
    if (next == _scroll) return;
    _scroll = next;
    update();
}

void ThemeMenuPopup::wheelEvent(QWheelEvent* event) {
    // One notch (120) moves one item.
    scrollBy(-event->angleDelta().y() * itemHeight / 120);
    // Accepted even when the list is at its end, so the wheel does not pass to the parent.
    event->accept();
}

void ThemeMenuPopup::choose(ThemeId id) {
    _theme.select(id);
    _theme.markChosen();
    dismiss();
}

void ThemeMenuPopup::dismiss() {
    if (OverlayHost* host = OverlayHost::of(this); host && host->contains(this)) {
        host->remove(this);
        return;
    }
    hide();
    // Deferred because dismiss runs inside the popup's own event handlers, which return into this
    // object.
    deleteLater();
}

void ThemeMenuPopup::paintEvent(QPaintEvent*) {
    // current colors the menu itself; each row's swatch takes its own palette.
    const LumvanePalette& current = paletteOf(this);
    const ThemeId chosen = _theme.effectiveId();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF menu(_menu);
    // Elevation 12.
    paintBoxShadow(p, menu, 18, {withAlpha(Qt::black, current.isDark ? 0.45 : 0.18), QPointF(0, 8), 24, 0});
    p.setPen(QPen(current.border, 1));
    p.setBrush(current.isDark ? QColor(0xFF111826) : QColor(Qt::white));
    // The half pixel inset puts the 1 px border on whole pixels.
    p.drawRoundedRect(menu.adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Items scroll inside the rounded menu.
    QPainterPath inside;
    // One pixel further in, with radius 18 - 1 = 17, so a row's highlight does not paint over the
    // border.
    inside.addRoundedRect(menu.adjusted(1, 1, -1, -1), 17, 17);
    p.setClipPath(inside);
    const TextStyle nameStyle = appTextStyle(13.5, {.color = current.text, .weight = 700});
    const auto& table = allPalettes();
    for (int i = 0; i < themeCount; ++i) {
        const LumvanePalette& palette = table[i];
        const QRectF item(itemRect(i));
        if (i == _hoveredIndex) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(current.text, 0.06));
            p.drawRect(item);
        }
        const QRectF inner = item.adjusted(16, 0, -16, 0);
        const double mid = item.center().y();
        const QRectF swatch(rtl ? inner.right() - 26 : inner.left(), mid - 13, 26, 26);
        paintSwatch(p, swatch, palette);
        const bool checked = palette.id == chosen;
        // Swatch 26 plus gap 12, and check 18 plus gap 8: an inner width of 200 leaves 162 for the
        // name, or 136 when checked.
        const double textStart = 26 + 12, textEnd = checked ? 18 + 8 : 0;
        const QRectF text(rtl ? inner.left() + textEnd : inner.left() + textStart, item.top(),
                          inner.width() - textStart - textEnd, item.height());
        paintText(p, text, palette.name, nameStyle, {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true, .direction = layoutDirection()});
        if (checked) {
            const QRectF check(rtl ? inner.left() : inner.right() - 18, mid - 9, 18, 18);
            paintIcon(p, check, QStringLiteral("check_rounded"), current.accent, 18);
        }
    }
}

void ThemeMenuPopup::mouseMoveEvent(QMouseEvent* event) {
    int index = -1;
    for (int i = 0; i < themeCount; ++i) {
        if (_menu.contains(event->position().toPoint()) && itemRect(i).contains(event->position().toPoint())) index = i;
    }
    if (index != _hoveredIndex) {
        _hoveredIndex = index;
        setCursor(index >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void ThemeMenuPopup::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (!_menu.contains(at)) {
        dismiss();
        return;
    }
    // A press inside the menu that hits no row, as on its padding, leaves it open.
    for (int i = 0; i < themeCount; ++i) {
        if (itemRect(i).contains(at)) {
            choose(allPalettes()[i].id);
            return;
        }
    }
}

// The arrows move the list, not the highlight. Other keys go to the base class, which ignores them
// so they can reach the parent.
void ThemeMenuPopup::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) dismiss();
    else if (event->key() == Qt::Key_Down) scrollBy(itemHeight);
    else if (event->key() == Qt::Key_Up) scrollBy(-itemHeight);
    else QWidget::keyPressEvent(event);
}

}  // namespace vell
