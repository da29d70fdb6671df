/*
 * Builds two text inputs on QLineEdit: a labelled field with icon, counter and reveal eye, and a
 * row of cells for a numeric code. In both, a child line edit owns the text, its edits can pass
 * through formatters by way of a validator, and its focus events come back through an event filter
 * to drive the fades. The labelled field draws label, box and glow around its input, while the
 * code field paints its cells through a graphics effect and its input draws nothing. Pictures at
 * rest are kept in a cache; moving ones are painted live.
 */
#include "ui/fields.h"

#include "ui/abstract_button.h"
#include "ui/animation.h"
#include "ui/caret_blink.h"
#include "ui/icons.h"
#include "ui/mirror.h"
#include "ui/outset_effect.h"
#include "ui/palette_scope.h"
#include "ui/popup_menu.h"
#include "ui/palette_watch.h"
#include "ui/pixel_cache.h"
#include "ui/shadows.h"
#include "ui/text_block.h"
#include "ui/text_style.h"
#include "ui/tween.h"

#include "core/palette.h"
#include "core/text.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleHints>
#include <QValidator>

#include <algorithm>
#include <cmath>
#include <memory>

namespace vell {

// ---------------------------------------------------------------------------------------------
// Formatting

EditValue latinDigitsFormat(const EditValue& value, int maxLength) {
    // Keeps the ASCII digits left after toLatinDigits() has run and drops the rest, so a pasted
    // "12-34a567" with a limit of 5 becomes "12345" with the caret at 5. The caret goes to the end
    // wherever the edit was, and a negative limit means no limit.
    const QString latin = toLatinDigits(value.text);
    QString digits;
    digits.reserve(latin.size());
    for (QChar c : latin) {
        if (c >= u'0' && c <= u'9') digits.append(c);
    }
    if (maxLength >= 0 && digits.size() > maxLength) digits.truncate(maxLength);
    return {digits, int(digits.size())};
}

InputFormatter latinDigitsFormatter(int maxLength) {
    return [maxLength](const EditValue&, const EditValue& value) { return latinDigitsFormat(value, maxLength); };
}

EditValue applyFormatters(const EditValue& oldValue, const EditValue& newValue,
                          const std::vector<InputFormatter>& formatters, std::optional<int> maxLength) {
    // Each formatter receives the previous one's result but the same old value, so the order of
    // the list matters while the comparison point stays the text before the edit. Empty functions
    // are skipped.
    EditValue value = newValue;
    for (const InputFormatter& format : formatters) {
        if (format) value = format(oldValue, value);
    }
    // The limit runs after the formatters, so characters they strip do not count. With a limit of
    // 5, growing "1234" to "1234567" gives "12345" and a caret of at most 5, while an edit that
    // overfills an already full field returns the old value whole, caret included.
    if (maxLength && *maxLength >= 0 && value.text.size() > *maxLength) {
        // Typing into a full field changes nothing rather than pushing text off its end.
        if (oldValue.text.size() >= *maxLength) return oldValue;
        value.text.truncate(*maxLength);
        value.caret = std::min(value.caret, *maxLength);
    }
    value.caret = std::clamp(value.caret, 0, int(value.text.size()));
    return value;
}

QColor textSelectionColor(const LumvanePalette& palette) { return withAlpha(palette.accent, 0.3); }

// ---------------------------------------------------------------------------------------------
// Edit menu

std::vector<PopupMenuItem> editMenuItems(const QLineEdit* input) {
    // Reads the line edit's state for the menu builder below. The selection test comes first in
    // allSelected because an empty field would otherwise match its own empty selection and count
    // as fully selected.
    const bool selection = input->hasSelectedText();
    return editMenuItems(EditMenuState{
        .writable = !input->isReadOnly(),
        // Qt's own rule: what is hidden is never put on the clipboard.
        .revealing = input->echoMode() == QLineEdit::Normal,
        .hasSelection = selection,
        .allSelected = selection && input->selectedText() == input->text(),
        .empty = input->text().isEmpty(),
    });
}

std::vector<PopupMenuItem> editMenuItems(const EditMenuState& state) {
    const bool writable = state.writable;
    const bool revealing = state.revealing;
    const bool selection = state.hasSelection;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const bool pastable = writable && clipboard && !clipboard->text().isEmpty();
    const bool allSelected = state.allSelected;
    const auto item = [](const QString& label, EditAction action, const QString& icon, bool enabled) {
        return PopupMenuItem{.label = label, .value = QVariant::fromValue(int(action)), .icon = icon, .enabled = enabled};
    };
    // The four entries keep their places and are disabled rather than left out. Each carries its
    // action as an int, which openEditMenu() casts back to EditAction.
    return {
        item(QStringLiteral("برش"), EditAction::cut, QStringLiteral("content_cut"), writable && revealing && selection),
        item(QStringLiteral("کپی"), EditAction::copy, QStringLiteral("content_copy"), revealing && selection),
        item(QStringLiteral("چسباندن"), EditAction::paste, QStringLiteral("content_paste"), pastable),
        item(QStringLiteral("انتخاب همه"), EditAction::selectAll, QStringLiteral("select_all"), !state.empty && !allSelected),
    };
}

// Goes through QLineEdit's own editing calls, so a cut or a paste reaches the validator and the
// textChanged signal just as typing does.
void runEditAction(QLineEdit* input, EditAction action) {
    switch (action) {
    case EditAction::cut: input->cut(); break;
    case EditAction::copy: input->copy(); break;
    case EditAction::paste: input->paste(); break;
    case EditAction::selectAll: input->selectAll(); break;
    }
}

void openEditMenu(QLineEdit* input, QPoint at) {
    // The menu answers later, when the input may already be destroyed; a guarded pointer turns
    // that into no action, as does a menu closed without a choice.
    QPointer<QLineEdit> target(input);
    PopupMenu::open(input, at, editMenuItems(input), [target](std::optional<QVariant> chosen) {
        if (!target || !chosen) return;
        runEditAction(target, EditAction(chosen->toInt()));
    });
}

namespace detail {

namespace {


// Runs every edit of a line edit through the formatters. QLineEdit applies a validator's
// rewritten text and caret as the result of the edit, in one change.
class FormatValidator final : public QValidator {
public:
    // Parented to the line edit, which thereby owns it: setValidator() itself takes no ownership.
    // The text present at construction becomes the first old value.
    FormatValidator(QLineEdit* edit, std::vector<InputFormatter> formatters, std::optional<int> maxLength)
        : QValidator(edit), _formatters(std::move(formatters)), _maxLength(maxLength) {
        _last = {edit->text(), edit->cursorPosition()};
        // Refreshes the old value after an edit has been applied. While validate() runs it still
        // holds the text from before the edit, which is what the formatters compare against.
        connect(edit, &QLineEdit::textChanged, this, [this, edit](const QString& text) {
            _last = {text, edit->cursorPosition()};
        });
    }

    // Rewrites instead of refusing: text and caret are replaced in place and the answer is
    // Acceptable in every case. Any other answer would also make QLineEdit hold back
    // returnPressed, on which submitting depends.
    State validate(QString& input, int& pos) const override {
        const EditValue result = applyFormatters(_last, {input, pos}, _formatters, _maxLength);
        input = result.text;
        pos = result.caret;
        return Acceptable;
    }

private:
    std::vector<InputFormatter> _formatters;
    std::optional<int> _maxLength;
    EditValue _last;
};

// Our own caret replaces Qt's (which can only be drawn in the text color), and obscured text
// shows a bullet per character.
class InputStyle final : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_TextCursorWidth) return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return 0x2022;
        if (hint == SH_LineEdit_PasswordMaskDelay) return 0;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

}  // namespace

// The text input inside an AppField box: left to right, transparent, hint and caret drawn here.
class FieldInput final : public QLineEdit {
public:
    // The style is kept as a reference to what the owner passes in, so it has to outlive this
    // widget.
    FieldInput(const FieldStyle& st, Clock& clock, QWidget* parent)
        : QLineEdit(parent), _st(st), _caretBlink(this, st.caretBlink, clock) {
        auto* style = new InputStyle;
        // QWidget::setStyle() leaves ownership with the caller, so the style is made a child of
        // the input and goes with it.
        style->setParent(this);
        setStyle(style);
        setFrame(false);
        setLayoutDirection(Qt::LeftToRight);
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setAttribute(Qt::WA_MacShowFocusRect, false);
        setAutoFillBackground(false);
        setFont(appTextStyle(_st.textSize, {.height = 1.2, .weight = 500}).font());
        const int inset = int(_st.textInset);
        setTextMargins(inset, 0, inset, 0);
        dropQtCaretBlink(this);
        // Each step of the fade repaints the caret's bar only: the field sits in shadowed,
        // clipped panels, where a larger repaint costs a render of all that lies under it.
        _caretBlink.setOnStep([this] {
            // One pixel more on each side covers the antialiased edge of a bar lying between
            // pixels.
            if (hasFocus()) update(_caretBar().toAlignedRect().adjusted(-1, -1, 1, 1));
        });
        // Every edit or caret move shows the caret fully again, then it blinks on.
        auto restartBlink = [this] {
            _caretBlink.restart();
            update();
        };
        connect(this, &QLineEdit::cursorPositionChanged, this, restartBlink);
        connect(this, &QLineEdit::textChanged, this, restartBlink);
    }

    void setHint(std::optional<QString> hint) { _hint = std::move(hint); }
    // 1 right after an edit, then down to 0 and back.
    double caretOpacity() const { return 1.0 - _caretBlink.value(); }
    bool isCaretBlinking() const { return _caretBlink.isBlinking(); }

    // Text, selection and transparent grounds go through QPalette for Qt to paint with. The caret
    // and hint colours are stored as members, since paintEvent() draws those two itself.
    void applyPalette(const LumvanePalette& palette) {
        QPalette pal = this->palette();
        pal.setColor(QPalette::Text, palette.text);
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Window, Qt::transparent);
        pal.setColor(QPalette::Highlight, textSelectionColor(palette));
        pal.setColor(QPalette::HighlightedText, palette.text);
        setPalette(pal);
        _accent = palette.accent;
        _hintColor = withAlpha(palette.*_st.hint, _st.hintAlpha);
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        // Text and selection come first, so the caret bar lies over them. The opacity set for the
        // caret stays on the painter, which is why the bar is the last thing drawn.
        QLineEdit::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(rect()).adjusted(_st.textInset, 0, -_st.textInset, 0);
        // A kept picture: the hint repaints with every renewal of the glass under the field.
        if (text().isEmpty() && _hint && !_hint->isEmpty()) {
            paintTextCached(
                painter, area, *_hint, appTextStyle(_st.hintSize, {.color = _hintColor, .height = 1.2, .weight = 400}),
                {.alignment = Qt::AlignLeft | Qt::AlignVCenter, .elide = true, .direction = Qt::LeftToRight});
        }
        if (hasFocus()) {
            painter.setOpacity(caretOpacity());
            painter.fillRect(_caretBar(), _accent);
        }
    }
    // As tall as a line of the typed text, centred in the box.
    QRectF _caretBar() const {
        // The bar is capped at 1.35 times the text size: at size 16 that is 21.6, so a cursor
        // rectangle 30 high gives a bar of 21.6 and one 18 high keeps its 18. QRect::center()
        // yields whole pixels; the added 0.5 aims at the middle of that pixel.
        const QRect caret = cursorRect();
        const double h = std::min<double>(caret.height(), _st.textSize * 1.35);
        return QRectF(caret.center().x() - _st.caretWidth / 2 + 0.5, rect().center().y() - h / 2 + 0.5, _st.caretWidth, h);
    }
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        _caretBlink.setWanted(true);
        _caretBlink.restart();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        _caretBlink.setWanted(false);
        // The blink's steps repaint nothing once the focus is gone, so the last bar has to be
        // cleared by this full update.
        update();
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        openEditMenu(this, event->pos());
        event->accept();
    }

private:
    const FieldStyle& _st;
    std::optional<QString> _hint;
    QColor _accent = Qt::blue;
    QColor _hintColor = Qt::gray;
    // Fades out and back in, like the code field's caret (which fades in first).
    CaretBlink _caretBlink;
};

// The rounded box of an AppField: fill, border and glow follow focus and hover; holds the icon.
class FieldBox final : public QWidget {
public:
    // Paint and hover are handed to the field, which holds the fades and the error state. Moving
    // onto the input or the eye does not end the hover, as Qt sends a parent no leave event when
    // the pointer enters its child.
    FieldBox(AppField* field) : QWidget(field), _field(field) {}

protected:
    void paintEvent(QPaintEvent*) override { _field->_paintBox(this); }
    void enterEvent(QEnterEvent*) override { _field->_setHovered(true); }
    void leaveEvent(QEvent*) override { _field->_setHovered(false); }
    void mousePressEvent(QMouseEvent* event) override {
        // A press anywhere in the box puts the caret in the input.
        if (event->button() == Qt::LeftButton) _field->input()->setFocus(Qt::MouseFocusReason);
    }

private:
    AppField* _field;
};

// The eye that shows or hides a password.
class RevealButton final : public AbstractButton {
public:
    // Starts with the icon fully scaled in, so the first sync() sets the tool tip without playing
    // the pop. A click asks the field to flip its state, and the field answers through sync(); the
    // button keeps just a copy of what it last showed.
    RevealButton(AppField* field, const FieldStyle& st, QWidget* parent)
        : AbstractButton(parent), _field(field), _st(st), _iconPop(st.revealDuration),
          _overShown(st.revealHoverDuration, QEasingCurve(QEasingCurve::Linear), 0.0, this, [this] { update(); }) {
        const int side = int(_st.revealSize);
        setFixedSize(side, side);
        _iconPop.setValue(1.0);
        connect(&_iconPop, &Animation::valueChanged, this, [this] { update(); });
        setClickedCallback([this] { _field->setRevealed(!_field->isRevealed()); });
        sync();
    }

    void sync() {
        const bool revealed = _field->isRevealed();
        setToolTip(revealed ? QStringLiteral("مخفی کردن رمز") : QStringLiteral("نمایش رمز"));
        if (revealed != _shownRevealed) {
            _shownRevealed = revealed;
            _iconPop.restart();
        }
        update();
    }

protected:
    void onStateChanged(State, Source) override {
        _overShown.setTarget(isOver() ? 1.0 : 0.0);
        update();
    }
    void paintEvent(QPaintEvent*) override {
        const LumvanePalette& palette = paletteOf(this);
        QPainter painter(this);
        const double h = _overShown.value();
        const bool ring = isFocusVisible();
        const double pop = _iconPop.value();
        // At rest (not fading, no ring, the eye scaled in) the button is the same picture on every
        // repaint the glass under it asks for.
        if ((h == 0.0 || h == 1.0) && !ring && pop >= 1.0) {
            // The key lists what tells one resting picture from another: the hover's end value,
            // colours, hover alpha, icon size and which eye is shown. The ring is not in it, so a
            // button with a visible ring takes the uncached path.
            QByteArray key("revealEye;");
            key << h << palette.*_st.text << palette.*_st.label << _st.revealHoverAlpha << _st.iconSize;
            key += _shownRevealed ? "off;" : "on;";
            drawCached(painter, QPointF(0, 0), QSizeF(size()), key, [&](QPainter& p) { _paint(p, palette, h, false); });
            return;
        }
        _paint(painter, palette, h, ring);
    }

    void _paint(QPainter& painter, const LumvanePalette& palette, double h, bool ring) {
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF c = QRectF(rect()).center();
        const double radius = _st.revealSize / 2;
        if (h > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(palette.*_st.text, _st.revealHoverAlpha * h));
            painter.drawEllipse(c, radius, radius);
        }
        if (ring) paintFocusRing(painter, QRectF(rect()), radius, palette.*_st.focus);
        // The curve runs past 1 before settling, so the eye briefly grows beyond its size; the
        // floor keeps a curve value below zero from flipping it. The scaling is done about the
        // centre by moving there and back.
        const double s = std::max(0.0, curves::easeOutBack().valueForProgress(_iconPop.value()));
        painter.translate(c);
        painter.scale(s, s);
        painter.translate(-c);
        paintIcon(painter, rect(), _shownRevealed ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
                  palette.*_st.label, _st.iconSize);
    }

private:
    AppField* _field;
    const FieldStyle& _st;
    Animation _iconPop;  // the new eye scaling in
    Tween _overShown;
    bool _shownRevealed = false;
};

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// AppField

namespace {
double labelHeight(const FieldStyle& st) { return std::ceil(st.labelSize * 1.55); }
double counterHeight(const FieldStyle& st) { return std::ceil(st.counterSize * 1.55); }

// These hints steer on-screen keyboards and input methods; they do not filter a hardware keyboard,
// which is left to the input formatters.
Qt::InputMethodHints hintsFor(KeyboardType type) {
    switch (type) {
    case KeyboardType::number: return Qt::ImhDigitsOnly;
    case KeyboardType::phone: return Qt::ImhDialableCharactersOnly;
    case KeyboardType::email: return Qt::ImhEmailCharactersOnly;
    case KeyboardType::text: break;
    }
    return Qt::ImhNone;
}
}  // namespace

// The parts are built from the outside in: the box parents the input and the eye, and the palette
// callback and the layout at the end need them in place. The tweens start at 0, so a field first
// appears without focus or hover colours.
AppField::AppField(AppFieldOptions options, QWidget* parent)
    : QWidget(parent),
      _options(std::move(options)),
      _st(_options.style),
      _labelFocused(_st.labelDuration, QEasingCurve(QEasingCurve::Linear), 0.0, this, [this] { _repaintAll(); }),
      _boxFocused(_st.boxDuration, curves::easeOutCubic(), 0.0, this,
                  [this] {
                      _syncGlow();
                      _repaintAll();
                  }),
      _overShown(_st.boxDuration, curves::easeOutCubic(), 0.0, this, [this] { _repaintAll(); }) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _box = new detail::FieldBox(this);
    _input = new detail::FieldInput(_st, _options.clock ? *_options.clock : Clock::system(), _box);
    _input->setHint(_options.hint);
    _input->setInputMethodHints(hintsFor(_options.keyboardType));
    if (!_options.inputFormatters.empty() || _options.maxLength) {
        // Installed before the textChanged handler below is connected: slots run in connection
        // order, so the validator's old value is current by the time a listener reacts and perhaps
        // sets the text again.
        _input->setValidator(new detail::FormatValidator(_input, _options.inputFormatters, _options.maxLength));
    }
    if (_options.obscure) {
        _input->setEchoMode(QLineEdit::Password);
        _reveal = new detail::RevealButton(this, _st, _box);
    }
    _input->installEventFilter(this);
    // An edit the formatters undid leaves the text as it was and is no change.
    connect(_input, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text == _reported) return;
        _reported = text;
        if (_options.showCounter) update();
        Q_EMIT textChanged(text);
    });
    // Submitting may destroy this field, for instance by closing its dialog. The callback runs
    // from a copy for that reason, and the focus moves on only if the field survived.
    connect(_input, &QLineEdit::returnPressed, this, [this] {
        QPointer<AppField> self(this);
        if (_options.onSubmitted) {
            auto submit = _options.onSubmitted;
            submit(_input->text());
        }
        if (self && _options.textInputAction == TextInputAction::next) focusNextChild();
    });
    followPalette(this, [this] { _applyPalette(); });
    // The focus glow spreads beyond the box, painted by the effect while there is one.
    _effect = new OutsetEffect(this);
    _effect->setOutset(QMarginsF(24, 4, 24, 24));
    setGraphicsEffect(_effect);
    _layoutBox();
}

AppField::~AppField() = default;

void AppField::_repaintAll() {
    update();
    if (_box) _box->update();
}

QString AppField::text() const { return _input->text(); }
// Takes the same path as an edit: formatters apply and a changed text is reported through
// textChanged.
void AppField::setText(const QString& text) { _input->setText(text); }
QLineEdit* AppField::input() const { return _input; }
QWidget* AppField::revealButton() const { return _reveal; }
bool AppField::isFocused() const { return _input->hasFocus(); }
bool AppField::isCaretBlinking() const { return _input->isCaretBlinking(); }

// Ignored for a field that was not set up as obscured. The flag is stored before sync(), which
// reads it back to pick the icon. The echo mode also decides whether the edit menu offers cut and
// copy.
void AppField::setRevealed(bool revealed) {
    if (!_options.obscure || revealed == _revealed) return;
    _revealed = revealed;
    _input->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    if (_reveal) _reveal->sync();
}

// A field without a label keeps no room above its box.
double AppField::_boxTop() const { return _options.label.isEmpty() ? 0 : labelHeight(_st) + _st.labelGap; }

QRectF AppField::labelRect() const { return QRectF(0, 0, width(), _options.label.isEmpty() ? 0 : labelHeight(_st)); }

QString AppField::counterText() const {
    // Needs both the option and a limit; otherwise the empty string makes counterRect() empty and
    // paintEvent() draw no counter. Three characters of ten read 3/10, in Persian digits.
    if (!_options.showCounter || !_options.maxLength) return {};
    return toPersianDigits(QString::number(text().size())) + u'/' + toPersianDigits(QString::number(*_options.maxLength));
}

QRectF AppField::counterRect() const {
    const QString counter = counterText();
    if (counter.isEmpty()) return {};
    // Under the box at its end edge.
    const double w = std::ceil(measureText(counter, appTextStyle(_st.counterSize)).width());
    const QRectF ltr(width() - _st.textInset - w, _boxTop() + _st.boxHeight + _st.counterGap, w, counterHeight(_st));
    return mirrored(ltr, width(), layoutDirection());
}

QRectF AppField::iconRect() const {
    // Left to right the icon sits at the left end of the box; mirrored, at the right.
    const QRectF ltr(_st.iconInset, 0, _st.iconSize, _st.boxHeight);
    // Given in the field's coordinates, hence the shift by the box's top; _paintBox() takes the
    // box's position off again.
    return mirrored(ltr, width(), layoutDirection()).translated(0, _boxTop());
}

QSize AppField::sizeHint() const {
    // Room for the counter is reserved under the same two conditions as in counterText(), so the
    // height does not change as text is typed.
    const double counter = _options.showCounter && _options.maxLength ? _st.counterGap + counterHeight(_st) : 0;
    return QSize(320, int(std::ceil(_boxTop() + _st.boxHeight + counter)));
}
QSize AppField::minimumSizeHint() const { return QSize(160, sizeHint().height()); }

void AppField::_applyPalette() {
    _input->applyPalette(paletteOf(this));
    update();
    _box->update();
}

void AppField::_setHovered(bool hovered) {
    _hovered = hovered;
    _overShown.setTarget(hovered ? 1.0 : 0.0);
}

// The glow is synchronised at once as well as from the tween: at the start of a fade the value is
// still 0, and the effect has to be on before the first visible frame.
void AppField::_onFocusChanged() {
    const double target = isFocused() ? 1.0 : 0.0;
    _labelFocused.setTarget(target);
    _boxFocused.setTarget(target);
    _syncGlow();
    _repaintAll();
}

// Without a glow (no focus, none fading out) the effect has nothing to paint and switches off:
// the field then repaints straight into the window with the glass renewing under it, not
// through the effect.
void AppField::_syncGlow() {
    _effect->setBehindWhile(_boxFocused.value() > 0.0 || _boxFocused.target() > 0.0,
                            [this](QPainter& painter, const QRectF&) { _paintOutside(painter); });
}

bool AppField::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the event ahead of the input, but Qt has already moved the focus by then, so
    // isFocused() gives the new state. The event is passed on, not consumed.
    if (watched == _input && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        _onFocusChanged();
    }
    return QWidget::eventFilter(watched, event);
}

void AppField::resizeEvent(QResizeEvent*) { _layoutBox(); }

void AppField::showEvent(QShowEvent*) {
    _applyPalette();
    // The flag limits autofocus to the first show; hiding and showing the field again does not
    // pull the focus back.
    if (_options.autofocus && !_autofocusDone) {
        _autofocusDone = true;
        _input->setFocus(Qt::OtherFocusReason);
    }
}

void AppField::_layoutBox() {
    const int top = int(_boxTop());
    const int boxHeight = int(_st.boxHeight);
    _box->setGeometry(0, top, width(), boxHeight);
    // Left to right: the icon's room at the left, the reveal button at the right; then mirrored.
    const int iconRoom = _options.icon.isEmpty() ? 0 : int(_st.iconInset + _st.iconSize);
    // The reveal button takes the end slot if it exists, else the trailing widget does. For a
    // width of 320, an icon room of 40 and an end room of 44 the input gets 236; each rectangle is
    // then mirrored within the full width.
    QWidget* end = _reveal ? static_cast<QWidget*>(_reveal) : _trailing.data();
    const int revealRoom = end ? int(_st.revealInset + end->width()) : 0;
    const QRect input(iconRoom, 0, std::max(0, width() - iconRoom - revealRoom), boxHeight);
    _input->setGeometry(mirrored(input, width(), layoutDirection()));
    if (end) {
        const QRect reveal(width() - int(_st.revealInset) - end->width(), (boxHeight - end->height()) / 2, end->width(),
                           end->height());
        end->setGeometry(mirrored(reveal, width(), layoutDirection()));
    }
}

void AppField::setTrailing(QWidget* widget) {
    // The old widget is deleted through the event loop, so it can be replaced from within one of
    // its own signals. The new one becomes a child of the box and takes its size from its size
    // hint here, once; null gives the room back to the input.
    if (_trailing) _trailing->deleteLater();
    _trailing = widget;
    if (widget) {
        widget->setParent(_box);
        widget->resize(widget->sizeHint());
        widget->show();
    }
    _layoutBox();
}

void AppField::setError(bool error) {
    if (_error == error) return;
    _error = error;
    _box->update();
}

void AppField::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The label and the counter repaint with every renewal of the glass under the field: at rest
    // each is a kept picture.
    const bool settled = !_labelFocused.isRunning();
    // A fading label has another colour on each frame, and keeping those would fill the cache with
    // pictures that are hardly used again.
    const auto paint = [&](const QRectF& rect, const QString& text, const TextStyle& style,
                           const TextLayoutOptions& layout) {
        if (text.isEmpty()) return;
        if (settled) {
            paintTextCached(painter, rect, text, style, layout);
        } else {
            paintText(painter, rect, text, style, layout);
        }
    };
    const QColor labelColor = lerpColor(palette.*_st.label, palette.*_st.focus, _labelFocused.value());
    // The start edge, resolved once by paintText for the field's direction.
    paint(labelRect(), _options.label, appTextStyle(_st.labelSize, {.color = labelColor, .weight = _st.labelWeight}),
          {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true, .direction = layoutDirection()});
    paint(counterRect(), counterText(), appTextStyle(_st.counterSize, {.color = palette.*_st.label}),
          {.alignment = Qt::AlignTrailing | Qt::AlignVCenter, .direction = layoutDirection()});
}

void AppField::_paintOutside(QPainter& painter) {
    const double focus = std::clamp(_boxFocused.value(), 0.0, 1.0);
    if (focus <= 0.0) return;
    const LumvanePalette& palette = paletteOf(this);
    const QRectF box(_box->geometry());
    const BoxShadow glow{withAlpha(palette.*_st.focus, _st.glowAlpha * focus), QPointF(), _st.glowBlur, _st.glowSpread};
    const auto paint = [&](QPainter& p, const QRectF& at) {
        p.setRenderHint(QPainter::Antialiasing);
        paintBoxShadow(p, at, _st.radius, glow);
    };
    // Grown in full, the glow is the same picture on every repaint that reaches it (the glass
    // under a field renews several times a second); while it grows it is painted as it stands.
    if (focus == 1.0) {
        // The picture reaches past the box by the blur's padding plus the spread, with a pixel to
        // spare. The box is shifted into it: with a pad of 20 and a box at (0, 25), the picture
        // starts at (-20, 5) and the box is painted at (20, 20).
        const double pad = maskPadding(blurSigma(glow.blurRadius)) + std::max(0.0, glow.spread) + 1;
        const QRectF reach = box.adjusted(-pad, -pad, pad, pad);
        QByteArray key("fieldGlow;");
        // Size is in the key and position is not, so fields of equal size and colours can share
        // one glow.
        key << glow.color << glow.blurRadius << glow.spread << _st.radius << box.width() << box.height();
        drawCached(painter, reach.topLeft(), reach.size(), key, [&](QPainter& p) { paint(p, box.translated(-reach.topLeft())); });
        return;
    }
    painter.save();
    paint(painter, box);
    painter.restore();
}

namespace {

// What an AppField's box shows, resolved from its palette and state.
struct BoxLook {
    QColor fill;
    QColor border;
    double borderWidth = 1;
    QColor icon;
};

}  // namespace

void AppField::_paintBox(QWidget* box) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter painter(box);
    const double focus = std::clamp(_boxFocused.value(), 0.0, 1.0);
    const double hover = std::clamp(_overShown.value(), 0.0, 1.0);
    const QColor focusColor = _error ? palette.danger : palette.*_st.focus;
    const QColor rest = _error ? palette.danger : palette.*_st.border;
    // Colours are layered: error or border at rest, hover mixed over that, focus mixed over both.
    // At full focus the hover has no more say in the border.
    const QColor idle = lerpColor(rest, withAlpha(focusColor, _st.borderOverAlpha), hover);
    const BoxLook look{
        .fill = lerpColor(palette.*_st.fill, palette.*_st.fillFocus, focus),
        .border = lerpColor(idle, focusColor, focus),
        .borderWidth = _st.borderWidth + (_st.borderFocusWidth - _st.borderWidth) * focus,
        // The color change stands for the cross-fade of the two tints.
        .icon = lerpColor(palette.*_st.label, palette.*_st.focus, focus),
    };
    const QRectF icon = iconRect().translated(0, -box->y());
    const QSizeF size(box->size());
    const auto paint = [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        const double w = look.borderWidth;
        const QRectF body = QRectF(QPointF(0, 0), size).adjusted(w / 2, w / 2, -w / 2, -w / 2);
        QPainterPath shape;
        shape.addRoundedRect(body, _st.radius, _st.radius);
        p.fillPath(shape, look.fill);
        p.setPen(QPen(look.border, w));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
        // The icon at the start edge.
        paintIcon(p, icon, _options.icon, look.icon, _st.iconSize);
    };
    // Settled (no focus or hover fade under way), the box is the same picture on every repaint:
    // the glass under it renews several times a second. The typed text is the input's, above it.
    if ((focus == 0.0 || focus == 1.0) && (hover == 0.0 || hover == 1.0)) {
        QByteArray key("fieldBox;");
        // The resolved look goes into the key instead of the state behind it, so error, hover and
        // focus are covered by the colours and width they produce.
        key << look.fill << look.border << look.borderWidth << look.icon << _st.radius << icon.x() << icon.y()
            << icon.width() << icon.height() << _st.iconSize;
        key += _options.icon.toUtf8();
        drawCached(painter, QPointF(0, 0), size, key, paint);
        return;
    }
    paint(painter);
}

// ---------------------------------------------------------------------------------------------
// OtpField

namespace {
const OtpCellStyle& cellSt = st::otpCell;
const QMarginsF cellsOutset(24, 24, 24, 24);

QRectF caretBarRect(const QRectF& cell) {
    const double w = cellSt.caretWidth;
    const double h = cellSt.caretHeight;
    return QRectF(cell.center().x() - w / 2, cell.center().y() - h / 2, w, h);
}

// The waiting cell's caret bar at the blink's opacity, in the cell's (scaled) coordinates.
void paintCaretBar(QPainter& painter, const QRectF& cell, const QColor& accent, double blink) {
    // Multiplied in, so a bar that is swapping in fades with its cell's content as well. The
    // opacity is left changed; callers wrap the call in save() and restore().
    painter.setOpacity(painter.opacity() * blink);
    QPainterPath bar;
    bar.addRoundedRect(caretBarRect(cell), cellSt.caretWidth, cellSt.caretWidth);
    painter.fillPath(bar, accent);
}

// The hidden input of the code field: does all the editing, paints nothing, keeps its caret at
// the end of the code.
class HiddenInput final : public QLineEdit {
public:
    explicit HiddenInput(QWidget* parent) : QLineEdit(parent) {
        setFrame(false);
        setLayoutDirection(Qt::LeftToRight);
        setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
        dropQtCaretBlink(this);
        setContextMenuPolicy(Qt::DefaultContextMenu);
        // Moves a caret that strayed back to the end, so digits are added and removed there and
        // cell i goes on showing character i. The call re-enters this handler once and stops, as
        // the position then equals the length.
        connect(this, &QLineEdit::cursorPositionChanged, this, [this](int, int now) {
            if (now != text().size()) setCursorPosition(int(text().size()));
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {}
    // Does not call QLineEdit, so a press cannot place the caret inside the code; the empty move
    // and double-click handlers keep the mouse from selecting.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) setFocus(Qt::MouseFocusReason);
        setCursorPosition(int(text().size()));
    }
    void mouseMoveEvent(QMouseEvent*) override {}
    void mouseDoubleClickEvent(QMouseEvent*) override {}
    void contextMenuEvent(QContextMenuEvent* event) override {
        openEditMenu(this, event->pos());
        event->accept();
    }
};
}  // namespace

struct OtpField::Cell {
    Cell(QObject* owner, const std::function<void()>& repaint)
        : activeShown(cellSt.cellDuration, curves::easeOutBack(), 0.0, owner, repaint),
          filledShown(cellSt.cellDuration, curves::easeOutBack(), 0.0, owner, repaint),
          scale(cellSt.cellDuration, curves::easeOutBack(), 1.0, owner, repaint),
          contentSwap(cellSt.swapDuration) {
        contentSwap.setValue(1.0);
        QObject::connect(&contentSwap, &Animation::valueChanged, owner, repaint);
    }
    Tween activeShown;  // 0 .. 1
    Tween filledShown;  // 0 .. 1
    Tween scale;
    Animation contentSwap;  // 0 old content .. 1 new content
    QString shown;          // the digit, "|" for the caret, or empty
    QString previous;
};

OtpField::OtpField(Options options, QWidget* parent) : QWidget(parent), _options(std::move(options)) {
    // At least one cell, since activeCell() and the sizes count on a last cell.
    _options.length = std::max(1, _options.length);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::IBeamCursor);
    const std::function<void()> repaint = [this] { update(); };
    for (int i = 0; i < _options.length; ++i) _cells.push_back(std::make_unique<Cell>(this, repaint));
    // A step changes only the waiting cell's bar: the rest is a kept picture once settled, and
    // a larger repaint costs a render of the glass under the whole field.
    _caretBlink.setOnStep([this] {
        for (int i = 0; i < _options.length; ++i) {
            const Cell& cell = *_cells[std::size_t(i)];
            if (cell.shown != QStringLiteral("|")) continue;
            const QRectF r = _cellRect(i);
            const double s = cell.scale.value();
            const QRectF bar = caretBarRect(r);
            // Repeats the painter's scaling about the cell's centre: a bar 2 by 24 in a cell
            // scaled by 1.1 becomes 2.2 by 26.4 around the same point.
            const QRectF scaled(r.center() + (bar.topLeft() - r.center()) * s, bar.size() * s);
            // Through the hidden input, which covers the field: an update of the field itself
            // would grow by the effect's outset.
            _input->update(scaled.toAlignedRect().adjusted(-1, -1, 1, 1).translated(-_input->pos()));
        }
    });

    _input = new HiddenInput(this);
    // The limit is given to the digit formatter and not to the validator. Surplus digits are cut
    // from the end, so in a five-digit code "12345" plus a typed 6 comes out as "12345" again.
    _input->setValidator(
        new detail::FormatValidator(_input, {latinDigitsFormatter(_options.length)}, std::nullopt));
    _input->installEventFilter(this);
    connect(_input, &QLineEdit::textChanged, this, &OtpField::_onTextChanged);
    followPalette(this);
    // Cells grow and glow past the field's edges, so they are painted by the effect.
    auto* effect = new OutsetEffect(this);
    effect->setOutset(cellsOutset);
    effect->setBehind([this](QPainter& painter, const QRectF&) { _paintCells(painter); });
    setGraphicsEffect(effect);
    _sync();
}

OtpField::~OtpField() = default;

QString OtpField::code() const { return _input->text(); }
QLineEdit* OtpField::input() const { return _input; }

void OtpField::clear() {
    _input->setText(QString());
    _input->setCursorPosition(0);
}

int OtpField::activeCell() const {
    if (!_input->hasFocus()) return -1;
    // With every cell filled the last one stays active: five digits of five give min(5, 4) = 4.
    return std::min(int(_input->text().size()), _options.length - 1);
}

QSize OtpField::sizeHint() const {
    return QSize(int(_options.length * cellSt.width + (_options.length - 1) * cellSt.gap), int(cellSt.height));
}

void OtpField::_onTextChanged(const QString& text) {
    // Only a real change of the code counts: an edit the formatter undid (a letter, a sixth
    // digit) leaves the code as it was and reports nothing.
    if (text == _reported) return;
    // Recorded before the callbacks, which may change the code and come back here; the nested call
    // then compares with the right text. The callbacks may also destroy the field, hence the
    // copies and the two checks of the guarded pointer.
    _reported = text;
    QPointer<OtpField> self(this);
    if (_options.onChanged) {
        auto onChanged = _options.onChanged;
        onChanged(text);
    }
    if (!self) return;
    if (text.size() == _options.length && _options.onCompleted) {
        auto onCompleted = _options.onCompleted;
        onCompleted(text);
    }
    if (!self) return;
    _sync();
}

// Sets targets from text and focus and lets the tweens do the moving. For the focused code "12" of
// five, cells 0 and 1 are filled and cell 2 is active, takes the active scale and holds the caret;
// a full code leaves the last cell active but at normal size and without a caret.
void OtpField::_sync() {
    const QString text = _input->text();
    const int n = int(text.size());
    const int active = activeCell();
    bool caretShown = false;
    for (int i = 0; i < _options.length; ++i) {
        Cell& cell = *_cells[std::size_t(i)];
        const bool filled = i < n;
        const bool isActive = i == active;
        cell.activeShown.setTarget(isActive ? 1.0 : 0.0);
        cell.filledShown.setTarget(filled ? 1.0 : 0.0);
        cell.scale.setTarget(isActive && !filled ? cellSt.activeScale : 1.0);
        const QString content = filled ? toPersianDigits(text.mid(i, 1)) : isActive ? QStringLiteral("|") : QString();
        // Swaps on changed content only; otherwise each call would replay the fade in every cell.
        if (content != cell.shown) {
            cell.previous = cell.shown;
            cell.shown = content;
            cell.contentSwap.restart();
        }
        caretShown = caretShown || (isActive && !filled);
    }
    _caretBlink.setWanted(caretShown);
    update();
}

QRectF OtpField::_cellRect(int index) const {
    // Spare width is dealt out between the cells: five cells of 48 in 300 leave 60, a gap of 15
    // and left edges at 0, 63, 126, 189 and 252. A field too narrow gets no gap, and a single cell
    // is centred since there is nothing to divide by.
    const double free = std::max(0.0, width() - _options.length * cellSt.width);
    const double gap = _options.length > 1 ? free / (_options.length - 1) : 0;
    // Always left to right: the first digit in the left cell.
    const double left = _options.length > 1 ? index * (cellSt.width + gap) : (width() - cellSt.width) / 2;
    return QRectF(left, (height() - cellSt.height) / 2, cellSt.width, cellSt.height);
}

void OtpField::_paintCells(QPainter& painter) {
    const LumvanePalette& palette = paletteOf(this);
    // Settled (no cell growing, filling or swapping its content), the cells are the same picture
    // on every repaint the glass under them asks for; only the caret's bar is painted over it.
    bool settled = true;
    QByteArray key("otpCells;");
    for (const auto& cell : _cells) {
        settled = settled && !cell->activeShown.isRunning() && !cell->filledShown.isRunning() && !cell->scale.isRunning() &&
                  cell->contentSwap.value() >= 1.0;
        // The resting values tell an active, filled or scaled cell from a plain one. The caret's
        // blink is left out: with it in the key, each step would make a new picture.
        key << cell->activeShown.value() << cell->filledShown.value() << cell->scale.value();
        key += cell->shown.toUtf8();
        key += ';';
    }
    if (settled) {
        key << palette.*cellSt.accent << palette.*cellSt.fill << palette.*cellSt.fillFilled << palette.*cellSt.border
            << palette.*cellSt.digit << double(width()) << double(height());
        const QRectF reach = QRectF(rect()).marginsAdded(cellsOutset);
        drawCached(painter, reach.topLeft(), reach.size(), key, [&](QPainter& p) {
            // The field's origin lies inside the picture by the outset of 24 on each side, so
            // painting in field coordinates needs this shift.
            p.translate(-reach.topLeft());
            _paintCellsAsTheyStand(p, false);
        });
        _paintSettledCarets(painter);
        return;
    }
    _paintCellsAsTheyStand(painter, true);
}

void OtpField::_paintSettledCarets(QPainter& painter) {
    const QColor accent = paletteOf(this).*cellSt.accent;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < _options.length; ++i) {
        const Cell& cell = *_cells[std::size_t(i)];
        if (cell.shown != QStringLiteral("|")) continue;
        const QRectF r = _cellRect(i);
        const double s = cell.scale.value();
        painter.save();
        painter.translate(r.center());
        painter.scale(s, s);
        painter.translate(-r.center());
        paintCaretBar(painter, r, accent, _caretBlink.value());
        painter.restore();
    }
    painter.restore();
}

void OtpField::_paintCellsAsTheyStand(QPainter& painter, bool carets) {
    const LumvanePalette& palette = paletteOf(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Glows go down in a pass of their own; drawn with the cells, one cell's glow would lie over
    // the body of its left neighbour.
    for (int i = 0; i < _options.length; ++i) {
        const Cell& cell = *_cells[std::size_t(i)];
        // Clamped because the curve overshoots, which would push the glow's alpha past its set
        // value.
        const double a = std::clamp(cell.activeShown.value(), 0.0, 1.0);
        if (a <= 0.001) continue;
        const QRectF r = _cellRect(i);
        const double s = cell.scale.value();
        const QPointF c = r.center();
        const QRectF scaled(c.x() - r.width() * s / 2, c.y() - r.height() * s / 2, r.width() * s, r.height() * s);
        paintBoxShadow(painter, scaled, cellSt.radius * s,
                       {withAlpha(palette.*cellSt.accent, cellSt.glowAlpha * a), QPointF(), cellSt.glowBlur, cellSt.glowSpread});
    }
    const TextStyle digitStyle = appTextStyle(cellSt.digitSize, {.color = palette.*cellSt.digit, .height = 1.1, .weight = 800});
    for (int i = 0; i < _options.length; ++i) {
        const Cell& cell = *_cells[std::size_t(i)];
        const QRectF r = _cellRect(i);
        const double a = cell.activeShown.value();
        const double f = cell.filledShown.value();
        const double s = cell.scale.value();
        painter.save();
        painter.translate(r.center());
        painter.scale(s, s);
        painter.translate(-r.center());
        const double borderWidth = cellSt.borderWidth + (cellSt.borderActiveWidth - cellSt.borderWidth) * a;
        QPainterPath shape;
        shape.addRoundedRect(r.adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2),
                             cellSt.radius, cellSt.radius);
        painter.fillPath(shape, lerpColor(palette.*cellSt.fill, palette.*cellSt.fillFilled, f));
        const QColor accent = palette.*cellSt.accent;
        const QColor idle = lerpColor(palette.*cellSt.border, withAlpha(accent, cellSt.filledBorderAlpha), f);
        // Here the overshoot is kept, so the border swings past its width on the way in and out;
        // the floor prevents a zero pen width, which Qt draws as a one-pixel hairline.
        painter.setPen(QPen(lerpColor(idle, accent, a), std::max(0.5, borderWidth)));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);

        const double t = cell.contentSwap.value();
        const auto paintContent = [&](const QString& content, double amount) {
            if (content.isEmpty() || amount <= 0.0) return;
            // Old and new content cross-fade: at t = 0.25 the old has an amount of 0.75 and the
            // new 0.25. The amount sets the opacity and, through the curve, the size.
            const double grow = std::max(0.0, curves::easeOutBack().valueForProgress(amount));
            painter.save();
            painter.setOpacity(painter.opacity() * std::clamp(amount, 0.0, 1.0));
            painter.translate(r.center());
            painter.scale(grow, grow);
            painter.translate(-r.center());
            if (content == QStringLiteral("|")) {
                if (carets) paintCaretBar(painter, r, accent, _caretBlink.value());
            } else {
                paintText(painter, r, content, digitStyle, {.alignment = Qt::AlignCenter});
            }
            painter.restore();
        };
        paintContent(cell.previous, 1.0 - t);
        paintContent(cell.shown, t);
        painter.restore();
    }
}

void OtpField::paintEvent(QPaintEvent*) {}

// The input covers the whole field, so it receives the clicks, and the blink can repaint through
// it anywhere among the cells.
void OtpField::resizeEvent(QResizeEvent*) { _input->setGeometry(rect()); }

void OtpField::showEvent(QShowEvent*) {
    if (_options.autofocus && !_autofocusDone) {
        _autofocusDone = true;
        _input->setFocus(Qt::OtherFocusReason);
    }
    _sync();
}

void OtpField::mousePressEvent(QMouseEvent*) { _input->setFocus(Qt::MouseFocusReason); }

bool OtpField::eventFilter(QObject* watched, QEvent* event) {
    // Focus decides whether there is an active cell, so both changes have to reach _sync().
    if (watched == _input && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) _sync();
    return QWidget::eventFilter(watched, event);
}

}  // namespace vell
