/*
 * Works out what a channel's member list displays and what its menus may do, from the channel
 * detail and the signed-in user's id that callers pass in; nothing is kept between calls. A menu
 * goes through three steps: canManageMember decides whether a row has one, memberMenuItems lists
 * its entries, and memberActionFor turns the chosen entry's value into a description of the work,
 * which the caller carries out. The entry values are plain strings, so the functions that write
 * and read them must agree on the spelling.
 */
#include "features/members/members_rules.h"

#include "core/text.h"

#include <algorithm>

namespace vell {

namespace {
const QString adminRole = QStringLiteral("ADMIN");
// Written by memberMenuItems and cut off again by memberActionFor: room id "7" becomes "priv:7"
// and back.
const QString privPrefix = QStringLiteral("priv:");
}  // namespace

std::vector<VellUser> sortedMembers(std::vector<VellUser> members) {
    // Two members with the same presence compare as equal, so the stable sort leaves their order
    // alone: A offline, B online, C offline, D online gives B, D, A, C.
    std::stable_sort(members.begin(), members.end(),
                     [](const VellUser& a, const VellUser& b) { return a.isOnline && !b.isOnline; });
    return members;
}

QString membersHeading(const std::vector<VellUser>& members) {
    const auto online = std::count_if(members.begin(), members.end(), [](const VellUser& m) { return m.isOnline; });
    return QStringLiteral("اعضا · %1 آنلاین از %2")
        .arg(toPersianDigits(int(online)), toPersianDigits(int(members.size())));
}

MemberMark memberMark(const VellUser& member, const QString& ownerId) {
    // Tested before the role, so an owner whose role is also ADMIN still gets the owner's mark.
    if (member.id == ownerId) return MemberMark::owner;
    return member.role == adminRole ? MemberMark::admin : MemberMark::none;
}

QString memberMarkToolTip(MemberMark mark) {
    switch (mark) {
    case MemberMark::owner:
        return QStringLiteral("مالک کانال");
    case MemberMark::admin:
        return QStringLiteral("ادمین");
    case MemberMark::none:
        break;
    }
    return {};
}

bool canManageMember(const std::optional<ChannelDetail>& detail, const std::optional<QString>& myId,
                     const VellUser& member) {
    // Without a detail or a known user no rights can be worked out, so the answer is no.
    if (!detail || !myId) return false;
    if (member.id == *myId) return false;
    if (member.id == detail->channel.ownerId) return false;
    // The owner's own row has already been turned down above; from here the owner may manage
    // admins too.
    if (detail->channel.ownerId == *myId) return true;
    // The user's role comes from their own entry in this member list; if they are not in it, they
    // have no admin rights.
    const bool iAmAdmin = std::any_of(detail->members.begin(), detail->members.end(), [&](const VellUser& m) {
        return m.id == *myId && m.role == adminRole;
    });
    return iAmAdmin && member.role != adminRole;
}

std::vector<MemberMenuItem> memberMenuItems(const std::optional<ChannelDetail>& detail,
                                            const std::optional<QString>& myId, const VellUser& member) {
    std::vector<MemberMenuItem> items;
    if (!detail) return items;
    // The test of myId comes first so that an empty optional is not dereferenced.
    const bool owner = myId && detail->channel.ownerId == *myId;
    if (owner && member.role != adminRole) items.push_back({QStringLiteral("admin"), QStringLiteral("ادمین کردن")});
    if (owner && member.role == adminRole) {
        items.push_back({QStringLiteral("member"), QStringLiteral("برداشتن ادمینی")});
    }
    for (const ChannelRoom& room : detail->rooms) {
        if (!room.isPrivate) continue;
        items.push_back({privPrefix + room.id, QStringLiteral("ببر داخل «%1»").arg(room.name), false, true});
    }
    // Added without looking at the user's rights, so canManageMember has to be asked before this
    // list is offered.
    items.push_back({QStringLiteral("remove"), QStringLiteral("اخراج از کانال"), true});
    items.push_back({QStringLiteral("ban"), QStringLiteral("بن کردن"), true});
    return items;
}

// An unknown value returns the default action: kind none, no confirmation, empty success text.
MemberAction memberActionFor(const ChannelDetail& detail, const VellUser& member, const QString& value) {
    const QString name = member.name();
    MemberAction action;
    if (value == QLatin1String("admin")) {
        action.kind = MemberAction::Kind::setRole;
        action.role = adminRole;
        action.success = QStringLiteral("«%1» ادمین شد").arg(name);
    } else if (value == QLatin1String("member")) {
        action.kind = MemberAction::Kind::setRole;
        action.role = QStringLiteral("MEMBER");
        action.success = QStringLiteral("«%1» دیگر ادمین نیست").arg(name);
    } else if (value == QLatin1String("remove")) {
        action.kind = MemberAction::Kind::remove;
        action.confirm = MemberAction::Confirm{
            QStringLiteral("اخراج «%1»؟").arg(name),
            QStringLiteral("از کانال بیرون می‌رود ولی با لینک دعوت می‌تواند دوباره بیاید."), QStringLiteral("اخراج")};
        action.success = QStringLiteral("«%1» از کانال اخراج شد").arg(name);
    } else if (value.startsWith(privPrefix)) {
        action.kind = MemberAction::Kind::grantRoom;
        action.roomId = value.mid(privPrefix.size());
        // Stands in for the name when the detail has no room with this id; the action keeps the id
        // either way.
        QString roomName = QStringLiteral("روم");
        for (const ChannelRoom& room : detail.rooms) {
            if (room.id == action.roomId) {
                roomName = room.name;
                break;
            }
        }
        // Both names go in through one arg call, so a "%2" inside the member's name is not taken
        // for the second placeholder.
        action.success = QStringLiteral("«%1» داخل «%2» برده شد").arg(name, roomName);
    } else if (value == QLatin1String("ban")) {
        action.kind = MemberAction::Kind::ban;
        action.confirm = MemberAction::Confirm{
            QStringLiteral("بن «%1»؟").arg(name),
            QStringLiteral("از کانال بیرون می‌رود و نه با لینک دعوت و نه از جست‌وجو نمی‌تواند برگردد، تا وقتی که رفع بن شود."),
            QStringLiteral("بن کردن")};
        action.success = QStringLiteral("«%1» بن شد").arg(name);
    }
    return action;
}

}  // namespace vell
