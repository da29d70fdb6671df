/*
 * A label set up for selectable plain text, coloured from the app's palette. The constructor fixes
 * format, interaction and font, then _applyPalette copies the scope's colours into the widget's
 * QPalette, once at construction if a scope is found and again at each palette change. The size
 * hints keep the label at least one styled line tall.
 */
#include "ui/selectable_text.h"

#include "ui/fields.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"

#include <cmath>

namespace vell {

SelectableText::SelectableText(QString text, const SelectableTextStyle& style, QWidget* parent)
    : QLabel(parent), _st(style) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setContextMenuPolicy(Qt::NoContextMenu);
    setWordWrap(style.wrap);
    setCursor(Qt::IBeamCursor);
    if (style.direction) setLayoutDirection(*style.direction);
    setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    setFont(style.text.plain().font());
    QLabel::setText(text);
    followPalette(this, [this] { _applyPalette(); });
    // Made inside its scope already: the watcher only speaks at the next change.
    if (PaletteScope::find(this)) _applyPalette();
}

void SelectableText::setText(const QString& text) {
    if (text == this->text()) return;
    QLabel::setText(text);
}

void SelectableText::_applyPalette() {
    const LumvanePalette& palette = paletteOf(this);
    QPalette pal = this->palette();
    const QColor color = _st.text(palette).color.value_or(palette.text);
    // The groups get equal colours, so the text and its selection look the same when the window
    // loses focus or the label is disabled. HighlightedText repeats the text colour, so selecting
    // changes only the background.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::WindowText, color);
        pal.setColor(group, QPalette::Text, color);
        pal.setColor(group, QPalette::Highlight, textSelectionColor(palette));
        pal.setColor(group, QPalette::HighlightedText, color);
    }
    setPalette(pal);
}

QSize SelectableText::sizeHint() const {
    const QSize hint = QLabel::sizeHint();
    // Rounded up so that no fraction of a line is lost; wrapped text taller than one line keeps
    // the label's own height.
    return {hint.width(), std::max(hint.height(), int(std::ceil(_st.text.plain().lineHeight())))};
}

QSize SelectableText::minimumSizeHint() const {
    const QSize hint = QLabel::minimumSizeHint();
    return {hint.width(), std::max(hint.height(), int(std::ceil(_st.text.plain().lineHeight())))};
}

}  // namespace vell
