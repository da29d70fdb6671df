#pragma once

#include "ui/popup_menu.h"
#include "core/direct_controller.h"
#include "core/vell_models.h"
#include "core/voice_controller.h"

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace vell {

struct LumvanePalette;

// ---- The direct list's and the direct chat's tables, as pure functions ----------------------

// The line under a conversation's name: the last message's text, or what kind it was.
QString lastMessagePreview(const Conversation& conversation);

// A search runs only for two or more characters after trimming.
bool searchIsActive(const QString& text);

// How a call history row reads: its status line, the status color and the small icon, and
// whether the name is emphasized (a missed incoming call).
enum class CallTone { answered, plain, missed };
struct CallRowLook {
    QString status;
    CallTone tone = CallTone::plain;
    QString icon;
    bool emphasized = false;
    bool operator==(const CallRowLook&) const = default;
};
CallRowLook callRowLook(const CallHistoryEntry& entry);
QColor callToneColor(CallTone tone, const LumvanePalette& palette);

// The held conversation of a history entry, else a local one with the entry's peer.
Conversation conversationFor(const CallHistoryEntry& entry, const std::vector<Conversation>& conversations);

// The conversation menu's entries: delete, then block or unblock.
enum class ConversationAct { remove, block, unblock };
std::vector<PopupMenuItem> conversationMenuItems(const QString& name, bool blocked);

// The call button of a direct chat's header: its tooltip, and whether it calls.
struct CallButtonLook {
    QString tooltip;
    bool enabled = false;
    bool operator==(const CallButtonLook&) const = default;
};
CallButtonLook callButtonLook(bool blocked, bool busy, const QString& name);

// Busy for a new call: a direct call in any phase, or any voice call (a room's counts).
bool callsBusy(CallPhase phase, VoiceStatus status);

// The texts of the conversation menu's steps.
namespace direct_text {
QString deleteTitle(const QString& name);
QString deleteMessage();
QString deleteAction();
QString deleted();
QString blockTitle(const QString& name);
QString blockMessage();
QString blockAction();
QString blocked(const QString& name);
QString unblocked(const QString& name);
QString busyTooltip();
}  // namespace direct_text

}  // namespace vell
