/*
 * Collects the name, kind, privacy and emoji of a room, new or existing, and hands them back as a
 * RoomEdit without saving anything itself. Chips and the private box only request a change;
 * _setKind and _setPrivate store the value and update the controls. The emoji has no member of its
 * own: the field's text is the value, and typing, the grid and the clear button all change that
 * text, after which _syncEmoji updates the grid and the clear button. _submit builds the edit and
 * closes the dialog, and showRoomEditorDialog unpacks it for the caller.
 */
#include "features/channel/room_editor_dialog.h"

#include "ui/chips.h"
#include "ui/column.h"
#include "ui/emoji_grid.h"
#include "ui/fields.h"
#include "ui/icons.h"
#include "ui/mirror.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/round_icon_button.h"
#include "ui/text_block.h"
#include "ui/toggles.h"

#include <QPainter>

namespace vell {

namespace {

const FieldStyle nameFieldStyle = derive(st::field, [](FieldStyle& s) {
    s.labelSize = 13;
    s.textSize = 14;
    s.hintSize = 13;
    s.hintAlpha = 1.0;
});

// Gives a new style per call from the sizes in `r`, which is read only during the call.
FieldStyle emojiFieldStyle(const RoomEditorStyle& r) {
    return derive(st::field, [&r](FieldStyle& s) {
        s.boxHeight = r.emojiBoxHeight;
        s.textSize = r.emojiTextSize;
        s.hintSize = r.emojiHintSize;
        s.hintAlpha = 1.0;
    });
}

// The button keeps a reference to its style: one that lives as long as the program.
const RoundIconButtonStyle clearButtonStyle = derive(st::roundIconButton, [](RoundIconButtonStyle& s) {
    s.text = &LumvanePalette::textMuted;
    s.restAlpha = 0;
    s.iconScale = st::roomEditor.clearIconSize / st::roomEditor.clearSize;
});

// The private box's lock: closed and amber while private, open and muted otherwise.
class LockMark final : public QWidget {
public:
    explicit LockMark(const RoomEditorStyle& style) : _st(style) {
        setFixedSize(int(_st.lockSize), int(_st.lockSize));
        // Clicks on the lock fall through to the box beneath, so they toggle it like clicks
        // elsewhere on it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        followPalette(this);
    }
    void setOn(bool on) {
        _on = on;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintIcon(p, QRectF(rect()), _on ? QStringLiteral("lock") : QStringLiteral("lock_open"),
                  _on ? _st.amber : paletteOf(this).textMuted, _st.lockSize);
    }

private:
    // Held by reference: the style must outlive the widget.
    const RoomEditorStyle& _st;
    bool _on = false;
};

}  // namespace

// Built once, at the first call, and shared by reference afterwards. The order of the table is the
// order of the returned list.
const QStringList& roomEmojis() {
    static const QStringList emojis = [] {
        // Code points as stored; U+FE0F asks for the emoji presentation.
        const char32_t table[][2] = {
            {0x1F3AE, 0}, {0x1F579, 0xFE0F}, {0x1F3A7, 0}, {0x1F3A4, 0}, {0x1F4AC, 0}, {0x1F4E2, 0}, {0x1F525, 0}, {0x2694, 0xFE0F},
            {0x1F6E1, 0xFE0F}, {0x1F3C6, 0}, {0x1F451, 0}, {0x1F3AF, 0}, {0x1F680, 0}, {0x26A1, 0}, {0x1F319, 0}, {0x2600, 0xFE0F},
            {0x1F355, 0}, {0x2615, 0}, {0x1F3B5, 0}, {0x1F4DA, 0}, {0x1F4BB, 0}, {0x1F9E0, 0}, {0x1F60E, 0}, {0x1F91D, 0},
            {0x1F47E, 0}, {0x1F409, 0}, {0x1F98A, 0}, {0x1F43A, 0}, {0x1F3C1, 0}, {0x1F3CE, 0xFE0F}, {0x26BD, 0}, {0x1F3C0, 0},
            {0x1F3B2, 0}, {0x265F, 0xFE0F}, {0x1F9E9, 0}, {0x1F3AC, 0}, {0x1F4F7, 0}, {0x1F3A8, 0}, {0x1F6E0, 0xFE0F}, {0x1F4A1, 0},
            {0x1F512, 0}, {0x2B50, 0}, {0x2764, 0xFE0F}, {0x1F49C, 0}, {0x1F308, 0}, {0x1F30A, 0}, {0x1F340, 0}, {0x1F9CA, 0},
        };
        QStringList list;
        for (const auto& entry : table) {
            const char32_t points[2] = {entry[0], entry[1]};
            // A zero second entry means a single code point. {0x1F3AE, 0} is converted with length
            // 1 and {0x1F579, 0xFE0F} with length 2; a fixed length of 2 would append a null
            // character to the first kind, and the emoji would no longer equal the same one typed
            // by hand.
            list << QString::fromUcs4(points, entry[1] ? 2 : 1);
        }
        return list;
    }();
    return emojis;
}

QString roomKindExplanation(RoomKind kind) {
    switch (kind) {
    case RoomKind::voice:
        return QStringLiteral("فقط تماس صوتی؛ پیام متنی ندارد.");
    case RoomKind::text:
        return QStringLiteral("فقط چت؛ کسی نمی‌تواند وارد تماس صوتی شود.");
    case RoomKind::both:
        // Leaves the switch for the return below, which also serves a value outside the enum. With
        // no default label, compilers can warn when a new kind is not handled.
        break;
    }
    return QStringLiteral("هم تماس صوتی دارد هم چت متنی.");
}

// ---- The private box --------------------------------------------------------------------------

PrivateRoomBox::PrivateRoomBox(QWidget* parent, const RoomEditorStyle& style) : AbstractButton(parent), _st(style) {
    auto* title = new TextBlock(QStringLiteral("روم خصوصی"), _st.privateTitle);
    auto* subtitle = new TextBlock(
        QStringLiteral("فقط مالک و ادمین‌ها می‌بینندش. هر کسی را فقط خودشان می‌توانند داخلش ببرند؛ بقیه اصلاً روم را در فهرست نمی‌بینند."),
        _st.privateSubtitle);
    _switch = new Switch;
    // Neither the switch nor a click on the box changes _on. Both pass the wanted value to
    // _request, and the box follows only when its owner answers with setPrivate; without a
    // callback the request is dropped.
    _switch->setRequestCallback([this](bool wanted) {
        if (_request) _request(wanted);
    });
    _lock = new LockMark(_st);
    auto* texts = new QWidget;
    column(texts, {}, {title, subtitle});
    row(this, {.gap = int(_st.lockGap), .margins = _st.privatePadding},
        {Item{_lock, 0, Qt::AlignVCenter}, Item{texts, 1}, Item{_switch, 0, Qt::AlignVCenter}});
    setClickedCallback([this] {
        // A click carries no value, so it asks for the opposite of the current state.
        if (_request) _request(!_on);
    });
    followPalette(this);
}

void PrivateRoomBox::setRequestCallback(std::function<void(bool)> request) { _request = std::move(request); }

void PrivateRoomBox::setPrivate(bool on) {
    // Done before the equality test, so the switch is brought back in line even when the owner
    // keeps the old state.
    _switch->setChecked(on);
    if (_on == on) return;
    _on = on;
    // The cast holds because the constructor puts nothing but a LockMark into _lock, whose class
    // is local to this file.
    static_cast<LockMark*>(_lock)->setOn(on);
    update();
}

QColor PrivateRoomBox::fillColor() const {
    // Both states use the same alpha factor; only the base colour changes, from the theme's text
    // colour to amber.
    return _on ? scaleAlpha(_st.amber, _st.privateFillAlpha) : scaleAlpha(paletteOf(this).text, _st.privateFillAlpha);
}

QColor PrivateRoomBox::borderColor() const {
    return _on ? scaleAlpha(_st.amber, _st.privateBorderAlpha) : paletteOf(this).border;
}

// Must name the same icons as LockMark::paintEvent, which chooses its own from the same state.
QString PrivateRoomBox::lockIcon() const { return _on ? QStringLiteral("lock") : QStringLiteral("lock_open"); }

void PrivateRoomBox::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen of width 1 is centred on its path, so the half-pixel inset keeps the whole border
    // inside: in a box 100 wide the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(borderColor(), 1));
    p.setBrush(fillColor());
    p.drawRoundedRect(box, _st.privateRadius, _st.privateRadius);
    if (isFocusVisible()) paintFocusRing(p, box, _st.privateRadius, palette.accent);
}

// ---- The dialog -------------------------------------------------------------------------------

const QString RoomEditorDialog::newTitle = QStringLiteral("ساخت روم جدید");
const QString RoomEditorDialog::editTitle = QStringLiteral("ویرایش روم");

RoomEditorDialog::RoomEditorDialog(std::optional<ChannelRoom> room, QWidget* parent)
    : DialogFrame(room ? editTitle : newTitle, st::smallDialog, parent) {
    const RoomEditorStyle& rs = st::roomEditor;
    // Without a room the editor starts with both voice and text, not private.
    _kind = room ? room->kind : RoomKind::both;
    _isPrivate = room && room->isPrivate;

    _name = new AppField({.label = QStringLiteral("نام روم"),
                          .hint = QStringLiteral("مثلاً رنکد"),
                          .onSubmitted = [this](const QString&) { _submit(); },
                          .autofocus = true,
                          .textInputAction = TextInputAction::done,
                          .maxLength = maxNameLength,
                          .showCounter = true,
                          .style = nameFieldStyle});
    if (room) _name->setText(room->name);

    auto* chips = row({}, {.gap = int(rs.chipGap)});
    for (RoomKind kind : allRoomKinds) {
        auto* chip = new ChoiceChip(roomKindLabel(kind));
        chip->setIcon(roomKindIcon(kind));
        // The requested state is ignored: pressing the chip already chosen selects it again, so
        // the choice cannot be emptied.
        chip->setRequestCallback([this, kind](bool) { _setKind(kind); });
        _chips[kind] = chip;
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    _explanation = new TextBlock(roomKindExplanation(_kind), rs.explanation);

    _private = new PrivateRoomBox;
    _private->setRequestCallback([this](bool on) { _setPrivate(on); });

    _emoji = new AppField({.hint = QStringLiteral("هیچ"), .style = emojiFieldStyle(rs)});
    _emoji->setFixedWidth(int(rs.emojiFieldWidth));
    _emoji->input()->setAlignment(Qt::AlignCenter);
    // Set before textChanged is connected, so this change is not seen by _syncEmoji; the call at
    // the end of the constructor makes up for it.
    if (room && room->emoji) _emoji->setText(*room->emoji);
    connect(_emoji, &AppField::textChanged, this, [this] { _syncEmoji(); });
    _clear = new RoundIconButton({.icon = QStringLiteral("close"),
                                  .onTap = [this] { _emoji->setText(QString()); },
                                  .tooltip = QStringLiteral("برداشتن ایموجی"),
                                  .size = rs.clearSize},
                                 nullptr, clearButtonStyle);

    _grid = new EmojiGrid(roomEmojis());
    // Replaces the whole text instead of inserting, so a pick never adds to an emoji already
    // there.
    _grid->setPickedCallback([this](const QString& emoji) { _emoji->setText(emoji); });

    auto* body = new QWidget;
    column(body, {.gap = int(rs.sectionGap)},
           {_name,
            column({new TextBlock(QStringLiteral("نوع روم"), rs.heading), chips, _explanation}, {.gap = int(rs.headingGap)}),
            _private,
            row({new TextBlock(QStringLiteral("ایموجی"), rs.heading, {.alignment = Qt::AlignLeading | Qt::AlignVCenter}), Stretch{},
                 _emoji, Item{_clear, 0, Qt::AlignVCenter}},
                {.gap = int(rs.headingGap)}),
            column({_grid, new TextBlock(QStringLiteral("هر ایموجی دیگری را هم می‌توانی در کادر بالا بنویسی (در ویندوز: Win + نقطه)."),
                                         rs.gridHint)},
                   {.gap = int(rs.gridHintGap)})});
    setBody(body);
    addCancelButton();
    // Always active; an empty name is refused by _submit.
    _submitButton = addButton(room ? QStringLiteral("ذخیره") : QStringLiteral("ساخت"), st::dialogFilledButton, [this] { _submit(); });

    // Brings the controls to their starting state. These calls use the chips, the explanation, the
    // box, the grid and the clear button, so they must stay after all of those are created.
    _setKind(_kind);
    _setPrivate(_isPrivate);
    _syncEmoji();
}

void RoomEditorDialog::_setKind(RoomKind kind) {
    _kind = kind;
    // Visits every chip, which unchecks the previous one without having to remember it.
    for (auto& [k, chip] : _chips) chip->setChecked(k == kind);
    _explanation->setText(roomKindExplanation(kind));
}

void RoomEditorDialog::_setPrivate(bool on) {
    _isPrivate = on;
    _private->setPrivate(on);
}

void RoomEditorDialog::_syncEmoji() {
    // Not trimmed here, while _submit trims: an emoji followed by a space loses its highlight but
    // is still returned without the space.
    const QString text = _emoji->text();
    // Exact: a grid emoji with a space after it highlights nothing.
    _grid->setCurrent(text);
    // Tests the raw text, so a lone space also shows the button and can be cleared with it.
    _clear->setVisible(!text.isEmpty());
}

void RoomEditorDialog::_submit() {
    const QString name = _name->text().trimmed();
    // A name of nothing but spaces counts as empty too. The dialog then stays open with all its
    // entries kept.
    if (name.isEmpty()) return;
    // Carries all four values, changed or not. The emoji is trimmed, so a field holding only
    // spaces gives the empty text.
    finish(QVariant::fromValue(RoomEdit{.name = name, .isPrivate = _isPrivate, .emoji = _emoji->text().trimmed(), .kind = _kind}));
}

QCoro::Task<std::optional<RoomEdit>> showRoomEditorDialog(QWidget* context, std::optional<ChannelRoom> room) {
    auto* dialog = new RoomEditorDialog(std::move(room));
    const std::optional<QVariant> result = co_await DialogFrame::ask(context, dialog);
    // Closing without an answer and an answer of another type both give no edit, so the caller has
    // a single case to treat as cancelled.
    if (!result || !result->canConvert<RoomEdit>()) co_return std::nullopt;
    co_return result->value<RoomEdit>();
}

}  // namespace vell
