/*
 * Turns conversations, call history entries and call states into the Persian texts, icon names,
 * colors and menu entries that direct messaging shows. The functions keep no state: a result
 * depends only on the arguments and the constant style table. A call row is settled in two steps,
 * first a tone from the entry, then a color from the tone and the current palette, so a stored row
 * look holds no color.
 */
#include "features/direct/direct_rules.h"

#include "features/direct/direct_styles.h"
#include "core/palette.h"
#include "core/text.h"

namespace vell {

// The checks run in order of precedence. Deletion comes before the body, so a deleted message that
// still carries text does not show it, and the body comes before the kind, so an image with text
// shows that text.
QString lastMessagePreview(const Conversation& conversation) {
    if (!conversation.lastMessage) return QStringLiteral("گفت‌وگو را شروع کن");
    const ChatMessage& last = *conversation.lastMessage;
    if (last.deletedAt) return QStringLiteral("این پیام حذف شد");
    if (last.body) return *last.body;
    if (last.isImage()) return QStringLiteral("📷 عکس");
    if (last.isVoice()) return QStringLiteral("🎤 پیام صوتی");
    return QStringLiteral("پیام");
}

// Inner spaces count, outer ones don't: " a " has size 1 and is inactive, "a b" has 3 and is
// active. QString counts UTF-16 units, so a single emoji outside the basic plane already counts as
// two.
bool searchIsActive(const QString& text) { return text.trimmed().size() >= 2; }

CallRowLook callRowLook(const CallHistoryEntry& entry) {
    const QString separator = QStringLiteral(" · ");
    if (entry.status == QLatin1String("ANSWERED")) {
        const QString way = entry.outgoing ? QStringLiteral("خروجی") : QStringLiteral("ورودی");
        return {way + separator + durationLabel(entry.durationSec), CallTone::answered,
                entry.outgoing ? QStringLiteral("call_made") : QStringLiteral("call_received"), false};
    }
    if (entry.status == QLatin1String("DECLINED")) {
        return {entry.outgoing ? QStringLiteral("رد شد") : QStringLiteral("رد کردی"), CallTone::plain,
                entry.outgoing ? QStringLiteral("call_made") : QStringLiteral("call_received"), false};
    }
    // Any outgoing status other than the two above ends here, so the code below sees incoming
    // calls only.
    if (entry.outgoing) return {QStringLiteral("پاسخ نداد"), CallTone::missed, QStringLiteral("call_made"), false};
    // Only "MISSED" and "RINGING" emphasize the name; another unknown status reads as missed.
    return {QStringLiteral("بی‌پاسخ"), CallTone::missed, QStringLiteral("call_missed"), entry.isMissed()};
}

// The answered color is the same in every palette, while the other tones are looked up in the
// palette passed in.
QColor callToneColor(CallTone tone, const LumvanePalette& palette) {
    switch (tone) {
    case CallTone::answered: return st::directList.answered;
    case CallTone::missed: return palette.*st::directList.danger;
    case CallTone::plain: break;
    }
    return palette.*st::directList.muted;
}

// Returns a copy, so changing it leaves the list untouched. The fallback sets only the id and the
// peer; its other fields keep their defaults.
Conversation conversationFor(const CallHistoryEntry& entry, const std::vector<Conversation>& conversations) {
    for (const Conversation& c : conversations) {
        if (c.id == entry.conversationId) return c;
    }
    Conversation local;
    local.id = entry.conversationId;
    local.otherUser = entry.peer;
    return local;
}

std::vector<PopupMenuItem> conversationMenuItems(const QString& name, bool blocked) {
    // Each value is a ConversationAct cast to int, to be cast back when a choice is handled.
    std::vector<PopupMenuItem> items{{.label = QStringLiteral("پاک کردن گفت‌وگو"),
                                      .value = int(ConversationAct::remove),
                                      .icon = QStringLiteral("delete"),
                                      .danger = true}};
    if (blocked) {
        items.push_back({.label = QStringLiteral("رفع بلاک ") + name,
                         .value = int(ConversationAct::unblock),
                         .icon = QStringLiteral("lock_open")});
    } else {
        items.push_back({.label = QStringLiteral("بلاک ") + name,
                         .value = int(ConversationAct::block),
                         .icon = QStringLiteral("block"),
                         .danger = true});
    }
    return items;
}

// Blocked outranks busy: with both true the tooltip names the block.
CallButtonLook callButtonLook(bool blocked, bool busy, const QString& name) {
    if (blocked) return {QStringLiteral("کاربر بلاک است"), false};
    if (busy) return {direct_text::busyTooltip(), false};
    return {QStringLiteral("تماس صوتی با ") + name, true};
}

bool callsBusy(CallPhase phase, VoiceStatus status) { return phase != CallPhase::idle || status != VoiceStatus::idle; }

namespace direct_text {
// The name is substituted once, so a "%1" inside it stays literal.
QString deleteTitle(const QString& name) { return QStringLiteral("گفت‌وگو با «%1» پاک شود؟").arg(name); }
QString deleteMessage() {
    return QStringLiteral("فقط از فهرست و تاریخچهٔ خودت پاک می‌شود، برای طرف مقابل می‌ماند. اگر دوباره پیام بدهد، "
                          "گفت‌وگو (با پیام تازه‌اش) دوباره در فهرستت می‌آید.");
}
QString deleteAction() { return QStringLiteral("پاک کردن"); }
QString deleted() { return QStringLiteral("گفت‌وگو پاک شد"); }
QString blockTitle(const QString& name) { return QStringLiteral("«%1» بلاک شود؟").arg(name); }
QString blockMessage() {
    return QStringLiteral("تا وقتی بلاک است، هیچ‌کدام از شما نمی‌توانید به دیگری پیام بدهید. هر وقت خواستی از همین "
                          "منو رفع بلاک می‌کنی.");
}
QString blockAction() { return QStringLiteral("بلاک"); }
QString blocked(const QString& name) { return QStringLiteral("«%1» بلاک شد").arg(name); }
QString unblocked(const QString& name) { return QStringLiteral("بلاک «%1» برداشته شد").arg(name); }
QString busyTooltip() { return QStringLiteral("الان در تماس هستی"); }
}  // namespace direct_text

}  // namespace vell
