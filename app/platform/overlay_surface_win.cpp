/*
 * Adapts the overlay interface to the Win32 window helper. Displays are copied field by field, and
 * pictures are brought to one pixel format before their raw bytes are handed over.
 */
#include "platform/overlay_surface.h"

#include "platform/win32/overlay_window.h"

namespace vell {

namespace {

class LayeredOverlaySurface final : public OverlaySurface {
public:
    std::vector<MonitorInfo> monitors() override {
        std::vector<MonitorInfo> out;
        for (const auto& m : win32::listMonitors()) out.push_back({m.left, m.top, m.right, m.bottom, m.primary});
        return out;
    }
    void present(const QImage& image, QPoint topLeft) override {
        const QImage rgba = image.format() == QImage::Format_RGBA8888_Premultiplied
                                ? image
                                : image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        // The window receives no row stride, so rows must follow one another without padding: a
        // width of 100 needs exactly 400 bytes per line. Any other layout is dropped and the
        // window is left untouched.
        if (rgba.bytesPerLine() != rgba.width() * 4) return;
        _window.present(rgba.constBits(), rgba.width(), rgba.height(), topLeft.x(), topLeft.y());
    }
    void hide() override { _window.hide(); }
    void destroy() override { _window.destroy(); }

private:
    win32::OverlayWindow _window;
};

}  // namespace

std::unique_ptr<OverlaySurface> createOverlaySurface() { return std::make_unique<LayeredOverlaySurface>(); }

}  // namespace vell
