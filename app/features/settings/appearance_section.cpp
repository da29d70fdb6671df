/*
 * Draws one selectable card per palette and sorts the cards into a still and an animated group. A
 * click passes the card's theme to the controller found through the surrounding palette scope; the
 * card never marks itself. Selection is read back from the controller when the palette changes or
 * the card is shown, and a tween turns it into a value from 0 to 1 that drives border, edge color
 * and check. Painting and size hint share the same style measures, so a change to one layout needs
 * the other.
 */
#include "features/settings/appearance_section.h"

#include "features/settings/settings_rows.h"
#include "ui/column.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/mirror.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/text_block.h"

#include "core/theme_controller.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vell {

namespace {

// Without a palette scope the result is empty, which equals no theme id, so a card outside a scope
// reads as not selected.
std::optional<ThemeId> effectiveTheme(const QObject* view) {
    const PaletteScope* scope = PaletteScope::find(view);
    if (!scope) return std::nullopt;
    return scope->controller().effectiveId();
}

}  // namespace

// The palette and the style are kept by reference, not copied, so both must outlive the tile; a
// temporary passed here would dangle. Each tween step asks for a repaint.
ThemeTile::ThemeTile(const LumvanePalette& theme, QWidget* parent, const ThemeTileStyle& style)
    : AbstractButton(parent), _theme(theme), _st(style),
      _selectedShown(style.frameDuration, curves::easeOutCubic(), 0.0, this, [this] { update(); }) {
    // Assets live in the resources under their own path.
    if (theme.coverAsset) _cover = QImage(QStringLiteral(":/") + *theme.coverAsset);
    setToolTip(theme.name);
    followPalette(this, [this] {
        _selectedShown.setTarget(isSelected() ? 1.0 : 0.0);
        update();
    });
    // The scope is looked up at each click rather than stored, and without one the click does
    // nothing.
    setClickedCallback([this] {
        PaletteScope* scope = PaletteScope::find(this);
        if (!scope) return;
        ThemeController& controller = scope->controller();
        controller.select(_theme.id);
        controller.markChosen();
    });
}

// Jumps instead of animating, so a card that appears already selected has its full border and
// check at once.
void ThemeTile::showEvent(QShowEvent* event) {
    AbstractButton::showEvent(event);
    _selectedShown.jumpTo(isSelected() ? 1.0 : 0.0);
}

bool ThemeTile::isSelected() const { return effectiveTheme(this) == _theme.id; }

// The height depends on whether the theme names a cover, not on whether the picture loaded, so a
// failed load leaves the layout unchanged.
QRectF ThemeTile::stripRect() const {
    const double h = _theme.coverAsset ? _st.coverStripHeight : _st.stripHeight;
    return QRectF(_st.padding, _st.padding, width() - 2 * _st.padding, h);
}

// The three dots are centred as a group. With a dot size of 10 and a gap of 4 the total is 38, so
// the centres lie at -14, 0 and +14 from the middle of the strip. On a cover theme their lower
// edge sits dotBottom above the strip's end; otherwise they are centred vertically.
std::vector<QPointF> ThemeTile::dotCentres() const {
    const QRectF strip = stripRect();
    const double total = 3 * _st.dotSize + 2 * _st.dotGap;
    const double y = _theme.coverAsset ? strip.bottom() - _st.dotBottom - _st.dotSize / 2 : strip.center().y();
    std::vector<QPointF> centres;
    for (int i = 0; i < 3; ++i) {
        centres.emplace_back(strip.center().x() - total / 2 + _st.dotSize / 2 + i * (_st.dotSize + _st.dotGap), y);
    }
    return centres;
}

// Adds up the same parts that paintEvent stacks from top to bottom; rounding up keeps a fractional
// height from cutting the subtitle.
QSize ThemeTile::sizeHint() const {
    const double strip = _theme.coverAsset ? _st.coverStripHeight : _st.stripHeight;
    const double name = _st.name.size * _st.name.height;
    const double subtitle = _st.subtitle.size * _st.subtitle.height;
    return QSize(_st.width, int(std::ceil(2 * _st.padding + strip + _st.textGap + name + subtitle)));
}

void ThemeTile::paintEvent(QPaintEvent*) {
    // Two palettes are in play: the one in effect colors the frame, texts and check, the card's
    // own colors the strip.
    const LumvanePalette& current = paletteOf(this);
    const LumvanePalette& theme = _theme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double selected = _selectedShown.value();
    // A pen is centred on its path, so the frame is inset by half the border to stay inside the
    // widget. Going from width 1 to 2, half-way gives 1.5 and an inset of 0.75.
    const double border = _st.borderWidth + (_st.selectedBorderWidth - _st.borderWidth) * selected;
    const QRectF frame = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    const QColor edge = lerpColor(current.border, current.accent, selected);
    p.setPen(QPen(edge, border));
    p.setBrush(withAlpha(current.text, _st.fillAlpha + (isOver() ? _st.fillAlpha : 0.0)));
    p.drawRoundedRect(frame, _st.radius, _st.radius);
    if (isFocusVisible()) paintFocusRing(p, QRectF(rect()), _st.radius, current.accent);

    // The strip: the theme's own colors, left to right (a picture of colors, never mirrored).
    const QRectF strip = stripRect();
    QPainterPath shape;
    shape.addRoundedRect(strip, _st.stripRadius, _st.stripRadius);
    // The clip rounds off everything painted up to restore. The strip's outline comes after it, as
    // the clip would cut away the outer half of that line.
    p.save();
    p.setClipPath(shape);
    QLinearGradient gradient(strip.topLeft(), strip.topRight());
    gradient.setColorAt(0, theme.background);
    gradient.setColorAt(1, theme.background2);
    p.fillRect(strip, gradient);
    if (!_cover.isNull()) {
        // Scales the picture to cover the strip and centres it. A 400 by 200 picture in a 100 by
        // 80 strip becomes 160 by 80, and the clip removes 30 on each side.
        const QSizeF scaled = QSizeF(_cover.size()).scaled(strip.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(strip.center().x() - scaled.width() / 2, strip.center().y() - scaled.height() / 2, scaled.width(), scaled.height());
        p.drawImage(target, _cover);
        p.fillRect(strip, withAlpha(Qt::black, _st.coverShade));
    }
    const QString mark = theme.backdropStyle == BackdropStyle::embers   ? QStringLiteral("local_fire_department")
                         : theme.backdropStyle == BackdropStyle::tactical ? QStringLiteral("gps_fixed")
                                                                          : QString();
    if (!mark.isEmpty()) {
        const QRectF markBox(strip.center().x() - _st.markSize / 2, strip.center().y() - _st.markSize / 2, _st.markSize, _st.markSize);
        paintIcon(p, markBox, mark, withAlpha(theme.accent, _st.markAlpha), _st.markSize);
    }
    const QColor dots[] = {theme.accent, theme.accent2, theme.text};
    const std::vector<QPointF> centres = dotCentres();
    for (int i = 0; i < 3; ++i) {
        // The dots go without an outline only when the theme names no cover; one whose picture
        // failed to load still gets it.
        p.setPen(_cover.isNull() && !theme.coverAsset ? QPen(Qt::NoPen) : QPen(withAlpha(Qt::black, _st.dotOutlineAlpha), 1));
        p.setBrush(dots[i]);
        p.drawEllipse(centres[std::size_t(i)], _st.dotSize / 2, _st.dotSize / 2);
    }
    p.restore();
    p.setPen(QPen(current.border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    // Name (with the check at the end) and subtitle, laid out left to right and mirrored.
    const Qt::LayoutDirection dir = layoutDirection();
    const QRectF whole(rect());
    const double nameHeight = _st.name.size * _st.name.height;
    const double top = strip.bottom() + _st.textGap;
    // The full room is reserved as soon as the check starts to fade in, so the name's width does
    // not shift during the fade.
    const double checkRoom = selected > 0 ? _st.checkSize + space::xxs : 0;
    const QRectF name(_st.padding, top, whole.width() - 2 * _st.padding - checkRoom, nameHeight);
    paintText(p, mirroredIn(name, whole, dir), theme.name, _st.name(current),
              {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true, .direction = dir});
    if (selected > 0) {
        const QRectF check(whole.width() - _st.padding - _st.checkSize, top + (nameHeight - _st.checkSize) / 2, _st.checkSize, _st.checkSize);
        p.setOpacity(selected);
        paintIcon(p, mirroredIn(check, whole, dir), QStringLiteral("check_circle"), current.accent, _st.checkSize);
        // Back to full opacity, or the subtitle would fade along with the check.
        p.setOpacity(1);
    }
    const QRectF subtitle(_st.padding, top + nameHeight, whole.width() - 2 * _st.padding, _st.subtitle.size * _st.subtitle.height);
    paintText(p, mirroredIn(subtitle, whole, dir), theme.subtitle, _st.subtitle(current),
              {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true, .direction = dir});
}

AppearanceSection::AppearanceSection(QWidget* parent, const ThemeTileStyle& style) : QWidget(parent) {
    auto* still = new QWidget;
    auto* stillFlow = new FlowLayout(still, style.cardGap, style.cardGap);
    auto* animated = new QWidget;
    auto* animatedFlow = new FlowLayout(animated, style.cardGap, style.cardGap);
    for (const LumvanePalette& theme : allPalettes()) {
        auto* tile = new ThemeTile(theme, nullptr, style);
        if (theme.animated) {
            animatedFlow->addWidget(tile);
            _animated.push_back(tile);
        } else {
            stillFlow->addWidget(tile);
            _still.push_back(tile);
        }
    }
    column(this, {.gap = st::settingsDialog.viewGap},
           {settingsNote(QStringLiteral("تم برنامه همان لحظه عوض می‌شود.")), still,
            settingsTitle(QStringLiteral("تم‌های متحرک")),
            settingsNote(QStringLiteral("پس‌زمینهٔ زنده؛ وقتی بازی اجراست یا پنجره فوکوس ندارد خودکار می‌ایستد تا FPS کم نشود.")),
            animated});
}

}  // namespace vell
