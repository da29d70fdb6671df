#pragma once

#include "base/clock.h"
#include "base/tasks.h"
#include "core/palette.h"
#include "core/vell_models.h"
#include "core/vell_settings.h"
#include "platform/overlay_surface.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace vell {

class Observable;
class VoiceController;

// What the overlay reads of the call: the voice controller in the product, a small fake in tests.
class OverlayVoice {
public:
    virtual ~OverlayVoice() = default;
    virtual Observable& notifier() = 0;
    virtual bool inCall() const = 0;
    virtual std::vector<VellUser> stageParticipants() const = 0;
    virtual QSet<QString> speakingIds() const = 0;
};

// Reads the VoiceController (status not idle = in a call).
class VoiceOverlaySource final : public OverlayVoice {
public:
    explicit VoiceOverlaySource(VoiceController& voice) : _voice(voice) {}
    Observable& notifier() override;
    bool inCall() const override;
    std::vector<VellUser> stageParticipants() const override;
    QSet<QString> speakingIds() const override;

private:
    VoiceController& _voice;
};

// One row of the overlay.
struct OverlayEntry {
    QString userId;
    QString name;
    std::optional<QString> avatarUrl;
    bool speaking = false;
    bool operator==(const OverlayEntry&) const = default;
};

// Decoded avatars by resolved address; none marks a failed fetch.
using AvatarCache = QHash<QString, std::optional<QImage>>;

// The overlay's picture: rows of 46 s with 6 s between them, 230 s wide (s clamped to 0.7..1.8
// by the caller), premultiplied ARGB.
QImage drawOverlay(const std::vector<OverlayEntry>& rows, const AvatarCache& avatars, const LumvanePalette& palette,
                   double scale, const std::function<std::optional<QString>(const std::optional<QString>&)>& resolve);
// The window's top-left corner for an image of `size` in `corner` of `area`, 16 px in.
QPoint overlayPosition(const MonitorInfo& area, OverlayCorner corner, QSize size);
// The display at `index` clamped into the list; 0, 0, 1920, 1080 when there is none.
MonitorInfo pickMonitor(const std::vector<MonitorInfo>& monitors, int index);

// Lists who is in the call and who speaks in a click-through window above the game.
class GameOverlay : public QObject {
    Q_OBJECT
public:
    using ConfigSource = std::function<OverlayConfig()>;
    using PaletteSource = std::function<LumvanePalette()>;
    using Resolver = std::function<std::optional<QString>(const std::optional<QString>&)>;

    GameOverlay(OverlayVoice& voice, ConfigSource config, OverlaySurface& surface, Resolver resolveMedia,
                Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~GameOverlay() override;

    PaletteSource palette;

    void attach();
    void refresh();
    void preview(Millis duration = Millis(6000));
    void dispose();

    std::vector<OverlayEntry> entriesFor(const OverlayConfig& config) const;
    bool visible() const { return _visible; }
    const AvatarCache& avatars() const { return _avatars; }

    static constexpr Millis throttle{100};
    static constexpr Millis avatarTimeout{10000};
    static constexpr qint64 avatarByteLimit = 4 * 1024 * 1024;
    static constexpr int maxRows = 8;

private:
    void _render();
    void _ensureAvatar(const std::optional<QString>& address);
    QCoro::Task<void> _fetchAvatar(QString url);

    OverlayVoice& _voice;
    ConfigSource _config;
    OverlaySurface& _surface;
    Resolver _resolve;
    Clock& _clock;
    QNetworkAccessManager* _http;
    bool _visible = false;
    bool _disposed = false;
    TimerHandle _renderTimer;
    std::optional<qint64> _lastRenderMs;
    TimerHandle _previewTimer;
    std::optional<std::vector<OverlayEntry>> _previewRows;
    AvatarCache _avatars;
    QSet<QString> _fetching;
    LifeToken _life;
};

}  // namespace vell
