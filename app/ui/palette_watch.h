#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace vell {

class PaletteScope;

// Keeps `widget` following the palette of its enclosing PaletteScope: `onChange` (by default
// widget->update()) runs on every palette change. The scope is looked up again whenever the
// widget is shown or gets a new parent, so a widget made before it is placed still follows.
// Returns the watcher, owned by the widget.
QObject* followPalette(QWidget* widget, std::function<void()> onChange = {});

}  // namespace vell
