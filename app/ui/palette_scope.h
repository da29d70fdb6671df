#pragma once

#include "ui/animation.h"
#include "core/palette.h"

#include <QObject>

#include <chrono>

namespace vell {

class ThemeController;

// The current palette for everything below one host object (the root view; in tests any
// QObject). Cross-fades over 650 ms to the controller's palette on every notification of the
// controller, starting from whatever is on screen then. Each frame of a fade is a new palette
// (a new serial) and emits paletteChanged(); views read `PaletteScope::of(this)` when they
// paint and repaint on that signal (see ui/palette_watch.h).
class PaletteScope : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds fadeDuration{650};

    // Attaches a scope to `host`, owned by it; replaces a scope already attached there.
    static PaletteScope* install(QObject* host, ThemeController& controller);
    // The scope attached to `object` or to its nearest ancestor that has one, or none.
    static PaletteScope* find(const QObject* object);
    // As find(), but a missing scope is a programming error: throws std::logic_error. Not for
    // paint or event code (Qt does not support exceptions there): use paletteOf().
    static PaletteScope& scopeOf(const QObject* object);
    // The palette shown now (a blend during a cross-fade). Copy it to keep it past this frame.
    // Throws like scopeOf(); paint code reads paletteOf() instead.
    static const LumvanePalette& of(const QObject* object);
    // The controller, for event handlers and one-off reads.
    static ThemeController& controllerOf(const QObject* object);

    ~PaletteScope() override;

    const LumvanePalette& palette() const { return _current; }
    ThemeController& controller() const { return *_controller; }
    bool isFading() const { return _anim.isRunning(); }
    // The two palettes of the current (or last) cross-fade and how far it has got: the eased
    // amount that blends them into palette(). A view with costly cached renderings blends its
    // renderings of the two instead of drawing each blended palette anew.
    const LumvanePalette& fadeFrom() const { return _from; }
    const LumvanePalette& fadeTo() const { return _to; }
    double fadeAmount() const;
    // The cross-fade's animation, so tests can move it to a given moment.
    Animation& animation() { return _anim; }

Q_SIGNALS:
    void paletteChanged();

private:
    PaletteScope(QObject* host, ThemeController& controller);
    void _onTheme();
    void _tick();

    ThemeController* _controller;
    Animation _anim;
    LumvanePalette _from;
    LumvanePalette _to;
    LumvanePalette _current;
};

// The palette to paint `object` with: that of its enclosing scope, or, where none encloses it
// (a widget painted before it is placed, a bare test window), the default palette, with one
// logged warning per process. Never throws; every paint handler reads the palette this way.
const LumvanePalette& paletteOf(const QObject* object);
// How many times PaletteScope::find() walked up from an object so far (tests show that a view
// keeps what it found).
int paletteScopeLookups();
// How many paletteOf() lookups so far found no scope (the warning names only the first), so tests
// can show that a widget is never painted outside one.
int paletteFallbackCount();

}  // namespace vell
