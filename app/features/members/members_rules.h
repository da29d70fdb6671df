#pragma once

#include "core/vell_models.h"

#include <QString>

#include <optional>
#include <vector>

namespace vell {

// Online members first; within each group the server's order stays.
std::vector<VellUser> sortedMembers(std::vector<VellUser> members);
// "اعضا · <online> آنلاین از <all>", in Persian digits.
QString membersHeading(const std::vector<VellUser>& members);

// The one mark after a member's name.
enum class MemberMark { none, owner, admin };
MemberMark memberMark(const VellUser& member, const QString& ownerId);
// The mark's tooltip; empty for none.
QString memberMarkToolTip(MemberMark mark);

// Whether the signed-in user gets a menu on `member`'s row: never on their own row or the
// owner's; the owner on everyone else; an admin only on members who are not admins.
bool canManageMember(const std::optional<ChannelDetail>& detail, const std::optional<QString>& myId,
                     const VellUser& member);

struct MemberMenuItem {
    QString value;       // "admin", "member", "priv:<room id>", "remove", "ban"
    QString label;
    bool danger = false;
    bool privateRoom = false;  // drawn after an amber lock
    bool operator==(const MemberMenuItem&) const = default;
};
// The role entries for the owner only, one entry per private room, then remove and ban.
std::vector<MemberMenuItem> memberMenuItems(const std::optional<ChannelDetail>& detail,
                                            const std::optional<QString>& myId, const VellUser& member);

// What a menu value asks for.
struct MemberAction {
    enum class Kind { none, setRole, remove, grantRoom, ban };
    Kind kind = Kind::none;
    QString role;      // setRole
    QString roomId;    // grantRoom
    // The confirmation asked first (remove and ban): title, message, the danger action.
    struct Confirm {
        QString title;
        QString message;
        QString action;
        bool operator==(const Confirm&) const = default;
    };
    std::optional<Confirm> confirm{};
    QString success;   // the toast after it worked
    bool operator==(const MemberAction&) const = default;
};
MemberAction memberActionFor(const ChannelDetail& detail, const VellUser& member, const QString& value);

}  // namespace vell
