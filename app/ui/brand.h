#pragma once

#include "ui/text_style.h"

#include <QWidget>

#include <optional>

namespace vell {

struct LumvanePalette;

// The square app icon, `size` x `size`, clipped to corners of 0.24 x size.
class LogoMark : public QWidget {
    Q_OBJECT
public:
    explicit LogoMark(double size, QWidget* parent = nullptr);

    double markSize() const { return _size; }
    double cornerRadius() const { return 0.24 * _size; }
    QSize sizeHint() const override;

    // Paints the mark into `rect` (a square); shared with views that draw it themselves.
    static void paintMark(QPainter& painter, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _size;
};

// The icon beside the product's name and its Persian subtitle, every measure from `size` (the
// icon's side). Right to left: the icon at the start (right), the texts after a gap of 14,
// aligned to the start. Texts take their colours from the current palette.
class BrandLockup : public QWidget {
    Q_OBJECT
public:
    static const QString title;     // "Corvantine Vell"
    static const QString subtitle;  // "کانال صوتی کوروانتین گیم"
    static constexpr double gap = 14.0;

    explicit BrandLockup(double size, QWidget* parent = nullptr);

    double markSize() const { return _size; }
    TextStyle titleStyle() const;     // 0.42 x size, weight 900, line height 1.15, `text`
    TextStyle subtitleStyle() const;  // 0.24 x size, weight 600, line height 1.3, `textMuted`
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSizeF _textBlock() const;
    void _paint(QPainter& painter, const LumvanePalette& palette) const;

    double _size;
    mutable std::optional<QSizeF> _measured;
};

}  // namespace vell
