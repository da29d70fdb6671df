#pragma once

// Screen share: libwebrtc's desktop capturer (X11 on Linux, the Windows capturers on Windows)
// on a thread of its own, at most at the requested frame rate, each frame fitted into the
// requested size and fed into a video track the room publishes.

#include "platform/media/media_room.h"

#include <api/peer_connection_interface.h>

#include <QSize>

#include <cstdint>
#include <memory>
#include <optional>

namespace vell::media {

class VideoFeed;
class ScreenSource;

// What a source id names: "screen:<n>" or "window:<n>" (a trailing ":0", as the desktop
// pickers write them, is accepted); an empty id is the whole desktop.
struct CaptureTarget {
    enum class Kind { screen, window };
    Kind kind = Kind::screen;
    intptr_t id = -1;  // -1: every screen
    bool operator==(const CaptureTarget&) const = default;
};
std::optional<CaptureTarget> parseSourceId(const QString& sourceId);

// The size of a frame fitted into a box: the aspect ratio kept, never enlarged, at least 1x1.
QSize fitInto(QSize frame, QSize box);

class ScreenShareTrack final : public LocalVideoTrack {
public:
    // Starts capturing; throws MediaError when the source cannot be captured. `threads` keeps
    // the factory's threads up for as long as the track exists, which may be past the engine.
    static std::shared_ptr<ScreenShareTrack> create(webrtc::PeerConnectionFactoryInterface& factory,
                                                    const ScreenCaptureOptions& options, std::shared_ptr<void> threads);
    ~ScreenShareTrack() override;

    QString sid() const override { return _sid; }
    QImage lastFrame() const override;
    void stop() override;

    // For the room.
    bool stopped() const { return _stopped; }
    const ScreenCaptureOptions& options() const { return _options; }
    rtc::scoped_refptr<webrtc::VideoTrackInterface> rtcTrack() const { return _track; }
    void setSid(const QString& sid) { _sid = sid; }

private:
    ScreenShareTrack(ScreenCaptureOptions options, rtc::scoped_refptr<ScreenSource> source,
                     rtc::scoped_refptr<webrtc::VideoTrackInterface> track, std::shared_ptr<void> threads);

    std::shared_ptr<void> _threads;  // first in, last out
    ScreenCaptureOptions _options;
    rtc::scoped_refptr<ScreenSource> _source;
    rtc::scoped_refptr<webrtc::VideoTrackInterface> _track;
    std::unique_ptr<VideoFeed> _preview;
    QString _sid;
    bool _stopped = false;
};

}  // namespace vell::media
