/*
 * Does nothing here: the window's system frame stays as it is.
 */
#include "platform/window_frame.h"

namespace vell {

void followSystemFrameTheme(QWidget*) {}

}  // namespace vell
