#pragma once

#include "ui/abstract_button.h"
#include "ui/animation.h"
#include "ui/style_basics.h"

#include <QString>

#include <functional>
#include <optional>

namespace vell {

// RoundIconButton.
struct RoundIconButtonStyle {
    double iconScale = 0.46;         // the icon's size, of the diameter
    double restAlpha = 0.08;         // of `text`, the plain button's fill
    double hoverAlpha = 0.14;        // the same under the pointer
    double activeAlpha = 0.2;        // of `danger`, a toggle that is on
    double inactiveIconAlpha = 0.4;  // the icon of a button without an action
    QColor dangerIcon{0xFFFFFFFF};   // on a filled danger button
    PaletteRole text = &LumvanePalette::text;          // plain fill and icon
    PaletteRole danger = &LumvanePalette::danger;      // active toggle, filled danger
    PaletteRole fill = &LumvanePalette::accent;        // filled button
    PaletteRole onFill = &LumvanePalette::onAccent;    // icon on a filled button
    PaletteRole focusRing = &LumvanePalette::accent;
    Millis colorDuration{120};
};

namespace st {
inline const RoundIconButtonStyle roundIconButton{};
}  // namespace st

struct RoundIconButtonOptions {
    QString icon;
    std::function<void()> onTap{};      // none: the button does nothing and dims its icon
    std::optional<QString> tooltip{};
    bool active = false;                // a toggle that is on (mute, deafen, sharing)
    bool danger = false;                // with `filled`: leave, hang up, decline
    bool filled = false;                // solid instead of tinted
    double size = 36;                   // the diameter
};

// A circular icon button on the clickable base. Its colors follow the first row that matches:
// filled and danger, filled, active, plain (brighter under the pointer); they glide on change.
class RoundIconButton : public AbstractButton {
    Q_OBJECT
public:
    explicit RoundIconButton(RoundIconButtonOptions options, QWidget* parent = nullptr,
                             const RoundIconButtonStyle& style = st::roundIconButton);
    ~RoundIconButton() override;

    const RoundIconButtonOptions& options() const { return _options; }
    void setIcon(const QString& icon);
    void setActive(bool active);
    void setOnTap(std::function<void()> onTap);
    void setTooltip(std::optional<QString> tooltip);

    // The colors it shows now, of the current palette.
    QColor background() const;
    QColor iconColor() const;

    QSize sizeHint() const override;

protected:
    void onStateChanged(State was, Source source) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // A color by palette role with an alpha, or a fixed one.
    struct Tint {
        PaletteRole role = nullptr;
        QColor fixed;
        double alpha = 1.0;
        QColor on(const LumvanePalette& palette) const;
        bool operator==(const Tint&) const = default;
    };
    Tint _backgroundTint() const;
    Tint _iconTint() const;
    void _retarget();

    const RoundIconButtonStyle& _st;
    RoundIconButtonOptions _options;
    Tint _backgroundFrom, _backgroundTo, _iconFrom, _iconTo;
    Animation _colorShown;  // 0 at the old colors, 1 at the new
    bool _built = false;    // colors glide only once the button is made
};

}  // namespace vell
