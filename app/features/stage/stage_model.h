#pragma once

#include "ui/popup_menu.h"

#include "core/vell_models.h"
#include "core/voice_controller.h"

#include <QHash>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace vell {

// What the voice stage is given beside its controller: the call's channel (rooms to move to,
// members to read games from, the viewer's right to manage) and the owner's actions.
struct StageOptions {
    std::vector<ChannelRoom> rooms;
    std::vector<VellUser> members;
    bool canManage = false;
    std::function<void()> onOpenChat{};     // none: the header has no chat chip
    std::function<void()> onLeave{};        // none: the leave button calls VoiceController::leave
    std::function<void()> onShareScreen{};  // none: no share button
};

// The rooms a participant may be moved to: one list shared by every tile of a view, so a view
// of a hundred tiles neither copies nor compares it a hundred times.
class SharedRooms {
public:
    SharedRooms() = default;
    SharedRooms(std::vector<ChannelRoom> rooms)
        : _rooms(std::make_shared<const std::vector<ChannelRoom>>(std::move(rooms))) {}
    SharedRooms(std::initializer_list<ChannelRoom> rooms) : SharedRooms(std::vector<ChannelRoom>(rooms)) {}

    const std::vector<ChannelRoom>& rooms() const;
    size_t size() const { return rooms().size(); }
    bool empty() const { return rooms().empty(); }
    const ChannelRoom& operator[](size_t i) const { return rooms()[i]; }
    auto begin() const { return rooms().begin(); }
    auto end() const { return rooms().end(); }
    bool sameList(const SharedRooms& other) const { return _rooms == other._rooms; }
    friend bool operator==(const SharedRooms& a, const SharedRooms& b) {
        return a._rooms == b._rooms || a.rooms() == b.rooms();
    }

private:
    std::shared_ptr<const std::vector<ChannelRoom>> _rooms;
};

// Everything one participant's tile shows and offers; the stage works it out, the tile only draws it.
struct TileInputs {
    double width = 270;
    VellUser user;
    std::optional<QString> game;
    bool isMe = false;
    bool isLeader = false;
    bool speaking = false;
    bool micOff = false;    // the own microphone sends nothing; false on every other tile
    bool deafened = false;  // own tile only
    ConnectionQuality quality = ConnectionQuality::unknown;
    double volume = 1.0;
    bool canKick = false;
    bool canMove = false;
    bool canTransfer = false;
    SharedRooms moveTargets;
    bool hasMenu() const { return canKick || canMove || canTransfer; }
    bool operator==(const TileInputs&) const = default;
};

// The tile width for a number of participants; every tile is narrow while a share is in the spotlight.
double stageTileWidth(int participants, bool spotlight);
// The avatar's diameter on a tile of `width`.
double tileAvatarSize(double width);

struct StageHeader {
    QString title;
    QString subtitle;
    bool busy = false;       // amber, steady dot
    bool noiseMark = false;  // noise suppression is on
    int count = 0;
    bool chatChip = false;
    bool operator==(const StageHeader&) const = default;
};

enum class StageMain { connecting, tiles, empty };

// The stage for the controller's state now.
struct StageView {
    StageHeader header;
    bool connecting = false;
    bool spotlight = false;
    std::optional<QString> micBanner;  // the banner's text while the microphone failed
    StageMain main = StageMain::tiles;
    std::vector<TileInputs> tiles;
    bool controlBar = true;
};
StageView stageView(const VoiceController& voice, const StageOptions& options);
// The game of each of `members` by id, as the tiles read it (a later member with the same id
// replaces an earlier one); made once per member list, not on each change of the call.
using TileGames = QHash<QString, std::optional<QString>>;
TileGames tileGames(const std::vector<VellUser>& members);
StageView stageView(const VoiceController& voice, const StageOptions& options, const TileGames& games);
// Gives `view` the move targets of `previous` when they hold the same rooms, so its tiles
// compare equal to the previous ones without comparing the rooms again.
void keepSharedRooms(StageView& view, const StageView& previous);

// The control bar's buttons, from the start side.
enum class ControlKind { microphone, headset, share, leave };
struct ControlButton {
    ControlKind kind = ControlKind::microphone;
    QString icon;
    QString tooltip;
    bool active = false;  // danger tint
    bool operator==(const ControlButton&) const = default;
};
std::vector<ControlButton> controlButtons(const VoiceController& voice, bool shareOffered);
// The push-to-talk label after the headset button; none outside push-to-talk.
struct PttLabel {
    QString text;
    bool talking = false;
    bool operator==(const PttLabel&) const = default;
};
std::optional<PttLabel> pttLabel(const VoiceController& voice);

// The tile's menu and what a chosen value asks for.
std::vector<PopupMenuItem> tileMenuItems(const TileInputs& tile);
struct TileChoice {
    enum class Action { kick, transfer, move };
    Action action = Action::kick;
    QString roomId;  // for a move
    bool operator==(const TileChoice&) const = default;
};
std::optional<TileChoice> parseTileChoice(const QString& value);

// A tile's name and initial: the shown name ("" stays empty) and its first grapheme.
QString tileName(const VellUser& user);

}  // namespace vell
