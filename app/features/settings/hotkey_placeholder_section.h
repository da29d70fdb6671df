#pragma once

class QWidget;

namespace vell {

class VellApp;

// The hotkeys (position 2) and game overlay (position 3) sections, until their own view lands.
QWidget* makeHotkeyOverlaySection(VellApp& app, int position, QWidget* parent = nullptr);

}  // namespace vell
