#pragma once

#include "core/vell_models.h"

#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace vell {

// What a message row may show and offer, worked out by the panel from the chat it is in.
struct MessageFlags {
    bool mine = false;
    bool first = false;  // starts a group: name, time and avatar are shown
    bool alive = false;
    bool canCopy = false;
    bool canEdit = false;
    bool canDelete = false;
    bool canDeleteForBoth = false;
    bool inRoom = false;
    bool operator==(const MessageFlags&) const = default;
};

// What the chat around the messages is: whose view, which kind of chat.
struct ChatViewer {
    std::optional<QString> selfId;  // none while no profile is loaded
    bool direct = false;
    bool canModerate = false;
};

// Whether `message` continues the group of `older` (the message just before it): the same
// sender, less than five whole minutes later, and not a reply.
bool continuesGroup(const ChatMessage& older, const ChatMessage& message);

// The flags of the message at `index` of `messages` (oldest first).
MessageFlags messageFlags(const std::vector<ChatMessage>& messages, std::size_t index, const ChatViewer& viewer);

// Who is typing, as the line under the list names them (without the trailing words).
QString typingLabel(const QSet<QString>& typingUsers, const std::vector<ChatMessage>& messages,
                    const std::optional<QString>& peerName);
// The whole typing line, or empty while nobody types.
QString typingLine(const QSet<QString>& typingUsers, const std::vector<ChatMessage>& messages,
                   const std::optional<QString>& peerName);

// The message menu's values, in the menu's order.
enum class MessageAct { reply, edit, copy, deleteMe, deleteAll };

struct MessageMenuEntry {
    MessageAct act;
    QString icon;
    QString label;
    bool danger = false;
};

// Whether the row has anything to offer; without it neither the menu nor the more button shows.
bool hasActions(const MessageFlags& flags);
// The entries of a message's menu, by its flags.
std::vector<MessageMenuEntry> messageMenu(const MessageFlags& flags);

// The texts of a message row.
QString senderName(const ChatMessage& message);
// What an edited message's text ends with.
QString editedMark();
// What a message without body, image or voice says (its media was removed).
QString removedMediaText();
QString tombstoneText();

// Whether an address may be handed to the system browser: exactly http or https with a host.
bool opensInBrowser(const QUrl& url);

}  // namespace vell
