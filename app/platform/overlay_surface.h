#pragma once

#include <QImage>
#include <QPoint>

#include <memory>
#include <vector>

namespace vell {

// One display's work area in pixels, and whether it is the primary display.
struct MonitorInfo {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool primary = false;
    bool operator==(const MonitorInfo&) const = default;
};

// Where the overlay's picture is shown: a click-through, never focused, top-most window.
class OverlaySurface {
public:
    virtual ~OverlaySurface() = default;
    // The displays, primary first; read afresh before every showing.
    virtual std::vector<MonitorInfo> monitors() = 0;
    // Shows `image` (RGBA, 8 bits per channel, premultiplied alpha) at `topLeft`.
    virtual void present(const QImage& image, QPoint topLeft) = 0;
    virtual void hide() = 0;
    // Releases the window; a later present makes a new one.
    virtual void destroy() = 0;
};

// Windows: a layered window of the client's own class. Linux: a translucent Qt tool window.
std::unique_ptr<OverlaySurface> createOverlaySurface();

}  // namespace vell
