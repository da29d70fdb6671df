/*
 * Turns what is known of the rooms, the call and the socket's presence into plain row and dock
 * values, and carries out a room tap and the creation of a room. The row and dock builders read
 * nothing but their arguments, so equal inputs give equal values, which callers can compare to
 * skip work. sidebarRows builds a whole list from roomOccupants, roomRow and occupantRow, and
 * these can also be called alone to rebuild part of one. Only tapRoom and createRoomIn act on the
 * model.
 */
#include "features/sidebar/sidebar_rules.h"

#include "features/home/home_model.h"
#include "core/api.h"
#include "core/session.h"
#include "core/vell_app.h"
#include "base/tasks.h"

#include <QHash>
#include <QPointer>

namespace vell {

// The kind is tested before the call, so a text room gives openChat even when isCallRoom is true.
RoomTap roomTapDecision(RoomKind kind, bool hasSelection, bool isCallRoom) {
    if (!hasSelection) return RoomTap::nothing;
    if (kind == RoomKind::text) return RoomTap::openChat;
    return isCallRoom ? RoomTap::closeChat : RoomTap::joinCall;
}

QHash<QString, QString> memberGames(const std::vector<VellUser>& members) {
    QHash<QString, QString> games;
    for (const VellUser& member : members) {
        // A missing and an empty activity are both left out, so a game found in the hash is never
        // empty. If an id is listed twice, the later game replaces the earlier one.
        if (member.activity && !member.activity->isEmpty()) games.insert(member.id, *member.activity);
    }
    return games;
}

// The pointer leads into `in` or into the presence map, so it holds only while those stay alive
// and unchanged. The call's room uses the call's own list even when that is empty; presence is not
// consulted for it.
const std::vector<VellUser>* roomOccupants(const ChannelRoom& room, const SidebarInputs& in) {
    if (in.callRoomId == room.id) return &in.callParticipants;
    if (!in.presence) return nullptr;
    const auto it = in.presence->find(room.id);
    return it == in.presence->end() ? nullptr : &it->second.participants;
}

SidebarRow roomRow(const ChannelRoom& room, const SidebarInputs& in, int occupants) {
    SidebarRow head;
    head.kind = SidebarRow::Kind::room;
    head.roomId = room.id;
    head.rowKey = QStringLiteral("room:") + room.id;
    head.room = room;
    head.inCall = in.callRoomId == room.id;
    head.chatOpen = in.openChatRoomId == room.id;
    head.occupants = occupants;
    return head;
}

SidebarRow occupantRow(const ChannelRoom& room, const VellUser& user, const SidebarInputs& in) {
    SidebarRow line;
    line.kind = SidebarRow::Kind::occupant;
    line.roomId = room.id;
    line.userId = user.id;
    // The room id is part of the key, so a person listed in two rooms still gets two distinct
    // rows.
    line.rowKey = QStringLiteral("user:") + room.id + QLatin1Char(':') + user.id;
    line.name = user.name();
    line.avatarUrl = user.avatarUrl;
    line.speaking = in.callRoomId == room.id && in.speakingIds.contains(user.id);
    if (in.games) {
        if (const auto game = in.games->constFind(user.id); game != in.games->constEnd()) line.game = *game;
    }
    return line;
}

std::vector<SidebarRow> sidebarRows(const SidebarInputs& in) {
    std::vector<SidebarRow> rows;
    if (!in.rooms) return rows;
    // An upper bound that spares reallocations: the call room's people may be counted twice. With
    // 3 rooms, 2 people in the call, and presence listing those 2 and 4 elsewhere, it reserves 3 +
    // 2 + 6 = 11 for 9 rows.
    std::size_t count = in.rooms->size() + in.callParticipants.size();
    if (in.presence) {
        for (const auto& [roomId, presence] : *in.presence) count += presence.participants.size();
    }
    rows.reserve(count);
    for (const ChannelRoom& room : *in.rooms) {
        const std::vector<VellUser>* occupants = roomOccupants(room, in);
        rows.push_back(roomRow(room, in, occupants ? int(occupants->size()) : 0));
        if (!occupants) continue;
        for (const VellUser& user : *occupants) rows.push_back(occupantRow(room, user, in));
    }
    return rows;
}

QSet<QString> callSpeakers(const VoiceController& voice) {
    QSet<QString> ids = voice.speakingIds();
    if (voice.speaking()) {
        if (const auto self = voice.selfId()) ids.insert(*self);
    }
    return ids;
}

void tapRoom(HomeModel& model, const QString& channelId, const ChannelRoom& room) {
    VoiceController& voice = model.app().voice();
    switch (roomTapDecision(room.kind, model.selectedId().has_value(), voice.roomId() == room.id)) {
    case RoomTap::nothing:
        return;
    case RoomTap::openChat:
        model.openRoomChat(room.id);
        return;
    case RoomTap::closeChat:
        model.closeRoomChat();
        return;
    case RoomTap::joinCall:
        model.closeRoomChat();
        spawn(voice.joinRoom(channelId, room.id, room.name), "sidebar: join a room's call");
        return;
    }
}

// The id and the room are taken by value because the coroutine outlives the caller's statement.
// The model is only referenced, so `alive` is checked after an await before the model or the app
// is used again. An exception from any of the awaits ends up as the returned text.
QCoro::Task<std::optional<QString>> createRoomIn(HomeModel& model, QString channelId, RoomEdit room) {
    VellApp& app = model.app();
    const QPointer<HomeModel> alive(&model);
    try {
        const std::optional<QString> token = co_await app.session().validAccessToken();
        if (!token || !alive) co_return std::nullopt;
        co_await app.api().createRoom(*token, channelId, room.name, room.emoji, room.kind, room.isPrivate);
        if (!alive) co_return std::nullopt;
        co_await model.loadDetail();
    } catch (...) {
        co_return failureMessage(std::current_exception());
    }
    co_return std::nullopt;
}

bool detailIsCurrent(const HomeModel& model) {
    // During a switch the old detail can still be loaded while selectedId already names the new
    // channel; the ids then differ and this is false.
    return model.detail() && model.selectedId() == model.detail()->channel.id;
}

std::optional<QString> sidebarEmptyText(bool hasDetail, bool hasChannels) {
    if (hasDetail) return std::nullopt;
    return hasChannels ? QStringLiteral("...") : QStringLiteral("هنوز عضو کانالی نیستی");
}

DockState dockState(const DockInputs& in) {
    DockState state;
    // Every status but idle counts as in a call, so the buttons are already enabled while
    // connecting.
    state.inCall = in.status != VoiceStatus::idle;
    if (in.status == VoiceStatus::connected) {
        state.callText = QStringLiteral("متصل · ") + in.title.value_or(QString());
    } else if (state.inCall) {
        state.callText = QStringLiteral("در حال اتصال…");
    }
    const auto nonEmpty = [](const std::optional<QString>& text) { return text && !text->isEmpty(); };
    std::optional<QString> name;
    // An empty display name counts as missing: "" with the user name "user1" gives "user1". The
    // fallbacks below apply when that is empty too or there is no profile.
    if (in.profile) name = nonEmpty(in.profile->displayName) ? in.profile->displayName : in.profile->username;
    state.name = nonEmpty(name) ? *name : QStringLiteral("من");
    state.avatarName = nonEmpty(name) ? *name : QStringLiteral("؟");
    if (in.profile) state.avatarUrl = in.profile->avatarUrl;
    state.online = in.socketConnected;
    // The first match wins: push-to-talk during a call, then the game, then the connection. A game
    // hidden by push-to-talk shows again once the call ends.
    if (state.inCall && in.pttMode) {
        state.status = QStringLiteral("فشار برای صحبت");
    } else if (nonEmpty(in.game)) {
        state.status = *in.game;
    } else {
        state.status = in.socketConnected ? QStringLiteral("آنلاین") : QStringLiteral("در حال اتصال…");
    }
    // The icon shows the present state, while the tooltip names what a tap will do.
    state.mute = {in.muted ? QStringLiteral("mic_off") : QStringLiteral("mic"),
                  in.muted ? QStringLiteral("باز کردن میکروفون") : QStringLiteral("بستن میکروفون"), in.muted,
                  state.inCall};
    state.deafen = {in.deafened ? QStringLiteral("headset_off") : QStringLiteral("headset"),
                    in.deafened ? QStringLiteral("باز کردن صدا") : QStringLiteral("بستن صدا (قطع صدای همه)"),
                    in.deafened, state.inCall};
    return state;
}

}  // namespace vell
