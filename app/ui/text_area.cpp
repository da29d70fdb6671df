/*
 * Builds a multi-line text field out of three nested widgets: the outer one paints the label and
 * the counter, a box inside it paints the fill, outline and hint, and a transparent editor in the
 * box holds the text and draws its own caret. An edit reaches _onTextChanged, which cuts the text
 * to the length limit, lays the field out again and then emits the signals. Resizing, showing and
 * focus changes also lead to _relayout, which counts wrapped lines, places box and editor and
 * steers the focus animation. Both the height hints and the layout rest on _linesFor, so the
 * height asked for matches the one used.
 */
#include "ui/text_area.h"

#include "ui/fields.h"
#include "ui/mirror.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/popup_menu.h"
#include "ui/text_style.h"
#include "ui/thin_scroll.h"

#include "core/text.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vell {

namespace {

// Cut and paste go through the editor's own slots, so they raise textChanged and pass the length
// limit like typed text.
void runEditAction(QPlainTextEdit* input, EditAction action) {
    switch (action) {
    case EditAction::cut: input->cut(); break;
    case EditAction::copy: input->copy(); break;
    case EditAction::paste: input->paste(); break;
    case EditAction::selectAll: input->selectAll(); break;
    }
}

// Qt marks the numeric pad's Enter with KeypadModifier; unless it is masked off, that key would
// not count as plain.
bool plainEnter(const QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    return enter && held == Qt::NoModifier;
}

// Shift must be the only modifier besides the keypad's: Ctrl+Shift+Enter does not match and goes
// on to the editor's default handling.
bool shiftEnter(const QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    return enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
}

}  // namespace

namespace detail {

// The editor inside the box: transparent, no frame, its caret drawn in the focus color.
class TextAreaInput final : public QPlainTextEdit {
public:
    // The parent is the box, so the area is passed separately. `st` is kept by reference and
    // belongs to the area's options.
    TextAreaInput(AppTextArea* area, const TextAreaStyle& st, Clock& clock, QWidget* parent)
        : QPlainTextEdit(parent), _area(area), _st(st), _caretBlink(this, st.caretBlink, clock) {
        setFrameShape(QFrame::NoFrame);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        setAttribute(Qt::WA_MacShowFocusRect, false);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        styleThinScrollBar(verticalScrollBar());
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // Must stay the same wrap mode as in _linesFor, or the counted lines and the lines shown
        // would differ.
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setTabChangesFocus(true);
        // A document margin would take room that the line count and the box height know nothing
        // of.
        document()->setDocumentMargin(0);
        setFont(appTextStyle(_st.textSize, {.height = 1.2, .weight = 500}).font());
        // Our caret replaces Qt's, which is drawn in the text color.
        setCursorWidth(0);
        dropQtCaretBlink(this);
        _caretBlink.setOnStep([this] { viewport()->update(); });
        // The editor does not know of the hand-drawn caret, so a caret move or an edit has to
        // repaint the viewport as well as restart the blink.
        auto restartBlink = [this] {
            _caretBlink.restart();
            viewport()->update();
        };
        connect(this, &QPlainTextEdit::cursorPositionChanged, this, restartBlink);
        connect(this, &QPlainTextEdit::textChanged, this, restartBlink);
    }

    // Base and Window are transparent so that the box's fill and hint show through from below.
    void applyPalette(const LumvanePalette& palette) {
        QPalette pal = this->palette();
        pal.setColor(QPalette::Text, palette.*_st.text);
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Window, Qt::transparent);
        pal.setColor(QPalette::Highlight, textSelectionColor(palette));
        pal.setColor(QPalette::HighlightedText, palette.*_st.text);
        setPalette(pal);
        viewport()->update();
    }
    void setCaretColor(const QColor& color) {
        _caret = color;
        viewport()->update();
    }
    bool isCaretBlinking() const { return _caretBlink.isBlinking(); }

protected:
    // Submit, line break and Escape are taken here only when their callback is set; other keys
    // fall through to the editor. Each callback is copied to a local first, which keeps the
    // callable and its captures alive while it runs, even if it destroys the options it came from.
    void keyPressEvent(QKeyEvent* event) override {
        if (_area->_options.onSubmit && plainEnter(event)) {
            event->accept();
            auto submit = _area->_options.onSubmit;
            submit();
            return;
        }
        if (_area->_options.onSubmit && shiftEnter(event)) {
            // A plain line break, as Enter gives in a field that does not submit.
            event->accept();
            // insertText turns "\n" into a new paragraph and replaces a selection if there is one.
            textCursor().insertText(QStringLiteral("\n"));
            return;
        }
        if (_area->_options.onEscape && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            event->accept();
            auto escape = _area->_options.onEscape;
            escape();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent* event) override {
        QPlainTextEdit::paintEvent(event);
        if (!hasFocus() || isReadOnly()) return;
        QPainter painter(viewport());
        // The blink value is how far the caret has faded: 0 draws it solid, 0.25 at three
        // quarters.
        painter.setOpacity(1.0 - _caretBlink.value());
        const QRect caret = cursorRect();
        // Centres the caret on the middle of its pixel column: with left 100 and width 1.8 it
        // spans 99.6 to 101.4, around 100.5.
        painter.fillRect(QRectF(caret.left() - _st.caretWidth / 2 + 0.5, caret.top(), _st.caretWidth, caret.height()), _caret);
    }
    // Focus has already changed when this runs, so _relayout reads the new state from isFocused
    // and sends the outline's animation the right way.
    void focusInEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusInEvent(event);
        _caretBlink.setWanted(true);
        _caretBlink.restart();
        _area->_relayout();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusOutEvent(event);
        _caretBlink.setWanted(false);
        _area->_relayout();
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        event->accept();
        const bool selection = textCursor().hasSelection();
        const QString all = toPlainText();
        // Comparing sizes is enough to tell that all is selected: selectedText has a paragraph
        // separator where toPlainText has "\n", one code unit each.
        const auto items = editMenuItems(EditMenuState{
            .writable = !isReadOnly(),
            .hasSelection = selection,
            .allSelected = selection && textCursor().selectedText().size() == all.size(),
            .empty = all.isEmpty(),
        });
        // The answer comes through a callback, and the editor may be gone by then; the guarded
        // pointer turns null in that case. An empty choice does nothing.
        QPointer<TextAreaInput> target(this);
        PopupMenu::open(viewport(), event->pos(), items, [target](std::optional<QVariant> chosen) {
            if (!target || !chosen) return;
            runEditAction(target, EditAction(chosen->toInt()));
        });
    }

private:
    AppTextArea* _area;
    const TextAreaStyle& _st;
    QColor _caret = Qt::blue;
    CaretBlink _caretBlink;
};

// The rounded box under the editor; a press anywhere in it puts the caret in the editor.
class TextAreaBox final : public QWidget {
public:
    explicit TextAreaBox(AppTextArea* area) : QWidget(area), _area(area) {}

protected:
    void paintEvent(QPaintEvent*) override { _area->_paintBox(this); }
    void mousePressEvent(QMouseEvent* event) override {
        // The editor handles left presses on itself, so this serves the padding around it. Only
        // focus moves; the caret stays at its last position.
        if (event->button() == Qt::LeftButton) _area->input()->setFocus(Qt::MouseFocusReason);
    }

private:
    AppTextArea* _area;
};

}  // namespace detail

// `_st` refers into `_options`, so `_options` has to be declared, and thus initialized, before it.
// The animation's callback checks `_box` because the box is made later, in the body.
AppTextArea::AppTextArea(TextAreaOptions options, QWidget* parent)
    : QWidget(parent),
      _options(std::move(options)),
      _st(_options.style),
      _focused(_st.focusDuration, curves::easeOutCubic(), 0.0, this, [this] {
          update();
          if (_box) _box->update();
      }) {
    // Keeps 1 <= minLines <= maxLines, which the clamp in _linesFor needs: a minimum of 3 with a
    // maximum of 2 becomes 3 and 3.
    _options.minLines = std::max(1, _options.minLines);
    _options.maxLines = std::max(_options.minLines, _options.maxLines);
    _lines = _options.minLines;
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The box comes first as the editor's parent, and both must exist before _relayout, which uses
    // them unchecked.
    _box = new detail::TextAreaBox(this);
    _input = new detail::TextAreaInput(this, _st, _options.clock ? *_options.clock : Clock::system(), _box);
    connect(_input, &QPlainTextEdit::textChanged, this, &AppTextArea::_onTextChanged);
    followPalette(this, [this] { _applyPalette(); });
    _relayout();
}

AppTextArea::~AppTextArea() = default;

QString AppTextArea::text() const { return _input->toPlainText(); }

// Equal text returns early and leaves the caret alone. setPlainText raises textChanged before it
// returns, so the flag covers the whole pass through _onTextChanged and holds back textEdited; the
// length limit still applies.
void AppTextArea::setText(const QString& text) {
    if (text == this->text()) return;
    _programmatic = true;
    _input->setPlainText(text);
    _programmatic = false;
    _input->moveCursor(QTextCursor::End);
}

void AppTextArea::setHint(std::optional<QString> hint) {
    _options.hint = std::move(hint);
    _box->update();
}

void AppTextArea::setFocusColor(std::optional<QColor> color) {
    _focusColor = color;
    _applyPalette();
}

QPlainTextEdit* AppTextArea::input() const { return _input; }
bool AppTextArea::isFocused() const { return _input->hasFocus(); }
int AppTextArea::visibleLines() const { return _lines; }

// Counts UTF-16 code units, as the limit does, so an emoji outside the basic plane counts as two.
// Without a maximum it is empty even when showCounter is set, and _counterHeight then reserves no
// room.
QString AppTextArea::counterText() const {
    if (!_options.showCounter || !_options.maxLength) return {};
    return toPersianDigits(QString::number(text().size())) + QLatin1Char('/') +
           toPersianDigits(QString::number(*_options.maxLength));
}

// With the default style a label takes ceil(12.5 * 1.55) + 7 = 27 pixels, gap included.
double AppTextArea::_labelHeight() const {
    return _options.label.isEmpty() ? 0.0 : std::ceil(_st.labelSize * 1.55) + _st.labelGap;
}

double AppTextArea::_lineHeight() const { return std::ceil(QFontMetricsF(_input->font()).lineSpacing()); }

double AppTextArea::_counterHeight() const {
    return counterText().isEmpty() ? 0.0 : _st.counterGap + std::ceil(_st.counterSize * 1.55);
}

// Lines of the text wrapped at `textWidth` as the editor wraps it, between the given bounds.
int AppTextArea::_linesFor(double textWidth) const {
    const QFont font = _input->font();
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    int lines = 0;
    for (const QString& paragraph : text().split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        int count = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A field narrower than its padding gives a negative width: 20 - 2 * 14 = -8 is laid
            // out as 1.
            line.setLineWidth(std::max(1.0, textWidth));
            ++count;
        }
        layout.endLayout();
        // A blank paragraph still takes a line: "a\n\nb" counts three.
        lines += std::max(1, count);
        // Past the maximum the editor scrolls, so the remaining paragraphs need no shaping.
        if (lines > _options.maxLines) break;
    }
    return std::clamp(lines, _options.minLines, _options.maxLines);
}

// Counts lines for the width asked about, not the current `_lines`, since a layout may ask before
// it resizes the field.
int AppTextArea::heightForWidth(int width) const {
    const int lines = _linesFor(width - 2 * _st.padX);
    return int(std::ceil(_labelHeight() + 2 * _st.padY + lines * _lineHeight() + _counterHeight()));
}

QSize AppTextArea::sizeHint() const {
    const int width = 320;
    return QSize(width, heightForWidth(width));
}

QSize AppTextArea::minimumSizeHint() const {
    return QSize(120, int(std::ceil(_labelHeight() + 2 * _st.padY + _options.minLines * _lineHeight() + _counterHeight())));
}

// Uses the line count _relayout last stored, so `_lines` must be updated before the box is placed.
QRectF AppTextArea::boxRect() const {
    return QRectF(0, _labelHeight(), width(), 2 * _st.padY + _lines * _lineHeight());
}

// The length limit keeps the start of what was just inserted: typing into a full field adds
// nothing, a long paste is cut to fit, never splitting a surrogate pair. What was inserted is
// told by the text before and after (the document's own change report spans whole blocks).
void AppTextArea::_onTextChanged() {
    // Removing the excess below raises textChanged again; that inner call stops here and the outer
    // one carries on with the shortened text.
    if (_limiting) return;
    if (_options.maxLength) {
        const QString all = text();
        const int excess = int(all.size()) - *_options.maxLength;
        if (excess > 0) {
            // Example with limit 5: "XYZ" pasted into "abcd" after "ab" gives "abXYZcd", excess 2.
            // Prefix and suffix are both 2, so the insertion ends at 5 and the cut starts at
            // max(2, 5 - 2) = 3. "YZ" goes, "abXcd" stays, and the caret lands after "X".
            const QString& before = _reported;
            int prefix = 0;
            const int common = int(std::min(before.size(), all.size()));
            while (prefix < common && before.at(prefix) == all.at(prefix)) ++prefix;
            // The suffix may not reach into the prefix, or repeated letters would count twice:
            // from "aa" to "aaa" the prefix is 2 and the suffix 0.
            int suffix = 0;
            while (suffix < common - prefix && before.at(before.size() - 1 - suffix) == all.at(all.size() - 1 - suffix)) ++suffix;
            int end = int(all.size()) - suffix;
            int start = std::max(prefix, end - excess);
            if (end - start < excess) {
                // More than the insertion must go (text set from code): the end goes.
                end = int(all.size());
                start = end - excess;
            }
            // Drops the whole pair when the cut falls inside it, so the text can end one unit
            // under the limit: "abcd" plus an emoji at limit 5 stays "abcd".
            if (start > 0 && all.at(start - 1).isHighSurrogate() && all.at(start).isLowSurrogate()) --start;
            _limiting = true;
            QTextCursor cursor(_input->document());
            cursor.setPosition(start);
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            QTextCursor caret = _input->textCursor();
            caret.setPosition(start);
            _input->setTextCursor(caret);
            _limiting = false;
        }
    }
    const QString now = text();
    // Laid out before the signals, so listeners see the new line count and geometry.
    _relayout();
    // Input that was refused entirely leaves the text as last announced, so no signal goes out.
    if (now == _reported) return;
    // Stored before emitting, so a listener that sets the text again is compared with the current
    // text.
    _reported = now;
    Q_EMIT textChanged(now);
    if (!_programmatic) Q_EMIT textEdited(now);
}

void AppTextArea::_relayout() {
    const int lines = _linesFor(width() - 2 * _st.padX);
    // True for any change in the count, shrinking included.
    const bool grew = lines != _lines;
    _lines = lines;
    const QRectF box = boxRect();
    // The box is placed first because the editor's width is taken from it.
    _box->setGeometry(box.toAlignedRect());
    // One pixel more than the lines: the editor counts a line as shown only when it ends above
    // its last pixel row.
    _input->setGeometry(QRect(int(_st.padX), int(_st.padY), std::max(0, _box->width() - int(2 * _st.padX)),
                              int(_lines * _lineHeight()) + 1));
    _focused.setTarget(isFocused() ? 1.0 : 0.0);
    // The height hint follows the line count, so the layout above is only told when that changes,
    // not on each resize.
    if (grew) updateGeometry();
    _input->ensureCursorVisible();
    update();
    _box->update();
}

void AppTextArea::_applyPalette() {
    const LumvanePalette& palette = paletteOf(this);
    _input->applyPalette(palette);
    _input->setCaretColor(_focusColor.value_or(palette.*_st.focus));
    update();
    _box->update();
}

void AppTextArea::resizeEvent(QResizeEvent*) { _relayout(); }

void AppTextArea::showEvent(QShowEvent*) {
    _applyPalette();
    _relayout();
    // Only the first show takes the focus; hiding and showing the field again leaves it where it
    // is.
    if (_options.autofocus && !_autofocusDone) {
        _autofocusDone = true;
        _input->setFocus(Qt::OtherFocusReason);
    }
}

void AppTextArea::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!_options.label.isEmpty()) {
        paintText(painter, QRectF(0, 0, width(), _labelHeight() - _st.labelGap), _options.label,
                  appTextStyle(_st.labelSize, {.color = palette.*_st.label, .weight = _st.labelWeight}),
                  {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true, .direction = layoutDirection()});
    }
    const QString counter = counterText();
    if (!counter.isEmpty()) {
        // _counterHeight includes the gap, which is taken off again here: 22 - 4 = 18 pixels of
        // text height by default.
        const QRectF area(0, boxRect().bottom() + _st.counterGap, width(), _counterHeight() - _st.counterGap);
        // Under the box at the end side.
        paintText(painter, area, counter, appTextStyle(_st.counterSize, {.color = palette.*_st.counter}),
                  {.alignment = Qt::AlignTrailing | Qt::AlignVCenter, .direction = layoutDirection()});
    }
}

void AppTextArea::_paintBox(QWidget* box) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter painter(box);
    painter.setRenderHint(QPainter::Antialiasing);
    const double focus = std::clamp(_focused.value(), 0.0, 1.0);
    // The pen straddles its path, so the shape is inset by half the border, 0.5 for a width of 1,
    // to keep the outline from being clipped at the box's edge.
    const double half = _st.borderWidth / 2;
    const QRectF body = QRectF(box->rect()).adjusted(half, half, -half, -half);
    QPainterPath shape;
    shape.addRoundedRect(body, _st.radius, _st.radius);
    painter.fillPath(shape, scaleAlpha(palette.*_st.fill, _st.fillAlpha));
    // A color set through setFocusColor is used as given; only the style's own is thinned by
    // focusAlpha.
    const QColor focused = _focusColor.value_or(scaleAlpha(palette.*_st.focus, _st.focusAlpha));
    painter.setPen(QPen(lerpColor(palette.*_st.border, focused, focus), _st.borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    if (text().isEmpty() && _options.hint && !_options.hint->isEmpty()) {
        // Starts at the same padding as the editor, which puts the hint where the first line of
        // text will appear.
        const QRectF line(_st.padX, _st.padY, box->width() - 2 * _st.padX, _lineHeight());
        paintText(painter, line, *_options.hint, appTextStyle(_st.hintSize, {.color = palette.*_st.hint}),
                  {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true, .direction = layoutDirection()});
    }
}

}  // namespace vell
