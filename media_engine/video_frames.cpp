#include "video_frames.h"

#include <api/video/i420_buffer.h>
#include <libyuv/convert_argb.h>

namespace vell::media {

QImage toImage(const webrtc::VideoFrame& frame) {
    rtc::scoped_refptr<webrtc::I420BufferInterface> i420 = frame.video_frame_buffer()->ToI420();
    if (!i420 || i420->width() <= 0 || i420->height() <= 0) return {};
    if (frame.rotation() != webrtc::kVideoRotation_0) i420 = webrtc::I420Buffer::Rotate(*i420, frame.rotation());
    QImage image(i420->width(), i420->height(), QImage::Format_RGB32);
    if (image.isNull()) return {};
    // libyuv's ARGB is B, G, R, A in memory: QImage's RGB32 on a little-endian machine.
    libyuv::I420ToARGB(i420->DataY(), i420->StrideY(), i420->DataU(), i420->StrideU(), i420->DataV(), i420->StrideV(),
                       image.bits(), int(image.bytesPerLine()), i420->width(), i420->height());
    return image;
}

FrameMailbox::FrameMailbox(QObject* context, std::function<void(const QImage&)> deliver)
    : _context(context), _deliver(std::move(deliver)) {}

void FrameMailbox::OnFrame(const webrtc::VideoFrame& frame) {
    {
        std::lock_guard lock(_mutex);
        if (!_context) return;
    }
    QImage image = toImage(frame);
    if (!image.isNull()) post(std::move(image));
}

void FrameMailbox::post(QImage image) {
    std::lock_guard lock(_mutex);
    if (!_context) return;
    _pending = std::move(image);
    if (_posted) return;  // the delivery on its way takes this newer image
    _posted = true;
    // Queued to the context: if it is destroyed first, Qt drops the call with it.
    QMetaObject::invokeMethod(_context, [this] { _take(); }, Qt::QueuedConnection);
}

void FrameMailbox::close() {
    std::lock_guard lock(_mutex);
    _context = nullptr;
    _pending = QImage();
}

void FrameMailbox::_take() {
    QImage image;
    {
        std::lock_guard lock(_mutex);
        _posted = false;
        if (!_context) return;
        image = std::exchange(_pending, QImage());
    }
    if (!image.isNull()) _deliver(image);
}

VideoFeed::VideoFeed(VideoTrack& owner)
    : _owner(owner), _mailbox(&owner, [this](const QImage& image) {
          _last = image;
          Q_EMIT _owner.frame(image);
      }) {}

void VideoFeed::attach(rtc::scoped_refptr<webrtc::VideoTrackInterface> track) {
    if (_track || _detached) return;  // one track per feed
    _track = std::move(track);
    if (_track) _track->AddOrUpdateSink(&_mailbox, rtc::VideoSinkWants());
}

void VideoFeed::detach() {
    // RemoveSink returns only once no frame is being handed to the sink any more.
    if (_track) _track->RemoveSink(&_mailbox);
    _track = nullptr;
    _detached = true;
    _mailbox.close();
}

RemoteVideoTrack::RemoteVideoTrack(QString sid, rtc::scoped_refptr<webrtc::VideoTrackInterface> track)
    : _sid(std::move(sid)) {
    _feed.attach(std::move(track));
}

}  // namespace vell::media
