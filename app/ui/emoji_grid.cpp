/*
 * Lays emoji out in a wrapping grid of square tiles and reports the one picked by mouse or
 * keyboard. tileRect() is the single source of geometry: painting uses it directly and tileAt()
 * searches it, so hit tests follow the drawn, possibly mirrored tiles. Separate indices track the
 * current tile, the hovered one and the keyboard's, and a pick leaves the current one alone until
 * the owner calls setCurrent().
 */
#include "ui/emoji_grid.h"

#include "ui/abstract_button.h"
#include "ui/mirror.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/text_style.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vell {

EmojiGrid::EmojiGrid(QStringList emojis, QWidget* parent, const EmojiGridStyle& style)
    : QWidget(parent), _st(style), _emojis(std::move(emojis)) {
    // Tracking delivers moves without a button held, which the hover wash needs; TabFocus means a
    // click does not take the focus.
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    followPalette(this);
}

void EmojiGrid::setCurrent(const QString& text) {
    // No match gives -1 and clears the highlight, while the keyboard's tile stays where it was.
    const int index = int(_emojis.indexOf(text));
    if (index == _current) return;
    _current = index;
    // The keyboard goes on from the current tile.
    if (index >= 0) _keyboard = index;
    update();
}

void EmojiGrid::setPickedCallback(std::function<void(const QString&)> picked) { _picked = std::move(picked); }

int EmojiGrid::_columnsAt(int width) const {
    // A line of n tiles has n - 1 gaps, so one gap is added before dividing. At the default sizes
    // 416 gives 420 / 42 = 10 columns and 415 gives 9; a width below one tile still gives 1, which
    // keeps divisions by this count valid.
    return std::max(1, int(std::floor((width + _st.gap) / (_st.tile + _st.gap))));
}

int EmojiGrid::columns() const { return _columnsAt(width()); }

int EmojiGrid::heightForWidth(int width) const {
    if (_emojis.isEmpty()) return 0;
    // Rounds up: 25 emoji in 10 columns take (25 + 9) / 10 = 3 lines, 3 * 38 + 2 * 4 = 122 high.
    const int lines = (int(_emojis.size()) + _columnsAt(width) - 1) / _columnsAt(width);
    return int(std::ceil(lines * _st.tile + (lines - 1) * _st.gap));
}

QSize EmojiGrid::sizeHint() const {
    const int perLine = 10;
    const int width = int(perLine * _st.tile + (perLine - 1) * _st.gap);
    return {width, heightForWidth(width)};
}

QSize EmojiGrid::minimumSizeHint() const { return {int(_st.tile), int(_st.tile)}; }

QRectF EmojiGrid::tileRect(int index) const {
    if (index < 0 || index >= _emojis.size()) return {};
    const int perLine = columns();
    const QRectF ltr((index % perLine) * (_st.tile + _st.gap), (index / perLine) * (_st.tile + _st.gap), _st.tile,
                     _st.tile);
    return mirrored(ltr, width(), layoutDirection());
}

int EmojiGrid::tileAt(QPointF pos) const {
    for (int i = 0; i < _emojis.size(); ++i) {
        if (tileRect(i).contains(pos)) return i;
    }
    return -1;
}

void EmojiGrid::paintEvent(QPaintEvent* event) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const TextStyle emoji = appTextStyle(_st.emojiSize, {.color = palette.text, .height = 1.0});
    for (int i = 0; i < _emojis.size(); ++i) {
        const QRectF tile = tileRect(i);
        if (!tile.intersects(event->rect())) continue;
        QColor fill = Qt::transparent;
        if (i == _current) {
            fill = scaleAlpha(palette.*_st.selected, _st.selectedAlpha);
        } else if (i == _over) {
            fill = scaleAlpha(palette.*_st.over, _st.overAlpha);
        }
        if (fill.alpha() > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(tile, _st.radius, _st.radius);
        }
        paintText(p, tile, _emojis[i], emoji, {.alignment = Qt::AlignCenter});
        if (_focusVisible && hasFocus() && i == _keyboard) paintFocusRing(p, tile, _st.radius, palette.*_st.focusRing);
    }
}

void EmojiGrid::_setOver(int index) {
    if (index == _over) return;
    _over = index;
    update();
}

void EmojiGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    _pressed = tileAt(event->position());
}

void EmojiGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Cleared whatever happens next, so a press cannot pair with a later release.
    const int pressed = std::exchange(_pressed, -1);
    // A press and a release on the same tile pick it; sliding off cancels.
    if (pressed >= 0 && pressed == tileAt(event->position()) && _picked) _picked(_emojis[pressed]);
}

void EmojiGrid::mouseMoveEvent(QMouseEvent* event) { _setOver(tileAt(event->position())); }

void EmojiGrid::leaveEvent(QEvent*) { _setOver(-1); }

void EmojiGrid::keyPressEvent(QKeyEvent* event) {
    // Keeps the clamp below, whose upper bound would be -1, and the lookup of the keyboard's tile
    // away from an empty list.
    if (_emojis.isEmpty()) return QWidget::keyPressEvent(event);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int next = _keyboard;
    switch (event->key()) {
    case Qt::Key_Right: next += rtl ? -1 : 1; break;
    case Qt::Key_Left: next += rtl ? 1 : -1; break;
    case Qt::Key_Down: next += columns(); break;
    case Qt::Key_Up: next -= columns(); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (_picked) _picked(_emojis[_keyboard]);
        return;
    default: return QWidget::keyPressEvent(event);
    }
    // Steps stop at the ends: with 25 tiles in 10 columns, Down from 20 asks for 30 and lands on
    // 24.
    _keyboard = std::clamp(next, 0, int(_emojis.size()) - 1);
    _focusVisible = true;
    update();
}

void EmojiGrid::focusInEvent(QFocusEvent* event) {
    // Focus gained other than by Tab shows no ring until an arrow key turns it on.
    _focusVisible = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
}

void EmojiGrid::focusOutEvent(QFocusEvent*) {
    _focusVisible = false;
    update();
}

}  // namespace vell
