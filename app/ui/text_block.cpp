#include "ui/text_block.h"

#include "ui/palette_scope.h"
#include "ui/palette_watch.h"

#include <QPainter>

#include <cmath>

namespace vell {

TextBlock::TextBlock(QString text, StyleFor style, TextLayoutOptions layout, QWidget* parent)
    : QWidget(parent), _text(std::move(text)), _styleFor(std::move(style)), _layout(layout) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    if (_layout.wrap) {
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    followPalette(this);
}

void TextBlock::setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    updateGeometry();
    update();
}

TextStyle TextBlock::_style() const {
    return _styleFor(paletteOf(this));
}

// Sizes do not depend on the palette's colours, and layouts measure a block before it is placed
// under a scope: measuring takes the scope's palette when there is one, else the default.
TextStyle TextBlock::_measureStyle() const {
    const PaletteScope* scope = PaletteScope::find(this);
    return _styleFor(scope ? scope->palette() : paletteFor(ThemeId::official));
}

int TextBlock::heightForWidth(int width) const {
    return int(std::ceil(measureText(_text, _measureStyle(), std::max(width, 1)).height()));
}

QSize TextBlock::sizeHint() const {
    const QSizeF size = measureText(_text, _measureStyle());
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

QSize TextBlock::minimumSizeHint() const {
    if (!_layout.wrap) return QSize(_layout.elide ? 0 : sizeHint().width(), sizeHint().height());
    return QSize(0, int(std::ceil(_measureStyle().lineHeight())));
}

void TextBlock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    TextLayoutOptions layout = _layout;
    if (layout.direction == Qt::LayoutDirectionAuto) layout.direction = layoutDirection();
    paintText(painter, rect(), _text, _style(), layout);
}

}  // namespace vell
