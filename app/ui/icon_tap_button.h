#pragma once

#include "ui/abstract_button.h"
#include "ui/style_basics.h"
#include "ui/tween.h"

#include <QColor>
#include <QString>

#include <optional>

namespace vell {

// IconTapButton.
struct IconTapButtonStyle {
    double box = 24;            // the square the pointer can hit
    double iconSize = 17;
    double hoverLift = 0.15;    // the icon's opacity rises by this much under the pointer, up to 1
    Millis fadeDuration{140};   // a new opacity glides this long
    PaletteRole focusRing = &LumvanePalette::accent;
};

namespace st {
inline const IconTapButtonStyle iconTapButton{};
}  // namespace st

// A bare icon that taps: no fill, only the icon in its color at an opacity its owner sets (a
// menu button that is faint until the pointer is over its card). The color is a palette role or
// a fixed color; the tooltip is plain text.
class IconTapButton : public AbstractButton {
    Q_OBJECT
public:
    IconTapButton(QString icon, PaletteRole color, QWidget* parent = nullptr,
                  const IconTapButtonStyle& style = st::iconTapButton);

    QString icon() const { return _icon; }
    void setIcon(const QString& icon);
    PaletteRole colorRole() const { return _color; }
    void setColor(PaletteRole color);
    // The opacity it rests at; glides there.
    void setRestOpacity(double opacity);
    double restOpacity() const { return _opacity.target(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconTapButtonStyle _st;
    QString _icon;
    PaletteRole _color;
    Tween _opacity;
};

}  // namespace vell
