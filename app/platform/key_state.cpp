/*
 * Supplies the one message that key-state readers return where global hotkeys cannot work.
 */
#include "platform/key_state.h"

namespace vell {

QString hotkeysUnavailableText() {
    return QStringLiteral("کلیدهای میان‌بر سراسری در این محیط در دسترس نیستند؛ فقط در ویندوز یا میز کار X11 کار می‌کنند");
}

}  // namespace vell
