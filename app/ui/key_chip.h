#pragma once

#include "ui/abstract_button.h"
#include "ui/style_basics.h"
#include "ui/text_style.h"

#include <QString>

#include <optional>

namespace vell {

// A key binding shown as a chip: the binding's text in bold `accent` inside an `accent` edge,
// or a muted placeholder inside a `border` outline. The text always reads left to right.
struct KeyChipStyle {
    double height = 36;
    double minWidth = 120;
    double radius = 10;
    double padding = 14;  // inner spacing left and right
    double borderWidth = 1;
    PaletteRole fill = &LumvanePalette::text;
    double fillAlpha = 0.07;
    PaletteRole boundEdge = &LumvanePalette::accent;
    double boundEdgeAlpha = 0.6;
    PaletteRole emptyEdge = &LumvanePalette::border;
    NamedTextStyle bound{13, 800, 1.3, &LumvanePalette::accent};
    NamedTextStyle empty{12.5, 600, 1.3, &LumvanePalette::textMuted};
    double overLighten = 0.05;  // the text color laid over the box under the pointer
    PaletteRole focusRing = &LumvanePalette::accent;
};

namespace st {
inline const KeyChipStyle keyChip{};
}  // namespace st

class KeyChip : public AbstractButton {
    Q_OBJECT
public:
    // `placeholder` is shown while there is no binding.
    explicit KeyChip(QString placeholder, const KeyChipStyle& style = st::keyChip, QWidget* parent = nullptr);

    // The binding's text, or none for the placeholder.
    void setBinding(const std::optional<QString>& text);
    const std::optional<QString>& binding() const { return _binding; }
    QString text() const { return _binding.value_or(_placeholder); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void onStateChanged(State was, Source source) override;
    void paintEvent(QPaintEvent* event) override;

private:
    KeyChipStyle _st;
    QString _placeholder;
    std::optional<QString> _binding;
};

}  // namespace vell
