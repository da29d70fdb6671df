#include "ui/fields.h"

#include "ui/animation.h"
#include "ui/icons.h"
#include "ui/outset_effect.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/shadows.h"
#include "ui/text_style.h"
#include "ui/tween.h"

#include "core/palette.h"
#include "core/text.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleHints>
#include <QTimer>
#include <QValidator>

#include <algorithm>
#include <cmath>

namespace vell {

using std::chrono::milliseconds;

// ---------------------------------------------------------------------------------------------
// Formatting

EditValue latinDigitsFormat(const EditValue& value, int maxLength) {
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
    EditValue value = newValue;
    for (const InputFormatter& format : formatters) {
        if (format) value = format(oldValue, value);
    }
    if (maxLength && *maxLength >= 0 && value.text.size() > *maxLength) {
        // Typing into a full field changes nothing rather than pushing text off its end.
        if (oldValue.text.size() >= *maxLength) return oldValue;
        value.text.truncate(*maxLength);
        value.caret = std::min(value.caret, *maxLength);
    }
    value.caret = std::clamp(value.caret, 0, int(value.text.size()));
    return value;
}

namespace detail {

namespace {

// Runs every edit of a line edit through the formatters. QLineEdit applies a validator's
// rewritten text and caret as the result of the edit, in one change.
class FormatValidator final : public QValidator {
public:
    FormatValidator(QLineEdit* edit, std::vector<InputFormatter> formatters, std::optional<int> maxLength)
        : QValidator(edit), _formatters(std::move(formatters)), _maxLength(maxLength) {
        _last = {edit->text(), edit->cursorPosition()};
        connect(edit, &QLineEdit::textChanged, this, [this, edit](const QString& text) {
            _last = {text, edit->cursorPosition()};
        });
    }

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

// Our own caret replaces Qt's (which can only be drawn in the text colour), and obscured text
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
    explicit FieldInput(QWidget* parent) : QLineEdit(parent) {
        auto* style = new InputStyle;
        style->setParent(this);
        setStyle(style);
        setFrame(false);
        setLayoutDirection(Qt::LeftToRight);
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setAttribute(Qt::WA_MacShowFocusRect, false);
        setAutoFillBackground(false);
        setFont(appTextStyle(15, {.height = 1.2, .weight = 500}).font());
        setTextMargins(14, 0, 14, 0);
        _blink.setInterval(std::max(100, QGuiApplication::styleHints()->cursorFlashTime() / 2));
        connect(&_blink, &QTimer::timeout, this, [this] {
            _caretOn = !_caretOn;
            update();
        });
        auto restartBlink = [this] {
            _caretOn = true;
            if (hasFocus()) _blink.start();
            update();
        };
        connect(this, &QLineEdit::cursorPositionChanged, this, restartBlink);
        connect(this, &QLineEdit::textChanged, this, restartBlink);
    }

    void setHint(std::optional<QString> hint) { _hint = std::move(hint); }

    void applyPalette(const LumvanePalette& palette) {
        QPalette pal = this->palette();
        pal.setColor(QPalette::Text, palette.text);
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Window, Qt::transparent);
        pal.setColor(QPalette::Highlight, withAlpha(palette.accent, 0.35));
        pal.setColor(QPalette::HighlightedText, palette.text);
        setPalette(pal);
        _accent = palette.accent;
        _hintColor = withAlpha(palette.textMuted, 0.65);
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QLineEdit::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect area = rect().adjusted(14, 0, -14, 0);
        if (text().isEmpty() && _hint && !_hint->isEmpty()) {
            paintText(painter, area, *_hint, appTextStyle(14, {.color = _hintColor, .height = 1.2, .weight = 400}),
                      {.alignment = Qt::AlignLeft | Qt::AlignVCenter, .elide = true, .direction = Qt::LeftToRight});
        }
        if (hasFocus() && _caretOn) {
            const QRect caret = cursorRect();
            const double h = std::min<double>(caret.height(), 15 * 1.35);
            const QRectF bar(caret.center().x() - 0.9 + 0.5, rect().center().y() - h / 2 + 0.5, 1.8, h);
            painter.fillRect(bar, _accent);
        }
    }
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        _caretOn = true;
        _blink.start();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        _blink.stop();
        update();
    }

private:
    std::optional<QString> _hint;
    QColor _accent = Qt::blue;
    QColor _hintColor = Qt::gray;
    QTimer _blink;
    bool _caretOn = true;
};

// The rounded box of an AppField: fill, border and glow follow focus and hover; holds the icon.
class FieldBox final : public QWidget {
public:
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
class RevealButton final : public QWidget {
public:
    RevealButton(AppField* field, QWidget* parent) : QWidget(parent), _field(field) {
        setFixedSize(40, 40);
        setCursor(Qt::PointingHandCursor);
        _pop = std::make_unique<Animation>(milliseconds(180));
        _pop->setValue(1.0);
        connect(_pop.get(), &Animation::valueChanged, this, [this] { update(); });
        _hover = std::make_unique<Tween>(milliseconds(150), QEasingCurve(QEasingCurve::Linear), 0.0, this,
                                         [this] { update(); });
        sync();
    }

    void sync() {
        const bool revealed = _field->isRevealed();
        setToolTip(revealed ? QStringLiteral("مخفی کردن رمز") : QStringLiteral("نمایش رمز"));
        if (revealed != _shownRevealed) {
            _shownRevealed = revealed;
            _pop->restart();
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const LumvanePalette& palette = paletteOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF c = QRectF(rect()).center();
        const double h = _hover->value();
        if (h > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(palette.text, 0.06 * h));
            painter.drawEllipse(c, 20, 20);
        }
        const double s = std::max(0.0, curves::easeOutBack().valueForProgress(_pop->value()));
        painter.translate(c);
        painter.scale(s, s);
        painter.translate(-c);
        paintIcon(painter, rect(), _shownRevealed ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
                  palette.textMuted, 20);
    }
    void enterEvent(QEnterEvent*) override { _hover->setTarget(1.0); }
    void leaveEvent(QEvent*) override {
        _hover->setTarget(0.0);
        _pressing = false;
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) _pressing = true;
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const bool tapped = _pressing && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        _pressing = false;
        if (tapped) _field->setRevealed(!_field->isRevealed());
    }

private:
    AppField* _field;
    std::unique_ptr<Animation> _pop;
    std::unique_ptr<Tween> _hover;
    bool _shownRevealed = false;
    bool _pressing = false;
};

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// AppField

namespace {
constexpr double fieldLabelSize = 12.5;
constexpr double fieldLabelGap = 7;
constexpr double fieldBoxHeight = 52;
constexpr double fieldRadius = 16;
constexpr double fieldIconSize = 20;
constexpr double fieldIconInset = 14;
constexpr double fieldRevealInset = 6;

double fieldLabelHeight() { return std::ceil(fieldLabelSize * 1.55); }

// QTextLayout takes AlignLeading as plain left, so the start edge is named absolutely.
Qt::Alignment startAlignment(Qt::LayoutDirection direction) {
    return direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
}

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

AppField::AppField(AppFieldOptions options, QWidget* parent) : QWidget(parent), _options(std::move(options)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto repaintAll = [this] {
        update();
        if (_box) _box->update();
    };
    _labelFocus = std::make_unique<Tween>(milliseconds(180), QEasingCurve(QEasingCurve::Linear), 0.0, this, repaintAll);
    _boxFocus = std::make_unique<Tween>(milliseconds(200), curves::easeOutCubic(), 0.0, this, repaintAll);
    _hover = std::make_unique<Tween>(milliseconds(200), curves::easeOutCubic(), 0.0, this, repaintAll);

    _box = new detail::FieldBox(this);
    _input = new detail::FieldInput(_box);
    _input->setHint(_options.hint);
    _input->setInputMethodHints(hintsFor(_options.keyboardType));
    if (!_options.inputFormatters.empty() || _options.maxLength) {
        _input->setValidator(new detail::FormatValidator(_input, _options.inputFormatters, _options.maxLength));
    }
    if (_options.obscure) {
        _input->setEchoMode(QLineEdit::Password);
        _reveal = new detail::RevealButton(this, _box);
    }
    _input->installEventFilter(this);
    // An edit the formatters undid leaves the text as it was and is no change.
    connect(_input, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text == _reported) return;
        _reported = text;
        Q_EMIT textChanged(text);
    });
    connect(_input, &QLineEdit::returnPressed, this, [this] {
        QPointer<AppField> self(this);
        if (_options.onSubmitted) {
            auto submit = _options.onSubmitted;
            submit(_input->text());
        }
        if (self && _options.textInputAction == TextInputAction::next) focusNextChild();
    });
    followPalette(this, [this] { _applyPalette(); });
    // The focus glow spreads beyond the box.
    auto* effect = new OutsetEffect(this);
    effect->setOutset(QMarginsF(24, 4, 24, 24));
    effect->setBehind([this](QPainter& painter, const QRectF&) { _paintOutside(painter); });
    setGraphicsEffect(effect);
    _layoutBox();
}

AppField::~AppField() = default;

QString AppField::text() const { return _input->text(); }
void AppField::setText(const QString& text) { _input->setText(text); }
QLineEdit* AppField::input() const { return _input; }
QWidget* AppField::revealButton() const { return _reveal; }
bool AppField::isFocused() const { return _input->hasFocus(); }

void AppField::setRevealed(bool revealed) {
    if (!_options.obscure || revealed == _revealed) return;
    _revealed = revealed;
    _input->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    if (_reveal) _reveal->sync();
}

QSize AppField::sizeHint() const { return QSize(320, int(fieldLabelHeight() + fieldLabelGap + fieldBoxHeight)); }
QSize AppField::minimumSizeHint() const { return QSize(160, sizeHint().height()); }

void AppField::_applyPalette() {
    _input->applyPalette(paletteOf(this));
    update();
    _box->update();
}

void AppField::_setHovered(bool hovered) {
    _hovered = hovered;
    _hover->setTarget(hovered ? 1.0 : 0.0);
}

void AppField::_onFocusChanged() {
    const double target = isFocused() ? 1.0 : 0.0;
    _labelFocus->setTarget(target);
    _boxFocus->setTarget(target);
    update();
    _box->update();
}

bool AppField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _input && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        _onFocusChanged();
    }
    return QWidget::eventFilter(watched, event);
}

void AppField::resizeEvent(QResizeEvent*) { _layoutBox(); }

void AppField::showEvent(QShowEvent*) {
    _applyPalette();
    if (_options.autofocus && !_autofocusDone) {
        _autofocusDone = true;
        _input->setFocus(Qt::OtherFocusReason);
    }
}

void AppField::_layoutBox() {
    const int top = int(fieldLabelHeight() + fieldLabelGap);
    _box->setGeometry(0, top, width(), int(fieldBoxHeight));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int startReserve = int(fieldIconInset + fieldIconSize);  // the icon, at the start edge
    const int endReserve = _reveal ? int(fieldRevealInset + _reveal->width()) : 0;
    const int left = rtl ? endReserve : startReserve;
    const int right = rtl ? startReserve : endReserve;
    _input->setGeometry(left, 0, std::max(0, width() - left - right), int(fieldBoxHeight));
    if (_reveal) {
        const int x = rtl ? int(fieldRevealInset) : width() - int(fieldRevealInset) - _reveal->width();
        _reveal->move(x, (int(fieldBoxHeight) - _reveal->height()) / 2);
    }
}

void AppField::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor labelColor = lerpColor(palette.textMuted, palette.accent, _labelFocus->value());
    paintText(painter, QRectF(0, 0, width(), fieldLabelHeight()), _options.label,
              appTextStyle(fieldLabelSize, {.color = labelColor, .weight = 600}),
              {.alignment = startAlignment(layoutDirection()) | Qt::AlignVCenter, .elide = true});
}

void AppField::_paintOutside(QPainter& painter) {
    const double focus = std::clamp(_boxFocus->value(), 0.0, 1.0);
    if (focus <= 0.0) return;
    const LumvanePalette& palette = paletteOf(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBoxShadow(painter, QRectF(_box->geometry()), fieldRadius, {withAlpha(palette.accent, 0.22 * focus), QPointF(), 22, -2});
}

void AppField::_paintBox(QWidget* box) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter painter(box);
    painter.setRenderHint(QPainter::Antialiasing);
    const double focus = std::clamp(_boxFocus->value(), 0.0, 1.0);
    const double hover = std::clamp(_hover->value(), 0.0, 1.0);
    const double borderWidth = 1.0 + 0.6 * focus;
    const QRectF body = QRectF(box->rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
    QPainterPath shape;
    shape.addRoundedRect(body, fieldRadius, fieldRadius);
    painter.fillPath(shape, lerpColor(palette.panel, palette.panelStrong, focus));
    const QColor idle = lerpColor(palette.border, withAlpha(palette.accent, 0.35), hover);
    painter.setPen(QPen(lerpColor(idle, palette.accent, focus), borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    // The icon at the start edge; the colour change stands for the cross-fade of the two tints.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double x = rtl ? box->width() - fieldIconInset - fieldIconSize : fieldIconInset;
    paintIcon(painter, QRectF(x, 0, fieldIconSize, box->height()), _options.icon,
              lerpColor(palette.textMuted, palette.accent, focus), fieldIconSize);
}

// ---------------------------------------------------------------------------------------------
// OtpField

namespace {
constexpr double cellWidth = 54;
constexpr double cellHeight = 62;
constexpr double cellRadius = 16;
constexpr double cellGap = 12;

// The hidden input of the code field: does all the editing, paints nothing, keeps its caret at
// the end of the code.
class HiddenInput final : public QLineEdit {
public:
    explicit HiddenInput(QWidget* parent) : QLineEdit(parent) {
        setFrame(false);
        setLayoutDirection(Qt::LeftToRight);
        setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
        setContextMenuPolicy(Qt::DefaultContextMenu);
        connect(this, &QLineEdit::cursorPositionChanged, this, [this](int, int now) {
            if (now != text().size()) setCursorPosition(int(text().size()));
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {}
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) setFocus(Qt::MouseFocusReason);
        setCursorPosition(int(text().size()));
    }
    void mouseMoveEvent(QMouseEvent*) override {}
    void mouseDoubleClickEvent(QMouseEvent*) override {}
};
}  // namespace

struct OtpField::Cell {
    std::unique_ptr<Tween> active;  // 0 .. 1
    std::unique_ptr<Tween> filled;  // 0 .. 1
    std::unique_ptr<Tween> scale;
    std::unique_ptr<Animation> swap;  // content change, 0 old .. 1 new
    QString shown;                    // the digit, "|" for the caret, or empty
    QString previous;
};

OtpField::OtpField(Options options, QWidget* parent) : QWidget(parent), _options(std::move(options)) {
    _options.length = std::max(1, _options.length);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::IBeamCursor);
    auto repaint = [this] { update(); };
    for (int i = 0; i < _options.length; ++i) {
        auto cell = std::make_unique<Cell>();
        cell->active = std::make_unique<Tween>(milliseconds(220), curves::easeOutBack(), 0.0, this, repaint);
        cell->filled = std::make_unique<Tween>(milliseconds(220), curves::easeOutBack(), 0.0, this, repaint);
        cell->scale = std::make_unique<Tween>(milliseconds(220), curves::easeOutBack(), 1.0, this, repaint);
        cell->swap = std::make_unique<Animation>(milliseconds(200));
        cell->swap->setValue(1.0);
        connect(cell->swap.get(), &Animation::valueChanged, this, repaint);
        _cells.push_back(std::move(cell));
    }
    _caret = std::make_unique<Animation>(milliseconds(800));
    connect(_caret.get(), &Animation::valueChanged, this, repaint);

    _input = new HiddenInput(this);
    _input->setValidator(
        new detail::FormatValidator(_input, {latinDigitsFormatter(_options.length)}, std::nullopt));
    _input->installEventFilter(this);
    connect(_input, &QLineEdit::textChanged, this, &OtpField::_onTextChanged);
    followPalette(this);
    // Cells grow and glow past the field's edges, so they are painted by the effect.
    auto* effect = new OutsetEffect(this);
    effect->setOutset(QMarginsF(24, 24, 24, 24));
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
    return std::min(int(_input->text().size()), _options.length - 1);
}

QSize OtpField::sizeHint() const {
    return QSize(int(_options.length * cellWidth + (_options.length - 1) * cellGap), int(cellHeight));
}

void OtpField::_onTextChanged(const QString& text) {
    // Only a real change of the code counts: an edit the formatter undid (a letter, a sixth
    // digit) leaves the code as it was and reports nothing.
    if (text == _reported) return;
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

void OtpField::_sync() {
    const QString text = _input->text();
    const int n = int(text.size());
    const int active = activeCell();
    bool caretShown = false;
    for (int i = 0; i < _options.length; ++i) {
        Cell& cell = *_cells[std::size_t(i)];
        const bool filled = i < n;
        const bool isActive = i == active;
        cell.active->setTarget(isActive ? 1.0 : 0.0);
        cell.filled->setTarget(filled ? 1.0 : 0.0);
        cell.scale->setTarget(isActive && !filled ? 1.06 : 1.0);
        const QString content = filled ? toPersianDigits(text.mid(i, 1)) : isActive ? QStringLiteral("|") : QString();
        if (content != cell.shown) {
            cell.previous = cell.shown;
            cell.shown = content;
            cell.swap->restart();
        }
        caretShown = caretShown || (isActive && !filled);
    }
    if (caretShown && !_caret->isRepeating()) _caret->repeat(true);
    if (!caretShown && _caret->isRepeating()) _caret->stop();
    update();
}

QRectF OtpField::_cellRect(int index) const {
    const double free = std::max(0.0, width() - _options.length * cellWidth);
    const double gap = _options.length > 1 ? free / (_options.length - 1) : 0;
    // Always left to right: the first digit in the left cell.
    const double left = _options.length > 1 ? index * (cellWidth + gap) : (width() - cellWidth) / 2;
    return QRectF(left, (height() - cellHeight) / 2, cellWidth, cellHeight);
}

void OtpField::_paintCells(QPainter& painter) {
    const LumvanePalette& palette = paletteOf(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < _options.length; ++i) {
        const Cell& cell = *_cells[std::size_t(i)];
        const double a = std::clamp(cell.active->value(), 0.0, 1.0);
        if (a <= 0.001) continue;
        const QRectF r = _cellRect(i);
        const double s = cell.scale->value();
        const QPointF c = r.center();
        const QRectF scaled(c.x() - r.width() * s / 2, c.y() - r.height() * s / 2, r.width() * s, r.height() * s);
        paintBoxShadow(painter, scaled, cellRadius * s, {withAlpha(palette.accent, 0.28 * a), QPointF(), 20, -2});
    }
    const TextStyle digitStyle = appTextStyle(26, {.color = palette.text, .height = 1.1, .weight = 800});
    for (int i = 0; i < _options.length; ++i) {
        const Cell& cell = *_cells[std::size_t(i)];
        const QRectF r = _cellRect(i);
        const double a = cell.active->value();
        const double f = cell.filled->value();
        const double s = cell.scale->value();
        painter.save();
        painter.translate(r.center());
        painter.scale(s, s);
        painter.translate(-r.center());
        const double borderWidth = 1.2 + 0.6 * a;
        QPainterPath shape;
        shape.addRoundedRect(r.adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2),
                             cellRadius, cellRadius);
        painter.fillPath(shape, lerpColor(palette.panel, palette.panelStrong, f));
        const QColor idle = lerpColor(palette.border, withAlpha(palette.accent, 0.5), f);
        painter.setPen(QPen(lerpColor(idle, palette.accent, a), std::max(0.5, borderWidth)));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);

        const double t = cell.swap->value();
        const auto paintContent = [&](const QString& content, double amount) {
            if (content.isEmpty() || amount <= 0.0) return;
            const double grow = std::max(0.0, curves::easeOutBack().valueForProgress(amount));
            painter.save();
            painter.setOpacity(painter.opacity() * std::clamp(amount, 0.0, 1.0));
            painter.translate(r.center());
            painter.scale(grow, grow);
            painter.translate(-r.center());
            if (content == QStringLiteral("|")) {
                const double blink = _caret->value();
                painter.setOpacity(painter.opacity() * blink);
                QPainterPath bar;
                bar.addRoundedRect(QRectF(r.center().x() - 1, r.center().y() - 13, 2, 26), 2, 2);
                painter.fillPath(bar, palette.accent);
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
    if (watched == _input && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) _sync();
    return QWidget::eventFilter(watched, event);
}

}  // namespace vell
