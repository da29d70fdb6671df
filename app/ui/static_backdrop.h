#pragma once

#include "ui/backdrop.h"

#include "core/palette.h"

namespace vell {

// The still window background: a vertical gradient with two large soft glows partly outside
// the window (placed by absolute left and right, not mirrored). Drawn once per size and palette.
class StaticBackdrop : public Backdrop {
    Q_OBJECT
public:
    explicit StaticBackdrop(QWidget* parent = nullptr);

    // Paints the backdrop for `palette` over a canvas of `size`.
    static void paint(QPainter& painter, const QSizeF& size, const LumvanePalette& palette);

protected:
    QRegion renderFrame(QImage& target, const QRegion& area) override;
};

}  // namespace vell
