#include "features/theme_menu.h"

#include "features/theme_menu_styles.h"
#include "ui/mirror.h"
#include "ui/shadows.h"

#include "core/theme_controller.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace vell {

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
    p.drawEllipse(rect.adjusted(1.5, 1.5, -1.5, -1.5));
    p.restore();
}

std::vector<PopupMenuItem> themeMenuItems(ThemeId current) {
    std::vector<PopupMenuItem> items;
    for (const LumvanePalette& palette : allPalettes()) {
        const LumvanePalette* shown = &palette;  // the table lives as long as the program
        items.push_back({.label = palette.name,
                         .value = int(palette.id),
                         .checked = palette.id == current,
                         .drawLeading = [shown](QPainter& p, const QRectF& rect) { paintSwatch(p, rect, *shown); }});
    }
    return items;
}

PopupMenu* openThemeMenu(QWidget* button, ThemeController& theme) {
    // 40 below the button's origin, but never over the bar it sits in: the button's box (48)
    // is taller than the bar (44) and stands out of it above and below.
    const QWidget* bar = button->parentWidget();
    const int barBottom = bar ? bar->height() - button->y() : button->height();
    const QPoint at(int(mirroredX(0, button->width(), button->layoutDirection())), std::max(40, barBottom));
    return PopupMenu::open(
        button, at, themeMenuItems(theme.effectiveId()),
        [&theme](std::optional<QVariant> chosen) {
            if (!chosen) return;
            theme.select(ThemeId(chosen->toInt()));
            theme.markChosen();
        },
        st::themeMenu);
}

}  // namespace vell
