#pragma once

#include "ui/buttons.h"
#include "ui/style_basics.h"
#include "ui/tween.h"

namespace vell {

// GhostChipButton: a small accent pill for header rows.
struct GhostChipStyle {
    double height = 32;
    double padding = 12;           // on each side of the icon and label
    double iconSize = 16;
    double gap = 6;                // between icon and label
    double labelSize = 12.5;
    double labelWeight = 700;
    double radius = 20;
    PaletteRole color = &LumvanePalette::accent;  // icon, label and fill
    double fillAlpha = 0.14;
    double overAlpha = 0.22;       // the ink under the pointer
    double downAlpha = 0.30;       // and while pressed
    Millis inkDuration{150};
    PaletteRole focusRing = &LumvanePalette::accent;
};

namespace st {
inline const GhostChipStyle ghostChip{};
}  // namespace st

// An icon and a label in the accent colour on an accent tint with round ends, as wide as its
// content; a click (with an ink response under the pointer and while pressed) runs the
// clicked callback. The room chat header's "نمای تماس" and "ورود به تماس".
class GhostChipButton : public LabelButton {
    Q_OBJECT
public:
    GhostChipButton(const QString& icon, const QString& label, QWidget* parent = nullptr,
                    const GhostChipStyle& style = st::ghostChip);
    ~GhostChipButton() override;

    void setIcon(const QString& icon);
    QString icon() const { return _icon; }
    // How strong the ink is now (0 at rest, up to the style's downAlpha).
    double inkAlpha() const { return _ink.value(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void onStateChanged(State was, Source source) override;
    void paintEvent(QPaintEvent* event) override;

private:
    IconLabel _row(const QColor& color) const;

    GhostChipStyle _st;
    QString _icon;
    Tween _ink;
};

}  // namespace vell
