#pragma once

#include "ui/dialog_frame.h"
#include "ui/text_style.h"

#include "core/vell_models.h"

#include <QCoroTask>
#include <QMargins>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

class QWidget;

namespace vell {

class AppField;
class ChoiceChip;
class EmojiGrid;
class RoundIconButton;
class Switch;
class TextBlock;

// What the room editor gives back; the caller sends it to the service.
struct RoomEdit {
    QString name;  // trimmed, never empty
    bool isPrivate = false;
    QString emoji;  // trimmed; empty for none
    RoomKind kind = RoomKind::both;
    bool operator==(const RoomEdit&) const = default;
};

// The 48 emoji the editor offers, in order.
const QStringList& roomEmojis();
// The line under the kind chips that says what the kind allows.
QString roomKindExplanation(RoomKind kind);

struct RoomEditorStyle {
    double sectionGap = 14;     // between the editor's parts
    double headingGap = 8;      // a heading to what it heads
    double chipGap = 8;
    double privateRadius = 14;
    QMargins privatePadding{14, 12, 14, 12};
    double lockSize = 22;
    double lockGap = 12;        // lock to the texts, texts to the switch
    double privateFillAlpha = 0.08;   // of `text` while public, of the amber while private
    double privateBorderAlpha = 0.5;  // of the amber while private
    QColor amber{0xFFFBBF24};   // marks private rooms
    double emojiFieldWidth = 120;
    double emojiBoxHeight = 44;
    double emojiTextSize = 18;
    double emojiHintSize = 12.5;
    double clearSize = 32;
    double clearIconSize = 18;
    double gridHintGap = 6;
    NamedTextStyle heading{12.5, 700, 1.55, &LumvanePalette::textMuted};
    NamedTextStyle explanation{11.5, 500, 1.55, &LumvanePalette::textMuted};
    NamedTextStyle privateTitle{13.5, 800, 1.55, &LumvanePalette::text};
    NamedTextStyle privateSubtitle{11.5, 500, 1.7, &LumvanePalette::textMuted};
    NamedTextStyle gridHint{11, 500, 1.55, &LumvanePalette::textMuted};
};

namespace st {
inline const RoomEditorStyle roomEditor{};
}  // namespace st

// The private switch's box: a lock, the title and its explanation, the switch at the end. A
// click anywhere on the row flips it.
class PrivateRoomBox : public AbstractButton {
    Q_OBJECT
public:
    explicit PrivateRoomBox(QWidget* parent = nullptr, const RoomEditorStyle& style = st::roomEditor);
    void setPrivate(bool on);
    bool isPrivate() const { return _on; }
    Switch* toggle() const { return _switch; }
    void setRequestCallback(std::function<void(bool)> request);
    // Fill and outline as drawn now, and the lock's icon name.
    QColor fillColor() const;
    QColor borderColor() const;
    QString lockIcon() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RoomEditorStyle _st;
    Switch* _switch = nullptr;
    QWidget* _lock = nullptr;
    bool _on = false;
    std::function<void(bool)> _request;
};

// Describes a new room or an existing one: name, kind, private, emoji. It sends nothing; the
// room comes back as a RoomEdit when the name, trimmed, is not empty.
class RoomEditorDialog : public DialogFrame {
    Q_OBJECT
public:
    static constexpr int maxNameLength = 60;
    static const QString newTitle;      // "ساخت روم جدید"
    static const QString editTitle;     // "ویرایش روم"

    explicit RoomEditorDialog(std::optional<ChannelRoom> room = std::nullopt, QWidget* parent = nullptr);

    AppField* nameField() const { return _name; }
    AppField* emojiField() const { return _emoji; }
    ChoiceChip* kindChip(RoomKind kind) const { return _chips.at(kind); }
    TextBlock* explanation() const { return _explanation; }
    PrivateRoomBox* privateBox() const { return _private; }
    EmojiGrid* emojiGrid() const { return _grid; }
    RoundIconButton* clearEmojiButton() const { return _clear; }
    DialogButton* submitButton() const { return _submitButton; }
    RoomKind kind() const { return _kind; }
    bool isPrivate() const { return _isPrivate; }

private:
    void _setKind(RoomKind kind);
    void _setPrivate(bool on);
    void _syncEmoji();
    void _submit();

    AppField* _name = nullptr;
    AppField* _emoji = nullptr;
    std::map<RoomKind, ChoiceChip*> _chips;
    TextBlock* _explanation = nullptr;
    PrivateRoomBox* _private = nullptr;
    EmojiGrid* _grid = nullptr;
    RoundIconButton* _clear = nullptr;
    DialogButton* _submitButton = nullptr;
    RoomKind _kind = RoomKind::both;
    bool _isPrivate = false;
};

// Opens the room editor over `context`'s window, empty for a new room or filled from `room`:
// what the user chose, or none when the dialog was closed without saving.
QCoro::Task<std::optional<RoomEdit>> showRoomEditorDialog(QWidget* context, std::optional<ChannelRoom> room = std::nullopt);

}  // namespace vell

Q_DECLARE_METATYPE(vell::RoomEdit)
