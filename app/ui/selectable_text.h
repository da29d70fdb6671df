#pragma once

#include "ui/text_style.h"

#include <QLabel>
#include <QString>

#include <optional>

namespace vell {

struct SelectableTextStyle {
    NamedTextStyle text{13.5, 500, 1.55, &LumvanePalette::text};
    // The text's own direction; none follows the widget's (a code or an address is left to right).
    std::optional<Qt::LayoutDirection> direction;
    bool wrap = false;
};

// Read-only plain text the user can select with the mouse or the keyboard and copy (Ctrl+C), in
// the fields' selection colour. Nothing is read as markup; there is no context menu (the
// screen offers its own copy action where it has one). One line is as tall as the style's line
// height.
class SelectableText : public QLabel {
    Q_OBJECT
public:
    explicit SelectableText(QString text, const SelectableTextStyle& style, QWidget* parent = nullptr);

    void setText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void _applyPalette();

    SelectableTextStyle _st;
};

}  // namespace vell
