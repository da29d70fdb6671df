#pragma once

// Video from libwebrtc to the screens. Frames arrive on the engine's threads (a decoder, a
// capturer); they are converted to images there and handed to the Qt loop, where only the
// newest one waits: a frame that comes before the loop took the previous one replaces it, so
// a busy loop drops frames instead of queueing them.

#include "platform/media/media_room.h"

#include <api/media_stream_interface.h>
#include <api/video/video_frame.h>
#include <api/video/video_sink_interface.h>

#include <functional>
#include <mutex>

namespace vell::media {

// A 32-bit RGB image of the frame, its rotation applied; null for a frame without pixels.
QImage toImage(const webrtc::VideoFrame& frame);

// One engine-side sink that delivers to one object on the loop, newest frame first.
class FrameMailbox final : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
public:
    // `deliver` runs on the loop, with `context`'s thread affinity, until close().
    FrameMailbox(QObject* context, std::function<void(const QImage&)> deliver);
    FrameMailbox(const FrameMailbox&) = delete;
    FrameMailbox& operator=(const FrameMailbox&) = delete;
    ~FrameMailbox() override { close(); }

    // Engine threads.
    void OnFrame(const webrtc::VideoFrame& frame) override;
    void post(QImage image);
    // Loop: nothing is delivered after this returns.
    void close();

private:
    void _take();

    std::mutex _mutex;
    QObject* _context;
    std::function<void(const QImage&)> _deliver;
    QImage _pending;
    bool _posted = false;
};

// Shows one libwebrtc track through a VideoTrack: keeps the newest image and emits each one.
// One track per feed, attached once. Detach before the engine's threads stop; a detached
// feed holds nothing of libwebrtc.
class VideoFeed {
public:
    explicit VideoFeed(VideoTrack& owner);
    ~VideoFeed() { detach(); }
    void attach(rtc::scoped_refptr<webrtc::VideoTrackInterface> track);
    void detach();
    QImage lastFrame() const { return _last; }

private:
    VideoTrack& _owner;
    FrameMailbox _mailbox;
    rtc::scoped_refptr<webrtc::VideoTrackInterface> _track;
    QImage _last;
    bool _detached = false;
};

// A subscribed video track; the room detaches it when the subscription ends, while the
// screens may keep the object (and its last image) a little longer.
class RemoteVideoTrack final : public VideoTrack {
public:
    RemoteVideoTrack(QString sid, rtc::scoped_refptr<webrtc::VideoTrackInterface> track);
    ~RemoteVideoTrack() override { _feed.detach(); }
    QString sid() const override { return _sid; }
    QImage lastFrame() const override { return _feed.lastFrame(); }
    void detach() { _feed.detach(); }

private:
    QString _sid;
    VideoFeed _feed{*this};
};

// The room's hold on a remote video track: letting go of it detaches the track.
class AttachedVideo {
public:
    AttachedVideo() = default;
    explicit AttachedVideo(std::shared_ptr<RemoteVideoTrack> track) : _track(std::move(track)) {}
    AttachedVideo(AttachedVideo&& other) noexcept : _track(std::move(other._track)) {}
    AttachedVideo& operator=(AttachedVideo&& other) noexcept {
        if (this != &other) {
            reset();
            _track = std::move(other._track);
        }
        return *this;
    }
    ~AttachedVideo() { reset(); }
    void reset() {
        if (_track) _track->detach();
        _track.reset();
    }
    std::shared_ptr<VideoTrack> track() const { return _track; }

private:
    std::shared_ptr<RemoteVideoTrack> _track;
};

}  // namespace vell::media
