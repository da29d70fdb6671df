/*
 * Turns the controller's state and the stage's options into plain values to draw: stageView makes
 * the header, the banner, the main area and a tile per participant, while controlButtons and
 * pttLabel give the bar its content. The controller is only read, afresh on each call. The games
 * are prepared by tileGames and passed in; keepSharedRooms then runs on a finished view against
 * the one before it. tileMenuItems writes string values that parseTileChoice turns back into
 * actions, so the two must agree on them.
 */
#include "features/stage/stage_model.h"

#include "features/stage/stage_styles.h"
#include "ui/icons.h"

#include <QHash>

#include <algorithm>

namespace vell {

// The spotlight wins over the count: five participants get 204, but 150 once a share is shown.
// Zero falls in the first step and gets 270.
double stageTileWidth(int participants, bool spotlight) {
    if (spotlight) return 150;
    if (participants <= 1) return 270;
    if (participants == 2) return 250;
    if (participants <= 4) return 226;
    if (participants <= 6) return 204;
    return 184;
}

// The limits act at both ends of the widths above: 270 gives 118.8, cut to 118, and 150 gives 66,
// raised to 76; 204 stays at 89.76.
double tileAvatarSize(double width) { return std::clamp(width * 0.44, 76.0, 118.0); }

QString tileName(const VellUser& user) { return user.name(); }

TileGames tileGames(const std::vector<VellUser>& members) {
    TileGames games;
    games.reserve(qsizetype(members.size()));
    // A member without a game still gets an entry, holding nullopt; the tile then shows no game,
    // just as for an id that is not in the map.
    for (const VellUser& member : members) games.insert(member.id, member.activity);
    return games;
}

StageView stageView(const VoiceController& voice, const StageOptions& options) {
    return stageView(voice, options, tileGames(options.members));
}

StageView stageView(const VoiceController& voice, const StageOptions& options, const TileGames& games) {
    StageView view;
    const VoiceStatus status = voice.status();
    view.connecting = status == VoiceStatus::connecting;
    const bool reconnecting = status == VoiceStatus::reconnecting;
    const bool busy = view.connecting || reconnecting;
    // Shares stay in the spotlight while reconnecting; only the first connection hides them,
    // together with the control bar.
    view.spotlight = !voice.shares().empty() && !view.connecting;
    view.controlBar = !view.connecting;

    const std::vector<VellUser> participants = voice.stageParticipants();
    const std::optional<QString> self = voice.selfId();
    const std::optional<QString> leader = voice.leaderId();
    const QSet<QString> speaking = voice.speakingIds();
    // Both ids must be known; without the checks, two unset ids would compare equal and make the
    // viewer the leader.
    const bool leads = self && leader && *self == *leader;

    StageHeader& header = view.header;
    header.busy = busy;
    if (view.connecting) {
        header.title = QStringLiteral("در حال اتصال…");
    } else if (reconnecting) {
        header.title = QStringLiteral("اتصال دوباره…");
    } else {
        header.title = voice.roomTitle().value_or(QStringLiteral("روم"));
    }
    if (busy) {
        header.subtitle = QStringLiteral("لطفاً چند لحظه صبر کن");
    } else {
        header.subtitle = voice.isDirect() ? QStringLiteral("تماس صوتی") : QStringLiteral("تماس صوتی روم");
    }
    // processing is tested before it is called, so a controller without it simply has no mark.
    header.noiseMark = !busy && voice.processing && voice.processing().noise;
    header.count = int(participants.size());
    header.chatChip = bool(options.onOpenChat);

    // The banner does not depend on the call's status; the fixed text stands in when the
    // controller has no error text.
    if (voice.micFailed()) view.micBanner = voice.error().value_or(QStringLiteral("میکروفون راه‌اندازی نشد"));

    if (view.connecting) {
        view.main = StageMain::connecting;
    } else if (participants.empty()) {
        view.main = StageMain::empty;
    } else {
        view.main = StageMain::tiles;
    }

    std::vector<ChannelRoom> rooms;
    for (const ChannelRoom& room : options.rooms) {
        // The call's own room is no target. Without a room id, the whole list is kept.
        if (!voice.roomId() || room.id != *voice.roomId()) rooms.push_back(room);
    }
    // Built once before the loop, so each tile below copies a pointer to the list and not the
    // rooms.
    const SharedRooms targets(std::move(rooms));
    const double width = stageTileWidth(int(participants.size()), view.spotlight);
    const bool direct = voice.isDirect();
    for (const VellUser& user : participants) {
        TileInputs tile;
        tile.width = width;
        tile.user = user;
        if (const auto game = games.constFind(user.id); game != games.cend()) tile.game = *game;
        tile.isMe = self && user.id == *self;
        tile.isLeader = leader && user.id == *leader;
        tile.speaking = speaking.contains(user.id);
        if (tile.isMe) {
            // In push-to-talk the microphone counts as off until the key is held, even when it is
            // not muted.
            tile.micOff = voice.muted() || voice.deafened() || (voice.pttMode() && !voice.pttHeld());
            tile.deafened = voice.deafened();
        }
        tile.quality = voice.qualities().value(user.id, ConnectionQuality::unknown);
        tile.volume = voice.volumes().value(user.id, 1.0);
        tile.canKick = !tile.isMe && (leads || options.canManage) && !direct;
        // The count is of all rooms, the call's own included: with two rooms, one of them the
        // call's, one target is left.
        tile.canMove = !tile.isMe && options.canManage && options.rooms.size() >= 2 && !direct;
        tile.canTransfer = !tile.isMe && leads && !direct;
        if (tile.canMove) tile.moveTargets = targets;
        view.tiles.push_back(std::move(tile));
    }
    return view;
}

const std::vector<ChannelRoom>& SharedRooms::rooms() const {
    // A default SharedRooms has no list; the static one lets rooms() return a reference that stays
    // valid.
    static const std::vector<ChannelRoom> none;
    return _rooms ? *_rooms : none;
}

void keepSharedRooms(StageView& view, const StageView& previous) {
    const auto hasTargets = [](const TileInputs& tile) { return tile.canMove; };
    // One tile stands for all: stageView gives the same list to each tile that can move. If either
    // view has no such tile, or the list is already shared, there is nothing to do.
    const auto now = std::find_if(view.tiles.begin(), view.tiles.end(), hasTargets);
    const auto before = std::find_if(previous.tiles.begin(), previous.tiles.end(), hasTargets);
    if (now == view.tiles.end() || before == previous.tiles.end() || now->moveTargets.sameList(before->moveTargets)) return;
    // The single comparison by content. Different rooms leave the new list in place; equal ones
    // let later tile comparisons end at the pointer.
    if (now->moveTargets.rooms() != before->moveTargets.rooms()) return;
    const SharedRooms kept = before->moveTargets;
    for (TileInputs& tile : view.tiles) {
        if (tile.canMove) tile.moveTargets = kept;
    }
}

std::vector<ControlButton> controlButtons(const VoiceController& voice, bool shareOffered) {
    std::vector<ControlButton> buttons;
    // The icon tells whether sound goes out, the tooltip and tint only whether it is muted.
    // Unmuted push-to-talk with the key up shows mic_off without the danger tint.
    const bool open = !voice.muted() && (!voice.pttMode() || voice.pttHeld());
    buttons.push_back({ControlKind::microphone, open ? QStringLiteral("mic") : QStringLiteral("mic_off"),
                       voice.muted() ? QStringLiteral("باز کردن میکروفون") : QStringLiteral("بستن میکروفون"),
                       voice.muted()});
    buttons.push_back({ControlKind::headset,
                       voice.deafened() ? QStringLiteral("headset_off") : QStringLiteral("headset_mic"),
                       voice.deafened() ? QStringLiteral("باز کردن صدا") : QStringLiteral("بستن صدا (قطع صدای همه)"),
                       voice.deafened()});
    // Sharing needs a standing connection, so this button goes away while reconnecting; the other
    // three remain.
    if (shareOffered && voice.status() == VoiceStatus::connected) {
        const bool sharing = voice.sharing();
        buttons.push_back({ControlKind::share,
                           sharing ? QStringLiteral("stop_screen_share") : QStringLiteral("screen_share"),
                           sharing ? QStringLiteral("توقف اشتراک صفحه") : QStringLiteral("اشتراک صفحه"), sharing});
    }
    buttons.push_back({ControlKind::leave, QStringLiteral("call_end"), QStringLiteral("ترک تماس"), false});
    return buttons;
}

std::optional<PttLabel> pttLabel(const VoiceController& voice) {
    if (!voice.pttMode()) return std::nullopt;
    if (voice.pttHeld()) return PttLabel{QStringLiteral("در حال صحبت"), true};
    return PttLabel{QStringLiteral("فشار برای صحبت"), false};
}

std::vector<PopupMenuItem> tileMenuItems(const TileInputs& tile) {
    std::vector<PopupMenuItem> items;
    if (tile.canTransfer) items.push_back({.label = QStringLiteral("واگذاری لیدری"), .value = QStringLiteral("leader")});
    if (tile.canMove) {
        for (const ChannelRoom& room : tile.moveTargets) {
            // The room's id travels inside the value, since the value is what parseTileChoice gets
            // to work from.
            PopupMenuItem item{.label = QStringLiteral("جابه‌جایی به «") + room.name + QStringLiteral("»"),
                               .value = QStringLiteral("move:") + room.id};
            if (room.isPrivate) {
                item.drawLeading = [](QPainter& painter, const QRectF& square) {
                    paintIcon(painter, square, st::participantTile.lockIcon, st::participantTile.lockColor,
                              st::participantTile.lockSize);
                };
            }
            items.push_back(std::move(item));
        }
    }
    if (tile.canKick) {
        items.push_back({.label = QStringLiteral("اخراج از تماس"), .value = QStringLiteral("kick"), .danger = true});
    }
    return items;
}

std::optional<TileChoice> parseTileChoice(const QString& value) {
    if (value == u"kick") return TileChoice{TileChoice::Action::kick, {}};
    if (value == u"leader") return TileChoice{TileChoice::Action::transfer, {}};
    // The prefix is five characters long, so "move:r7" gives a move to room r7. A value that
    // matches none of the three forms gives nullopt.
    if (value.startsWith(u"move:")) return TileChoice{TileChoice::Action::move, value.mid(5)};
    return std::nullopt;
}

}  // namespace vell
