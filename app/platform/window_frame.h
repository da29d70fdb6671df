#pragma once

class QWidget;

namespace vell {

// Keeps the top-level window's system frame dark or light with the system's app mode (Windows:
// now and at every colourisation change). Nothing where the system has no such setting.
void followSystemFrameTheme(QWidget* window);

}  // namespace vell
