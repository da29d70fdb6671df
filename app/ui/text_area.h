#pragma once

#include "ui/caret_blink.h"
#include "ui/style_basics.h"
#include "ui/tween.h"

#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace vell {

// AppTextArea.
struct TextAreaStyle {
    double labelSize = 12.5;
    double labelWeight = 600;
    double labelGap = 7;              // between the label and the box
    double radius = 20;
    double padX = 14;                 // inside the box, sides
    double padY = 10;                 // inside the box, top and bottom
    double textSize = 14;
    double hintSize = 13.5;
    double caretWidth = 1.8;
    double fillAlpha = 0.06;          // of `fill`
    double borderWidth = 1;
    double focusAlpha = 0.7;          // of `focus`, the outline while focused
    double counterSize = 11.5;
    double counterGap = 4;            // between the box and the counter
    PaletteRole label = &LumvanePalette::textMuted;
    PaletteRole fill = &LumvanePalette::text;
    PaletteRole border = &LumvanePalette::border;   // the outline at rest
    PaletteRole focus = &LumvanePalette::accent;    // the outline and caret while focused
    PaletteRole text = &LumvanePalette::text;
    PaletteRole hint = &LumvanePalette::textMuted;
    PaletteRole counter = &LumvanePalette::textMuted;
    Millis focusDuration{160};
    Millis caretBlink{800};
};

namespace st {
inline const TextAreaStyle textArea{};
}  // namespace st

struct TextAreaOptions {
    QString label{};                    // above the box; none when empty
    std::optional<QString> hint{};
    int minLines = 1;                   // the box grows from this many lines ...
    int maxLines = 5;                   // ... to this many, then scrolls
    std::optional<int> maxLength{};     // in UTF-16 code units; further input is refused
    bool showCounter = false;           // "count/max" under the box at the end side
    // Enter without Shift, Control, Alt or Meta runs onSubmit (also when held); Shift+Enter breaks
    // the line. Without it, Enter breaks the line.
    std::function<void()> onSubmit{};
    std::function<void()> onEscape{};   // Escape, when given
    bool autofocus = false;
    TextAreaStyle style = st::textArea;
    Clock* clock = nullptr;  // the caret's (the system's when none)
};

namespace detail {
class TextAreaInput;
class TextAreaBox;
}  // namespace detail

// A multi-line text field in a rounded box: grows with its text between the given numbers of
// lines and scrolls past them, keeps to a length limit with an optional counter, and has the
// kit's Persian edit menu. Text runs in the interface's direction.
class AppTextArea : public QWidget {
    Q_OBJECT
public:
    explicit AppTextArea(TextAreaOptions options, QWidget* parent = nullptr);
    ~AppTextArea() override;

    QString text() const;
    // Replaces the text without textEdited; the caret goes to the end.
    void setText(const QString& text);
    void setHint(std::optional<QString> hint);
    // The outline's color while focused instead of the style's (an edit in progress).
    void setFocusColor(std::optional<QColor> color);
    QPlainTextEdit* input() const;
    bool isFocused() const;

    // Lines the box shows now, and the counter's text ("۱۲/۲۰۰۰"), empty without one.
    int visibleLines() const;
    QString counterText() const;
    QRectF boxRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // Every change of the text.
    void textChanged(const QString& text);
    // Only the changes the user made (typing, pasting, cutting), not setText.
    void textEdited(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class detail::TextAreaBox;
    friend class detail::TextAreaInput;
    double _labelHeight() const;
    double _lineHeight() const;
    double _counterHeight() const;
    int _linesFor(double textWidth) const;
    void _onTextChanged();
    void _relayout();
    void _applyPalette();
    void _paintBox(QWidget* box);

    TextAreaOptions _options;
    const TextAreaStyle& _st;
    detail::TextAreaBox* _box = nullptr;
    detail::TextAreaInput* _input = nullptr;
    std::optional<QColor> _focusColor;
    int _lines = 1;
    bool _programmatic = false;
    bool _limiting = false;
    bool _autofocusDone = false;
    QString _reported;  // the text last announced; the length limit compares against it
    Tween _focused;
};

}  // namespace vell
