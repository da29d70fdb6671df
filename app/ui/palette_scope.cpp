/*
 * Gives objects the palette to paint with by walking up their parents to a scope, and fades that
 * palette when the theme changes. A scope enters the shared host list in install() and leaves it
 * in its destructor; find() searches that list, and the other lookups go through find(). A
 * notification from the controller restarts the fade in _onTheme(). Each step of the animation
 * then reaches _tick(), which blends the palette before it emits paletteChanged(), so listeners
 * already read the new colours.
 */
#include "ui/palette_scope.h"

#include "core/theme_controller.h"

#include <QLoggingCategory>
#include <QSignalBlocker>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vell {

Q_LOGGING_CATEGORY(uiLog, "vell.ui", QtWarningMsg)

namespace {
// The hosts with a scope, a handful in a process: finding one compares pointers up the parent
// chain, where reading a property of each parent searched its class's properties by name first.
// A scope is its host's child, so it leaves this list (in its destructor) before its host goes.
std::vector<std::pair<const QObject*, PaletteScope*>>& hosts() {
    static std::vector<std::pair<const QObject*, PaletteScope*>> all;
    return all;
}
}  // namespace

PaletteScope* PaletteScope::install(QObject* host, ThemeController& controller) {
    if (!host) throw std::logic_error("PaletteScope::install without a host");
    const auto& all = hosts();
    const auto old = std::find_if(all.begin(), all.end(), [host](const auto& entry) { return entry.first == host; });
    // The old scope's destructor erases its own entry from this list, which invalidates `old`; the
    // iterator is not used after this, and the new scope is appended as a fresh entry.
    if (old != all.end()) delete old->second;
    auto* scope = new PaletteScope(host, controller);
    hosts().emplace_back(host, scope);
    return scope;
}

namespace {
int lookups = 0;
}

int paletteScopeLookups() { return lookups; }

PaletteScope* PaletteScope::find(const QObject* object) {
    ++lookups;
    const auto& all = hosts();
    if (all.empty()) return nullptr;
    for (const QObject* o = object; o; o = o->parent()) {
        for (const auto& [host, scope] : all) {
            if (host == o) return scope;
        }
    }
    return nullptr;
}

PaletteScope& PaletteScope::scopeOf(const QObject* object) {
    if (auto* scope = find(object)) return *scope;
    throw std::logic_error("no PaletteScope encloses this object");
}

const LumvanePalette& PaletteScope::of(const QObject* object) { return scopeOf(object).palette(); }

namespace {
int fallbacks = 0;
}

int paletteFallbackCount() { return fallbacks; }

const LumvanePalette& paletteOf(const QObject* object) {
    if (const PaletteScope* scope = PaletteScope::find(object)) return scope->palette();
    ++fallbacks;
    static bool warned = false;
    if (!warned) {
        warned = true;
        qCWarning(uiLog) << "painted outside any palette scope; using the default palette:"
                         << (object ? object->metaObject()->className() : "no object");
    }
    return paletteFor(ThemeId::official);
}

ThemeController& PaletteScope::controllerOf(const QObject* object) { return scopeOf(object).controller(); }

PaletteScope::PaletteScope(QObject* host, ThemeController& controller)
    : QObject(host), _controller(&controller), _anim(fadeDuration) {
    _from = _to = _current = paletteFor(controller.effectiveId());
    connect(&controller, &Observable::changed, this, &PaletteScope::_onTheme);
    connect(&_anim, &Animation::valueChanged, this, &PaletteScope::_tick);
}

PaletteScope::~PaletteScope() {
    auto& all = hosts();
    all.erase(std::remove_if(all.begin(), all.end(), [this](const auto& entry) { return entry.second == this; }), all.end());
    // Members go in reverse order of declaration, so the three palettes are destroyed before
    // _anim. Cutting the connection here keeps a late signal of the animation from making _tick()
    // write to them.
    _anim.disconnect(this);
}

void PaletteScope::_onTheme() {
    _from = _current;
    _to = paletteFor(_controller->effectiveId());
    {
        // The reset to 0 stays silent so that the explicit _tick() below announces it once, with
        // _from and _to already set.
        const QSignalBlocker quiet(&_anim);
        _anim.setValue(0.0);
    }
    _tick();
    _anim.forward();
}

double PaletteScope::fadeAmount() const { return _anim.value(curves::easeInOutCubic()); }

void PaletteScope::_tick() {
    const double t = fadeAmount();
    _current = LumvanePalette::lerp(_from, _to, t);
    Q_EMIT paletteChanged();
}

}  // namespace vell
