/*
 * Turns plain message data into decisions for the chat view: how messages group, what a viewer may
 * do with each, and which texts appear. Nothing is stored between calls, so a result depends on
 * the arguments alone. The flags worked out per message are the input for the menu, which reads no
 * message itself. The typing line is built separately, from the set of typing ids and the senders
 * of the listed messages.
 */
#include "features/chat/message_rules.h"

#include <QStringList>

namespace vell {

namespace {

// The id in a typing set that stands for the other side of the chat; it is named from peerName
// instead of being looked up among the messages.
const QString peerId = QStringLiteral("peer");

}  // namespace

bool continuesGroup(const ChatMessage& older, const ChatMessage& message) {
    if (older.senderId != message.senderId) return false;
    if (message.replyToId) return false;
    // Whole minutes truncated toward zero: 4 min 59 s still groups, a clock skew backwards too.
    const qint64 minutes = older.createdAt.secsTo(message.createdAt) / 60;
    // A gap of 300 s gives 5 and starts a new group; -90 s gives -1 and still groups.
    return minutes < 5;
}

// `index` must lie within `messages`, and the order matters: the entry before it is taken as the
// older neighbour.
MessageFlags messageFlags(const std::vector<ChatMessage>& messages, std::size_t index, const ChatViewer& viewer) {
    const ChatMessage& message = messages[index];
    MessageFlags flags;
    // An absent or empty own id makes nothing mine, so a message with an empty sender id can't
    // match by accident.
    flags.mine = viewer.selfId && !viewer.selfId->isEmpty() && message.senderId == *viewer.selfId;
    flags.first = index == 0 || !continuesGroup(messages[index - 1], message);
    flags.alive = !message.isDeleted();
    flags.canCopy = flags.alive && !message.body.value_or(QString()).isEmpty();
    flags.canEdit = flags.mine && viewer.direct && flags.alive && !message.isVoice();
    // This doesn't ask for `alive`: in a direct chat a deleted message still gets a menu, with the
    // delete entry alone.
    flags.canDelete = viewer.direct || flags.mine || viewer.canModerate;
    flags.canDeleteForBoth = flags.mine && viewer.direct && flags.alive;
    flags.inRoom = !viewer.direct;
    return flags;
}

QString typingLabel(const QSet<QString>& typingUsers, const std::vector<ChatMessage>& messages,
                    const std::optional<QString>& peerName) {
    QStringList names;
    // A QSet has no fixed order, so two names may come out either way round.
    for (const QString& id : typingUsers) {
        if (id == peerId) {
            names << (peerName && !peerName->isEmpty() ? *peerName : QStringLiteral("طرف مقابل"));
            continue;
        }
        QString name = QStringLiteral("یک نفر");
        // Searching from the newest message takes the sender's latest known name; messages without
        // a sender record are passed over.
        for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
            if (it->senderId == id && it->sender) {
                name = it->sender->name();
                break;
            }
        }
        names << name;
    }
    if (names.size() >= 3) return QStringLiteral("چند نفر");
    return names.join(QStringLiteral("، "));
}

QString typingLine(const QSet<QString>& typingUsers, const std::vector<ChatMessage>& messages,
                   const std::optional<QString>& peerName) {
    // Without this check an empty set would give an empty label followed by the trailing words.
    if (typingUsers.isEmpty()) return {};
    return typingLabel(typingUsers, messages, peerName) + QStringLiteral(" در حال نوشتن…");
}

bool hasActions(const MessageFlags& flags) {
    return flags.alive || flags.canCopy || flags.canEdit || flags.canDelete || flags.canDeleteForBoth;
}

std::vector<MessageMenuEntry> messageMenu(const MessageFlags& flags) {
    std::vector<MessageMenuEntry> entries;
    if (!hasActions(flags)) return entries;
    if (flags.alive) entries.push_back({MessageAct::reply, QStringLiteral("reply"), QStringLiteral("پاسخ")});
    if (flags.canEdit) entries.push_back({MessageAct::edit, QStringLiteral("edit"), QStringLiteral("ویرایش")});
    if (flags.canCopy) entries.push_back({MessageAct::copy, QStringLiteral("content_copy"), QStringLiteral("کپی متن")});
    if (flags.canDelete) {
        // The act is the same in both kinds of chat; just the label differs.
        entries.push_back({MessageAct::deleteMe, QStringLiteral("delete"),
                           flags.inRoom ? QStringLiteral("حذف پیام") : QStringLiteral("حذف برای من"), true});
    }
    if (flags.canDeleteForBoth) {
        entries.push_back({MessageAct::deleteAll, QStringLiteral("delete"), QStringLiteral("حذف برای هر دو نفر"), true});
    }
    return entries;
}

QString senderName(const ChatMessage& message) {
    return message.sender ? message.sender->name() : QStringLiteral("کاربر");
}

QString editedMark() { return QStringLiteral("  ویرایش\u200Cشده"); }
QString removedMediaText() { return QStringLiteral("این پیام رسانه داشت که پاک شده است"); }
QString tombstoneText() { return QStringLiteral("این پیام حذف شد"); }

bool opensInBrowser(const QUrl& url) {
    // A relative address has no host and stops here, whatever its scheme.
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme();
    return scheme == QStringLiteral("http") || scheme == QStringLiteral("https");
}

}  // namespace vell
