#pragma once

#include "features/channel/room_editor_dialog.h"
#include "core/vell_models.h"
#include "core/voice_controller.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace vell {

class HomeModel;

// ---- Room rows ------------------------------------------------------------------------------

// What a tap on a room's row does.
enum class RoomTap {
    nothing,    // no channel is selected
    openChat,   // a text room: its chat opens, a running call goes on
    joinCall,   // a voice or both room: the open chat closes and its call is joined
    closeChat,  // the room of the running call: only an open chat closes
};
RoomTap roomTapDecision(RoomKind kind, bool hasSelection, bool isCallRoom);

// One line of the room list: a room, or one of the people in its call under it.
struct SidebarRow {
    enum class Kind { room, occupant };
    Kind kind = Kind::room;
    QString roomId;
    // A room.
    ChannelRoom room{};
    bool inCall = false;     // the user's call is in this room
    bool chatOpen = false;   // its chat fills the main panel
    int occupants = 0;
    // An occupant.
    QString userId;
    QString name;            // display name, else user name, else "کاربر"
    std::optional<QString> avatarUrl{};
    bool speaking = false;
    std::optional<QString> game{};

    QString key() const { return rowKey; }
    bool operator==(const SidebarRow&) const = default;

    QString rowKey;          // "room:<room>" or "user:<room>:<user>", set by sidebarRows
};

// What the room list is made from.
struct SidebarInputs {
    const std::vector<ChannelRoom>* rooms = nullptr;
    const QHash<QString, QString>* games = nullptr;             // member id to game (memberGames)
    const std::map<QString, RoomPresence>* presence = nullptr;  // the socket's, by room id
    std::optional<QString> callRoomId{};                        // the voice controller's room
    std::vector<VellUser> callParticipants{};                   // the call's own participants
    QSet<QString> speakingIds{};                                // who speaks in the call
    std::optional<QString> openChatRoomId{};
};

// The games of a channel's members, by member id; members without one are left out.
QHash<QString, QString> memberGames(const std::vector<VellUser>& members);

// Each room followed by its occupants: the call's participants for the room of the call, the
// socket's presence for the others. Only people in the user's call are shown speaking.
std::vector<SidebarRow> sidebarRows(const SidebarInputs& inputs);
// The parts sidebarRows is made of: who is in a room (none for nobody), the room's row, and the
// row of one of its occupants.
const std::vector<VellUser>* roomOccupants(const ChannelRoom& room, const SidebarInputs& inputs);
SidebarRow roomRow(const ChannelRoom& room, const SidebarInputs& inputs, int occupants);
SidebarRow occupantRow(const ChannelRoom& room, const VellUser& user, const SidebarInputs& inputs);

// The ids speaking in the call: the remote speakers, and the own id while the own level counts.
QSet<QString> callSpeakers(const VoiceController& voice);

// The tap on a room: opens its chat, joins its call (the room's own channel, `channelId`) or
// closes the open chat, as roomTapDecision says.
void tapRoom(HomeModel& model, const QString& channelId, const ChannelRoom& room);

// Creates the room in `channelId` and reloads the detail: the error text, or none on success
// and when there is no session (nothing is sent then).
QCoro::Task<std::optional<QString>> createRoomIn(HomeModel& model, QString channelId, RoomEdit room);

// The header: whether the detail shown is the selected channel's (no switch in progress).
bool detailIsCurrent(const HomeModel& model);
// The body's text when no room list is shown: none while a detail is shown.
std::optional<QString> sidebarEmptyText(bool hasDetail, bool hasChannels);

// ---- The voice dock -------------------------------------------------------------------------

struct DockButton {
    QString icon;
    QString tooltip;
    bool active = false;
    bool enabled = false;
    bool operator==(const DockButton&) const = default;
};

struct DockState {
    bool inCall = false;              // the call row, the meter and the leave button show
    QString callText;                 // "متصل · title" or "در حال اتصال…"
    QString name;                     // the own name ("من" without a profile name)
    QString avatarName;               // the avatar's letter source ("؟" without one)
    std::optional<QString> avatarUrl{};
    bool online = false;              // the presence dot: the socket's connected flag
    QString status;                   // push-to-talk, the game, online or connecting
    DockButton mute;
    DockButton deafen;
    bool operator==(const DockState&) const = default;
};

struct DockInputs {
    VoiceStatus status = VoiceStatus::idle;
    std::optional<QString> title{};
    bool muted = false;
    bool deafened = false;
    bool pttMode = false;
    bool socketConnected = false;
    std::optional<UserProfile> profile{};
    std::optional<QString> game{};
};
DockState dockState(const DockInputs& inputs);

}  // namespace vell
