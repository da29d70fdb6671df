/*
 * Checks the chat's message rules as plain functions over values, mostly with tables of named
 * cases. Messages are built from one fixed start time plus an offset in seconds, put in a list
 * with the oldest first, and read together with a ChatViewer that says who is looking and in what
 * kind of chat. messageFlags turns these into flags, and messageMenu and hasActions work from the
 * flags alone. The typing line and the browser address check are tested separately.
 */
#include "features/chat/message_rules.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTimeZone>

namespace vell {
namespace {

// A fixed UTC moment keeps the results independent of the machine's clock and time zone.
const QDateTime base = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

// Leaves the sender profile, reply and deletion unset, so each test adds just what it is about.
// Passing nullopt as the body makes a message without text.
ChatMessage message(QString id, QString sender, int secondsAfter, std::optional<QString> body = QStringLiteral("سلام")) {
    ChatMessage m;
    m.id = std::move(id);
    m.senderId = std::move(sender);
    m.createdAt = base.addSecs(secondsAfter);
    m.body = std::move(body);
    return m;
}

VellUser user(QString id, std::optional<QString> displayName, std::optional<QString> username = std::nullopt) {
    VellUser u;
    u.id = std::move(id);
    u.displayName = std::move(displayName);
    u.username = std::move(username);
    return u;
}

// The gap counts in whole minutes and must be below 5: 299 s is 4 minutes and continues the group,
// 300 s is 5 and starts a new one. A gap of -30 s truncates to 0, so a slightly earlier clock
// doesn't split a group.
TEST(MessageGrouping, SameSenderWithinFiveWholeMinutesAndNotAReply) {
    struct Case {
        const char* what;
        QString olderSender;
        int gapSeconds;
        bool reply;
        bool continues;
    };
    const std::vector<Case> cases = {
        {"4 min 59 s", "a", 299, false, true},
        {"5 min 0 s", "a", 300, false, false},
        {"the same second", "a", 0, false, true},
        {"another sender", "b", 10, false, false},
        {"a reply", "a", 10, true, false},
        {"an earlier clock, truncated toward zero", "a", -30, false, true},
    };
    for (const Case& c : cases) {
        ChatMessage older = message("1", c.olderSender, 0);
        ChatMessage next = message("2", "a", c.gapSeconds);
        if (c.reply) next.replyToId = QStringLiteral("1");
        EXPECT_EQ(continuesGroup(older, next), c.continues) << c.what;
    }
    // The oldest held message always starts a group; a continued one does not.
    const std::vector<ChatMessage> held = {message("1", "a", 0), message("2", "a", 60), message("3", "a", 400)};
    const ChatViewer viewer{.selfId = QStringLiteral("a"), .direct = false};
    EXPECT_TRUE(messageFlags(held, 0, viewer).first);
    EXPECT_FALSE(messageFlags(held, 1, viewer).first);
    EXPECT_TRUE(messageFlags(held, 2, viewer).first);
}

QStringList menuLabels(const MessageFlags& flags) {
    QStringList labels;
    for (const MessageMenuEntry& entry : messageMenu(flags)) labels << entry.label;
    return labels;
}

// In a room there is a single delete entry, given for one's own message or to a manager. In a
// direct chat "delete for me" is offered in each case, while "delete for both" needs an own
// message that isn't deleted. Editing is tested as a direct chat entry for own text, and copying
// needs text, so a voice message has neither.
TEST(MessageMenu, EntriesFollowTheFlagsOfTheChat) {
    const ChatViewer roomMember{.selfId = QStringLiteral("me"), .direct = false, .canModerate = false};
    const ChatViewer roomManager{.selfId = QStringLiteral("me"), .direct = false, .canModerate = true};
    const ChatViewer direct{.selfId = QStringLiteral("me"), .direct = true};
    // With no selfId even a message sent by "me" counts as someone else's, which removes editing
    // and deleting for both.
    const ChatViewer noProfile{.selfId = std::nullopt, .direct = true};

    ChatMessage mineText = message("m", "me", 0);
    ChatMessage otherText = message("o", "you", 0);
    ChatMessage mineVoice = message("v", "me", 0, std::nullopt);
    mineVoice.mediaType = QStringLiteral("VOICE");
    mineVoice.mediaUrl = QStringLiteral("/media/v.ogg");
    ChatMessage deleted = message("d", "you", 0, std::nullopt);
    deleted.deletedAt = base;
    // Copied from the deleted message, so the sender is the only difference between the two.
    ChatMessage mineDeleted = deleted;
    mineDeleted.senderId = QStringLiteral("me");

    const QString reply = QStringLiteral("پاسخ"), edit = QStringLiteral("ویرایش"), copy = QStringLiteral("کپی متن");
    const QString deleteRoom = QStringLiteral("حذف پیام"), deleteMe = QStringLiteral("حذف برای من");
    const QString deleteBoth = QStringLiteral("حذف برای هر دو نفر");
    struct Case {
        const char* what;
        ChatViewer viewer;
        ChatMessage message;
        QStringList labels;
    };
    const std::vector<Case> cases = {
        {"room, member, another's message", roomMember, otherText, {reply, copy}},
        {"room, member, own message", roomMember, mineText, {reply, copy, deleteRoom}},
        {"room, manager, another's message", roomManager, otherText, {reply, copy, deleteRoom}},
        {"room, member, another's deleted message", roomMember, deleted, {}},
        {"room, manager, a deleted message", roomManager, deleted, {deleteRoom}},
        {"direct, own text", direct, mineText, {reply, edit, copy, deleteMe, deleteBoth}},
        {"direct, the other side's text", direct, otherText, {reply, copy, deleteMe}},
        {"direct, own voice message", direct, mineVoice, {reply, deleteMe, deleteBoth}},
        {"direct, a deleted message", direct, deleted, {deleteMe}},
        {"direct, own deleted message", direct, mineDeleted, {deleteMe}},
        {"direct, no profile yet: nothing is mine", noProfile, mineText, {reply, copy, deleteMe}},
    };
    for (const Case& c : cases) {
        // The message is alone in its list, so no neighbour can influence its flags.
        const MessageFlags flags = messageFlags({c.message}, 0, c.viewer);
        EXPECT_EQ(menuLabels(flags), c.labels) << c.what;
        // hasActions must agree with the menu; otherwise a message could offer an empty menu or
        // hide a filled one.
        EXPECT_EQ(hasActions(flags), !c.labels.isEmpty()) << c.what;
    }
    // Delete entries are the danger ones.
    for (const MessageMenuEntry& entry : messageMenu(messageFlags({mineText}, 0, direct))) {
        EXPECT_EQ(entry.danger, entry.act == MessageAct::deleteMe || entry.act == MessageAct::deleteAll)
            << entry.label.toStdString();
    }
}

TEST(TypingLine, NamesWhoTypesFromTheHeldMessages) {
    ChatMessage fromSara = message("1", "sara", 0);
    fromSara.sender = user("sara", QStringLiteral("سارا"));
    // Same sender under an earlier name. It comes first in the list, so a search that started from
    // the oldest message would return this name and fail.
    ChatMessage olderFromSara = message("0", "sara", -100);
    olderFromSara.sender = user("sara", QStringLiteral("نام قدیمی"));
    ChatMessage fromReza = message("2", "reza", 10);
    fromReza.sender = user("reza", std::nullopt, QStringLiteral("reza_k"));
    // Has a senderId but no sender profile, so there is no name to take from it.
    ChatMessage noSender = message("3", "nima", 20);
    const std::vector<ChatMessage> held = {olderFromSara, fromSara, fromReza, noSender};
    const QString typing = QStringLiteral(" در حال نوشتن…");

    struct Case {
        const char* what;
        QSet<QString> users;
        std::optional<QString> peerName;
        QString line;
    };
    // The name comes from the sender's newest held message, with the username standing in for a
    // missing display name, and a general word when neither is found. Three people are no longer
    // named one by one. "ghost" and "peer" are both absent from the messages, yet with no peerName
    // they get different words, so the id "peer" itself selects the wording for the other side of
    // a direct chat.
    const std::vector<Case> cases = {
        {"nobody", {}, std::nullopt, QString()},
        {"a sender: the newest name", {"sara"}, std::nullopt, QStringLiteral("سارا") + typing},
        {"a username", {"reza"}, std::nullopt, QStringLiteral("reza_k") + typing},
        {"never sent", {"ghost"}, std::nullopt, QStringLiteral("یک نفر") + typing},
        {"sent without a sender", {"nima"}, std::nullopt, QStringLiteral("یک نفر") + typing},
        {"three", {"sara", "reza", "ghost"}, std::nullopt, QStringLiteral("چند نفر") + typing},
        {"the peer by name", {"peer"}, QStringLiteral("مریم"), QStringLiteral("مریم") + typing},
        {"the peer without a name", {"peer"}, std::nullopt, QStringLiteral("طرف مقابل") + typing},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(typingLine(c.users, held, c.peerName), c.line) << c.what;
    }
    // Two names are joined with the Persian comma, in the set's order.
    const QSet<QString> two = {"sara", "ghost"};
    QStringList expected;
    for (const QString& id : two) expected << (id == "sara" ? QStringLiteral("سارا") : QStringLiteral("یک نفر"));
    EXPECT_EQ(typingLabel(two, held, std::nullopt), expected.join(QStringLiteral("، ")));
}

TEST(BrowserAddress, OnlyExactlyHttpOrHttps) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"http://127.0.0.1:8080/media/v.ogg", true},
        {"https://cdn.example.com/a.ogg", true},
        {"HTTPS://cdn.example.com/a.ogg", true},
        {"httpx://cdn.example.com/a.ogg", false},
        {"http-evil://cdn.example.com/a.ogg", false},
        {"https+unix://socket/a.ogg", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https:///no-host", false},
        {"", false},
    };
    for (const auto& [address, opens] : cases) {
        EXPECT_EQ(opensInBrowser(QUrl(QString::fromUtf8(address))), opens) << address;
    }
}

}  // namespace
}  // namespace vell
