/*
 * Feeds the game overlay a scripted call and captures what it would draw. On the voice side a test
 * edits the fields and then calls notify(), since changing a field alone tells no listener. The
 * surface side keeps just the newest image and position, with counters for repeated calls.
 */
#pragma once

#include "base/observable.h"
#include "core/game_overlay.h"
#include "platform/overlay_surface.h"

#include <vector>

namespace vell::test {

// The call as the overlay reads it; notify() plays the voice controller's change.
class FakeOverlayVoice final : public OverlayVoice {
public:
    Observable& notifier() override { return changes; }
    bool inCall() const override { return calling; }
    std::vector<VellUser> stageParticipants() const override { return participants; }
    QSet<QString> speakingIds() const override { return speaking; }
    void notify() { changes.notifyListeners(); }

    Observable changes;
    bool calling = false;
    std::vector<VellUser> participants;
    QSet<QString> speaking;
};

// Records what would be shown.
class FakeOverlaySurface final : public OverlaySurface {
public:
    std::vector<MonitorInfo> monitors() override { return displays; }
    void present(const QImage& image, QPoint topLeft) override {
        last = image;
        position = topLeft;
        shown = true;
        ++presents;
    }
    // The last image and position stay, so they can still be checked after hiding.
    void hide() override { shown = false; }
    void destroy() override {
        shown = false;
        ++destroys;
    }

    std::vector<MonitorInfo> displays{{0, 0, 1920, 1040, true}};
    QImage last;
    QPoint position;
    bool shown = false;
    int presents = 0;
    int destroys = 0;
};

}  // namespace vell::test
