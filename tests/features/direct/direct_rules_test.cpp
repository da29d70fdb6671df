/*
 * Checks the rules behind the direct messages view as tables of input and expected output, with no
 * window and no service. The functions under test get plain values, and their results are compared
 * with written-out expectations, so a changed label, icon name or precedence shows up as a failing
 * row. The tests share no state beyond a small message builder and can run in any order. In the
 * two tables that use SCOPED_TRACE, a failure names its row.
 */
#include "features/direct/direct_rules.h"

#include "core/palette.h"

#include <gtest/gtest.h>

using namespace vell;

namespace {

// Body, media type and address are independent optionals, so a case can leave out just the one it
// is about. Omitted media arguments stay nullopt, which differs from an empty string.
ChatMessage message(std::optional<QString> body, std::optional<QString> mediaType = {},
                    std::optional<QString> mediaUrl = {}) {
    ChatMessage m;
    m.id = QStringLiteral("m");
    m.body = std::move(body);
    m.mediaType = std::move(mediaType);
    m.mediaUrl = std::move(mediaUrl);
    return m;
}

// The rows fix an order of precedence: no message, deletion, body, media type, then a general
// word. A media label needs both a type and an address, so an IMAGE without an address falls
// through to the general word. Markup in a body comes back unchanged.
TEST(DirectTables, LastMessagePreview) {
    ChatMessage deletedText = message(QStringLiteral("متن قدیمی"));
    // The old body stays set, so a preview that looked at the body before deletedAt would fail the
    // second row.
    deletedText.deletedAt = QDateTime::currentDateTimeUtc();
    const QString url = QStringLiteral("/u/x");
    struct Case {
        const char* name;
        std::optional<ChatMessage> last;
        QString preview;
    };
    const Case cases[] = {
        {"no message yet", std::nullopt, QStringLiteral("گفت‌وگو را شروع کن")},
        {"deleted wins over its body", deletedText, QStringLiteral("این پیام حذف شد")},
        {"a body, also an image's caption", message(QStringLiteral("<b>سلام</b>"), QStringLiteral("IMAGE"), url),
         QStringLiteral("<b>سلام</b>")},
        {"an image", message(std::nullopt, QStringLiteral("IMAGE"), url), QStringLiteral("📷 عکس")},
        {"a voice message", message(std::nullopt, QStringLiteral("VOICE"), url), QStringLiteral("🎤 پیام صوتی")},
        {"media without an address", message(std::nullopt, QStringLiteral("IMAGE")), QStringLiteral("پیام")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Conversation conversation;
        conversation.lastMessage = c.last;
        EXPECT_EQ(lastMessagePreview(conversation), c.preview);
    }
}

// The length counts after trimming: " a " has three characters but trims to one and stays
// inactive, while " @a" trims to two. The @ counts as a character.
TEST(DirectTables, SearchStartsAtTwoCharactersAfterTrimming) {
    EXPECT_FALSE(searchIsActive(QString()));
    EXPECT_FALSE(searchIsActive(QStringLiteral("a")));
    EXPECT_FALSE(searchIsActive(QStringLiteral("  ")));
    EXPECT_FALSE(searchIsActive(QStringLiteral(" a ")));
    EXPECT_TRUE(searchIsActive(QStringLiteral("ab")));
    EXPECT_TRUE(searchIsActive(QStringLiteral(" @a")));
}

// Status and direction together choose the label, tone, icon and the final flag that emphasizes
// the name. An incoming RINGING entry reads like a missed one.
TEST(DirectTables, CallRows) {
    struct Case {
        const char* status;
        bool outgoing;
        CallRowLook look;
    };
    const Case cases[] = {
        {"ANSWERED", false, {QStringLiteral("ورودی · ۱:۰۵"), CallTone::answered, QStringLiteral("call_received"), false}},
        {"ANSWERED", true, {QStringLiteral("خروجی · ۱:۰۵"), CallTone::answered, QStringLiteral("call_made"), false}},
        {"DECLINED", false, {QStringLiteral("رد کردی"), CallTone::plain, QStringLiteral("call_received"), false}},
        {"DECLINED", true, {QStringLiteral("رد شد"), CallTone::plain, QStringLiteral("call_made"), false}},
        {"MISSED", false, {QStringLiteral("بی‌پاسخ"), CallTone::missed, QStringLiteral("call_missed"), true}},
        {"RINGING", false, {QStringLiteral("بی‌پاسخ"), CallTone::missed, QStringLiteral("call_missed"), true}},
        {"MISSED", true, {QStringLiteral("پاسخ نداد"), CallTone::missed, QStringLiteral("call_made"), false}},
        // Another status reads as missed but does not emphasize the name.
        {"BUSY", false, {QStringLiteral("بی‌پاسخ"), CallTone::missed, QStringLiteral("call_missed"), false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + (c.outgoing ? " outgoing" : " incoming"));
        CallHistoryEntry entry;
        entry.status = QString::fromLatin1(c.status);
        entry.outgoing = c.outgoing;
        // 65 seconds must read as 1:05 in Persian digits. The duration is set for the unanswered
        // rows too, whose labels must not show it.
        entry.durationSec = 65;
        EXPECT_EQ(callRowLook(entry), c.look);
    }
    // The answered tone is a fixed green, while the other two follow the palette.
    const LumvanePalette& palette = paletteFor(ThemeId::official);
    EXPECT_EQ(callToneColor(CallTone::answered, palette), QColor(0xFF34D399));
    EXPECT_EQ(callToneColor(CallTone::missed, palette), palette.danger);
    EXPECT_EQ(callToneColor(CallTone::plain, palette), palette.textMuted);
}

TEST(DirectTables, AHistoryEntryFindsItsConversationOrMakesALocalOne) {
    Conversation held;
    held.id = QStringLiteral("c1");
    held.otherUser.id = QStringLiteral("u1");
    // The count marks this conversation: getting 3 back proves that the held one was returned and
    // not a fresh one with the same id.
    held.unreadCount = 3;
    CallHistoryEntry entry;
    entry.conversationId = QStringLiteral("c1");
    EXPECT_EQ(conversationFor(entry, {held}).unreadCount, 3);

    // No held conversation has this id, so the result is built from the entry: its conversation id
    // and peer, and defaults for the rest.
    entry.conversationId = QStringLiteral("gone");
    entry.peer.id = QStringLiteral("u9");
    entry.peer.displayName = QStringLiteral("نگار");
    const Conversation local = conversationFor(entry, {held});
    EXPECT_EQ(local.id, QStringLiteral("gone"));
    EXPECT_EQ(local.otherUser, entry.peer);
    EXPECT_EQ(local.lastMessage, std::nullopt);
    EXPECT_EQ(local.unreadCount, 0);
    EXPECT_FALSE(local.isPinned);
}

TEST(DirectTables, ConversationMenuOffersBlockOrUnblock) {
    const auto plain = conversationMenuItems(QStringLiteral("سارا"), false);
    // ASSERT ends the test on a wrong size, before the indexing below could read past the end.
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].label, QStringLiteral("پاک کردن گفت‌وگو"));
    EXPECT_TRUE(plain[0].danger);
    EXPECT_EQ(plain[1].label, QStringLiteral("بلاک سارا"));
    EXPECT_EQ(plain[1].value.toInt(), int(ConversationAct::block));
    EXPECT_TRUE(plain[1].danger);

    const auto blocked = conversationMenuItems(QStringLiteral("سارا"), true);
    ASSERT_EQ(blocked.size(), 2u);
    EXPECT_EQ(blocked[1].label, QStringLiteral("رفع بلاک سارا"));
    EXPECT_EQ(blocked[1].value.toInt(), int(ConversationAct::unblock));
    EXPECT_FALSE(blocked[1].danger);
}

TEST(DirectTables, CallButton) {
    struct Case {
        bool blocked, busy;
        CallButtonLook look;
    };
    const Case cases[] = {
        {false, false, {QStringLiteral("تماس صوتی با سارا"), true}},
        {false, true, {QStringLiteral("الان در تماس هستی"), false}},
        // Blocked wins, also during a call.
        {true, true, {QStringLiteral("کاربر بلاک است"), false}},
        {true, false, {QStringLiteral("کاربر بلاک است"), false}},
    };
    for (const Case& c : cases) EXPECT_EQ(callButtonLook(c.blocked, c.busy, QStringLiteral("سارا")), c.look);

    // Either source alone makes calls busy: a direct call in any phase but idle, or a voice
    // connection in any status but idle.
    EXPECT_FALSE(callsBusy(CallPhase::idle, VoiceStatus::idle));
    for (CallPhase phase : {CallPhase::outgoing, CallPhase::incoming, CallPhase::active}) {
        EXPECT_TRUE(callsBusy(phase, VoiceStatus::idle));
    }
    for (VoiceStatus status : {VoiceStatus::connecting, VoiceStatus::connected, VoiceStatus::reconnecting}) {
        EXPECT_TRUE(callsBusy(CallPhase::idle, status));
    }
}

}  // namespace
