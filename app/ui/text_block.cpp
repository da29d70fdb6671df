#include "ui/text_block.h"

#include "ui/backdrop.h"
#include "ui/laid_out_text.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/pixel_cache.h"

#include <QCache>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <limits>
#include <optional>

namespace vell {

namespace {

// Where laid-out text's glyphs fall, `margin` more each way for those that stand out of their
// line box or past their advance, out to whole logical pixels: the glyphs keep their place
// within a device pixel as the picture keeps it (in eighths). A kept picture of just that much
// is copied on each repaint, not the empty rest of the text's rectangle.
QRectF inkRect(const LaidOutText& text, double margin) {
    QRectF ink;
    if (text.layout) {
        for (int i = 0; i < text.layout->lineCount(); ++i) ink |= text.layout->lineAt(i).naturalTextRect();
    }
    ink = ink.translated(text.origin).adjusted(-margin, -margin, margin, margin);
    return QRectF(QPointF(std::floor(ink.left()), std::floor(ink.top())),
                  QPointF(std::ceil(ink.right()), std::ceil(ink.bottom())));
}

// The key of a picture of `text` laid out in a rectangle of `size`.
QByteArray textPictureKey(const QString& text, const TextStyle& style, const std::optional<QColor>& color, QSizeF size,
                          const TextLayoutOptions& options, Qt::LayoutDirection direction) {
    QByteArray key("text;");
    key += text.toUtf8();
    key += ';';
    key << style << size.width() << size.height()
        << double(int(options.alignment)) << double(options.wrap) << double(options.elide) << double(options.maxLines)
        << double(direction);
    if (color) key << *color;
    return key;
}

// The ink of each text painted from a picture, by its picture's key: a repaint shapes nothing.
QCache<QByteArray, QRectF>& keptInks() {
    static QCache<QByteArray, QRectF> inks(1024);
    return inks;
}

}  // namespace

void paintTextCached(QPainter& painter, const QRectF& rect, const QString& text, const TextStyle& style,
                     const TextLayoutOptions& options) {
    if (text.isEmpty() || rect.isEmpty()) return;
    const Qt::LayoutDirection direction =
        options.direction == Qt::LayoutDirectionAuto ? QGuiApplication::layoutDirection() : options.direction;
    const QByteArray key =
        textPictureKey(text, style, style.color ? *style.color : painter.pen().color(), rect.size(), options, direction);
    // Laid out in the rectangle's own coordinates: the picture does not depend on where it is.
    const QRectF box(QPointF(0, 0), rect.size());
    std::optional<LaidOutText> laid;
    QRectF ink;
    if (const QRectF* kept = keptInks().object(key)) {
        ink = *kept;
    } else {
        laid = layOutText(box, text, style, options);
        ink = inkRect(*laid, std::ceil(style.size / 2));
        keptInks().insert(key, new QRectF(ink));
    }
    drawCached(painter, rect.topLeft() + ink.topLeft(), ink.size(), key, [&](QPainter& p) {
        if (!laid) laid = layOutText(box, text, style, options);
        p.setPen(painter.pen());
        p.translate(-ink.topLeft());
        paintLaidOutText(p, *laid, style.color);
    });
}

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
    _measures.clear();
    updateGeometry();
    update();
}

bool TextBlock::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
    case QEvent::Polish:
        _keptScope.clear();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

const PaletteScope* TextBlock::_scope() const {
    if (!_keptScope) _keptScope = PaletteScope::find(this);
    return _keptScope;
}

TextStyle TextBlock::_style() const {
    const PaletteScope* scope = _scope();
    return _styleFor(scope ? scope->palette() : paletteOf(this));
}

// Sizes do not depend on the palette's colours, and layouts measure a block before it is placed
// under a scope: measuring takes the scope's palette when there is one, else the default.
TextStyle TextBlock::_measureStyle() const {
    const PaletteScope* scope = _scope();
    return _styleFor(scope ? scope->palette() : paletteFor(ThemeId::official));
}

QSizeF TextBlock::_measured(double width) const {
    const TextStyle style = _measureStyle();
    const QFont font = style.font();
    if (font != _measuredFont || style.lineHeight() != _measuredLineHeight) {
        _measuredFont = font;
        _measuredLineHeight = style.lineHeight();
        _measures.clear();
    }
    for (const Measure& m : _measures) {
        if (m.width == width) return m.size;
    }
    constexpr size_t kept = 4;
    if (_measures.size() == kept) _measures.erase(_measures.begin());
    _measures.push_back({width, measureText(_text, style, width)});
    return _measures.back().size;
}

int TextBlock::heightForWidth(int width) const {
    return int(std::ceil(_measured(std::max(width, 1)).height()));
}

QSize TextBlock::sizeHint() const {
    const QSizeF size = _measured(std::numeric_limits<double>::infinity());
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
    const TextStyle style = _style();
    const PaintKey key{_text, style.size, style.weight, style.italic, style.lineHeight(), size(), layout.direction};
    if (!_painted.layout || !(key == _paintedKey)) {
        _painted = layOutText(rect(), _text, style, layout);
        _paintedKey = key;
        _pictureKey.clear();
    }
    // Over a moving backdrop, and under no glass, the block is painted again with every frame.
    const auto repaintsWithFrames = [this] {
        const Backdrop* backdrop = Backdrop::under(this);
        return backdrop && backdrop->repaintsWithNextFrame(this);
    };
    if (!_paintCached && !repaintsWithFrames()) {
        paintLaidOutText(painter, _painted, style.color);
        return;
    }
    // Made when the layout or the color is new, not on each repaint: the glass under a block
    // renews several times a second.
    if (_pictureKey.isEmpty() || style.color != _pictureColor) {
        _pictureKey = textPictureKey(_text, style, style.color, QSizeF(size()), _layout, layout.direction);
        _pictureColor = style.color;
        _pictureInk = inkRect(_painted, std::ceil(style.size / 2));
    }
    const QRectF ink = _pictureInk;
    drawCached(painter, ink.topLeft(), ink.size(), _pictureKey, [&](QPainter& p) {
        p.translate(-ink.topLeft());
        paintLaidOutText(p, _painted, style.color);
    });
}

void TextBlock::setPaintCached(bool cached) {
    if (cached == _paintCached) return;
    _paintCached = cached;
    update();
}

}  // namespace vell
