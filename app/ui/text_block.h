#pragma once

#include "ui/laid_out_text.h"
#include "ui/text_style.h"

#include <QByteArray>
#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace vell {

struct LumvanePalette;
class PaletteScope;

// Paints `text` as paintText does, from a picture kept at the device's resolution (see
// drawCached): for a line at rest that repaints with everything under it (a label on a glass
// card whose blurred backdrop renews). The picture reaches half the text's size beyond `rect`,
// so glyphs that stand out of their line box are kept whole.
void paintTextCached(QPainter& painter, const QRectF& rect, const QString& text, const TextStyle& style,
                     const TextLayoutOptions& options = {});

// A block of plain text in one style, coloured from the current palette, wrapped at the width it is
// given. Text from the service or other users is safe here: nothing is read as markup.
class TextBlock : public QWidget {
    Q_OBJECT
public:
    using StyleFor = std::function<TextStyle(const LumvanePalette&)>;

    TextBlock(QString text, StyleFor style, TextLayoutOptions layout = {.alignment = Qt::AlignLeading | Qt::AlignTop, .wrap = true},
              QWidget* parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString& text);

    bool hasHeightForWidth() const override { return _layout.wrap; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Paints the drawn text from a picture kept at the device's resolution (see drawCached):
    // for a block repainted on every frame whose glyphs are costly to draw (colour emoji), or
    // one on a glass card that repaints with each renewal of the backdrop's blurred copy.
    void setPaintCached(bool cached);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The enclosing palette scope, kept once found: layouts measure a block on every pass, and
    // a lookup walks the parents reading a property of each. Looked up again on a new parent, a
    // show or a polish (where an ancestor may have moved it), and while none has been found.
    const PaletteScope* _scope() const;
    TextStyle _style() const;
    TextStyle _measureStyle() const;
    // Shapes the text only when the font, the text or the width is new: layouts ask for these
    // sizes on every pass, and a pass runs on each frame of a neighbour's animation.
    QSizeF _measured(double width) const;

    QString _text;
    StyleFor _styleFor;
    mutable QPointer<const PaletteScope> _keptScope;
    TextLayoutOptions _layout;
    struct Measure {
        double width;
        QSizeF size;
    };
    mutable QFont _measuredFont;
    mutable double _measuredLineHeight = 0;
    mutable std::vector<Measure> _measures;  // the few widths asked lately, in that font
    // The text as last painted, shaped again only when what it depends on changes. The style's
    // size, weight and slant stand for its font, which is not built on every paint.
    struct PaintKey {
        QString text;
        double size = 0;
        double weight = 0;
        bool italic = false;
        double lineHeight = 0;
        QSize widgetSize;
        Qt::LayoutDirection direction = Qt::LayoutDirectionAuto;
        bool operator==(const PaintKey&) const = default;
    };
    PaintKey _paintedKey;
    LaidOutText _painted;
    bool _paintCached = false;
    // The kept picture's key and where its ink lies, made again with the layout or a new color.
    QByteArray _pictureKey;
    std::optional<QColor> _pictureColor;
    QRectF _pictureInk;
};

}  // namespace vell
