/*
 * Makes a one-line note for a settings page: position 2 gets the line about call hotkeys, any
 * other position the overlay line.
 */
#include "features/settings/hotkey_placeholder_section.h"

#include "features/settings/settings_rows.h"
#include "ui/text_block.h"

#include <QWidget>

namespace vell {

QWidget* makeHotkeyOverlaySection(VellApp&, int position, QWidget* parent) {
    return settingsNote(position == 2 ? QStringLiteral("کلیدهای میانبر تماس اینجا تنظیم می‌شوند.")
                                      : QStringLiteral("پوشش بازی اینجا تنظیم می‌شود."),
                        parent);
}

}  // namespace vell
