#pragma once

#include "ui/animation.h"
#include "ui/caret_blink.h"
#include "ui/kit_styles.h"
#include "ui/tween.h"

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

class QPainter;

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vell {

// What an input holds: its text and the caret position.
struct EditValue {
    QString text;
    int caret = 0;
    bool operator==(const EditValue&) const = default;
};

// Rewrites every edit of an input before it is applied: gets the value before the edit and the
// edited value, returns the value to keep.
using InputFormatter = std::function<EditValue(const EditValue& oldValue, const EditValue& newValue)>;

// Persian and Arabic-Indic digits become Latin, everything else but 0-9 goes, and at most
// `maxLength` digits are kept (filtering first, so a pasted sentence still yields its code);
// the caret ends up after the last digit.
EditValue latinDigitsFormat(const EditValue& value, int maxLength);
InputFormatter latinDigitsFormatter(int maxLength);

// Applies `formatters` in order, then the length limit when given: an edit that would pass
// `maxLength` is cut to it, or refused when the old value was already full.
EditValue applyFormatters(const EditValue& oldValue, const EditValue& newValue,
                          const std::vector<InputFormatter>& formatters, std::optional<int> maxLength);

struct PopupMenuItem;
class OutsetEffect;

// Behind selected text in every input: `accent` at 30 %.
QColor textSelectionColor(const LumvanePalette& palette);

// The Persian edit menu of a text input, in the kit's popup style, in place of Qt's English one:
// cut, copy, paste and select all, each enabled as the input's state allows (a password is never
// cut or copied). The entries' values are the EditAction to run.
enum class EditAction { cut, copy, paste, selectAll };
// What the entries depend on, for any kind of text input.
struct EditMenuState {
    bool writable = true;
    bool revealing = true;  // the text is shown (not a hidden password)
    bool hasSelection = false;
    bool allSelected = false;
    bool empty = true;
};
std::vector<PopupMenuItem> editMenuItems(const EditMenuState& state);
std::vector<PopupMenuItem> editMenuItems(const QLineEdit* input);
// Opens the menu at `at` (in the input's coordinates) and runs the chosen action on the input.
void openEditMenu(QLineEdit* input, QPoint at);
void runEditAction(QLineEdit* input, EditAction action);

enum class KeyboardType { text, number, phone, email };
enum class TextInputAction { unspecified, next, done };

namespace detail {
class FieldInput;
class FieldBox;
class RevealButton;
}  // namespace detail

struct AppFieldOptions {
    QString label{};
    QString icon{};  // icon name, drawn at the start (right) of the box
    std::optional<QString> hint{};
    bool obscure = false;
    KeyboardType keyboardType = KeyboardType::text;
    std::vector<InputFormatter> inputFormatters{};
    std::function<void(const QString&)> onSubmitted{};
    bool autofocus = false;
    TextInputAction textInputAction = TextInputAction::unspecified;
    std::optional<int> maxLength{};
    bool showCounter = false;  // "count/maxLength" in Persian digits under the box (needs maxLength)
    FieldStyle style = st::field;
    Clock* clock = nullptr;  // the caret's (the system's when none)
};

// A labelled single-line field in a rounded box. The typed text runs left to right while the
// label, the icon and the reveal button follow the right-to-left layout.
class AppField : public QWidget {
    Q_OBJECT
public:
    explicit AppField(AppFieldOptions options, QWidget* parent = nullptr);
    ~AppField() override;

    QString text() const;
    void setText(const QString& text);
    QLineEdit* input() const;

    bool isFocused() const;
    // The caret blinks while the field has the focus and is on screen.
    bool isCaretBlinking() const;
    bool isHovered() const { return _hovered; }
    bool isRevealed() const { return _revealed; }
    // The reveal button, present only for an obscured field.
    QWidget* revealButton() const;
    void setRevealed(bool revealed);
    // Where the label and the icon are drawn, in the field's coordinates.
    QRectF labelRect() const;
    QRectF iconRect() const;
    // A widget at the box's end edge, inside it (a paste button); taken over. Not for an
    // obscured field, whose end holds the reveal button.
    void setTrailing(QWidget* widget);
    QWidget* trailing() const { return _trailing; }
    // While set, the outline (also the focused one) is `danger`: the field's input was refused.
    void setError(bool error);
    bool hasError() const { return _error; }
    // The character counter ("۱۲/۶۰") and where it is drawn; empty without one.
    QString counterText() const;
    QRectF counterRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class detail::FieldBox;
    void _onFocusChanged();
    void _syncGlow();
    void _setHovered(bool hovered);
    void _layoutBox();
    double _boxTop() const;
    void _applyPalette();
    void _paintBox(QWidget* box);
    void _paintOutside(QPainter& painter);
    void _repaintAll();

    AppFieldOptions _options;
    const FieldStyle& _st;
    QString _reported;  // the text last announced by textChanged
    detail::FieldBox* _box = nullptr;
    detail::FieldInput* _input = nullptr;
    detail::RevealButton* _reveal = nullptr;
    OutsetEffect* _effect = nullptr;
    QPointer<QWidget> _trailing;
    bool _error = false;
    bool _hovered = false;
    bool _revealed = false;
    bool _autofocusDone = false;
    Tween _labelFocused;  // 0 unfocused .. 1 focused
    Tween _boxFocused;
    Tween _overShown;
};

// Five (or `length`) cells for a one-time code, driven by one hidden input. Reports the code
// in Latin digits; the cells show it in Persian digits.
class OtpField : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::function<void(const QString&)> onChanged{};
        std::function<void(const QString&)> onCompleted{};
        int length = 5;
        bool autofocus = true;
        Clock* clock = nullptr;  // the caret's (the system's when none)
    };
    explicit OtpField(Options options, QWidget* parent = nullptr);
    ~OtpField() override;

    QString code() const;
    // Empties the code; onChanged receives the empty text.
    void clear();
    QLineEdit* input() const;
    // The cell the next digit goes into, or -1 while the field has no focus.
    int activeCell() const;
    // The caret of the active cell blinks only while the field is on screen.
    bool isCaretBlinking() const { return _caretBlink.isBlinking(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Cell;
    void _onTextChanged(const QString& text);
    void _sync();
    QRectF _cellRect(int index) const;
    void _paintCells(QPainter& painter);
    // Every cell as it stands; the caret bars only with `carets`.
    void _paintCellsAsTheyStand(QPainter& painter, bool carets);
    // The caret bars of settled cells, over their kept picture.
    void _paintSettledCarets(QPainter& painter);

    Options _options;
    QLineEdit* _input = nullptr;
    QString _reported;  // the last text handed to onChanged
    bool _autofocusDone = false;
    std::vector<std::unique_ptr<Cell>> _cells;
    CaretBlink _caretBlink{this, st::otpCell.caretBlink, _options.clock ? *_options.clock : Clock::system()};  // 0 to 1 and back while an empty active cell shows it
};

}  // namespace vell
