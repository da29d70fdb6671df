/*
 * Turns a screen or window into a video track. ScreenShareTrack::create() parses the source id,
 * builds a ScreenSource and starts it, and makes the track only once a first capture has not
 * failed for good. From then on a task on the source's own thread captures, reschedules itself and
 * passes each good frame through _deliver(), which fits, converts and emits it. Stopping runs the
 * other way: the capturer is released on the thread that made it, then that thread is ended.
 */
#include "screen_capture.h"

#include "video_frames.h"

#include <api/video/i420_buffer.h>
#include <libyuv/convert.h>
#include <media/base/adapted_video_track_source.h>
#include <modules/desktop_capture/desktop_and_cursor_composer.h>
#include <modules/desktop_capture/desktop_capture_options.h>
#include <modules/desktop_capture/desktop_capturer.h>
#include <modules/desktop_capture/desktop_frame.h>
#include <rtc_base/thread.h>
#include <rtc_base/time_utils.h>

#include <QRegularExpression>
#include <QUuid>

#include <atomic>
#include <cmath>

namespace vell::media {

// An empty id and a bad one differ: the first gives the default target, the second nullopt, which
// create() turns into an error. "window:42:0" gives window 42, "screen:-1" every screen, and
// "window:0" nullopt.
std::optional<CaptureTarget> parseSourceId(const QString& sourceId) {
    if (sourceId.trimmed().isEmpty()) return CaptureTarget{};
    static const QRegularExpression form(QStringLiteral("^(screen|window):(-?\\d{1,19})(?::0)?$"));
    const auto match = form.match(sourceId.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong id = match.captured(2).toLongLong(&ok);
    // Nineteen digits can still exceed 64 bits: 9999999999999999999 passes the pattern and fails
    // here.
    if (!ok) return std::nullopt;
    const bool window = match.captured(1) == u"window";
    if (window && id <= 0) return std::nullopt;  // no window has id 0
    // -1 stays valid for screens, as it stands for all of them; anything lower is refused.
    if (!window && id < -1) return std::nullopt;
    return CaptureTarget{window ? CaptureTarget::Kind::window : CaptureTarget::Kind::screen, intptr_t(id)};
}

// An empty frame gives an empty size, which _deliver() drops; an empty box means no limit. The
// tighter side sets the scale: 1920x1080 in a 1280x1280 box has ratios 0.667 and 1.185, so it
// becomes 1280x720.
QSize fitInto(QSize frame, QSize box) {
    if (frame.width() <= 0 || frame.height() <= 0) return {};
    if (box.width() <= 0 || box.height() <= 0) return frame;
    const double scale = std::min({1.0, double(box.width()) / frame.width(), double(box.height()) / frame.height()});
    // Rounding can reach 0 on very flat frames: 4000x1 in 100x100 scales by 0.025, and the height
    // is raised from 0 to 1.
    return {std::max(1, int(std::lround(frame.width() * scale))), std::max(1, int(std::lround(frame.height() * scale)))};
}

// The capture runs on a thread of its own: libwebrtc's capturers are bound to the thread that
// made them, and a slow capture then delays nothing else.
class ScreenSource : public rtc::AdaptedVideoTrackSource, public webrtc::DesktopCapturer::Callback {
public:
    // The interval is a whole number of milliseconds, so 15 frames a second gives 66. The inner
    // max avoids a division by zero, the outer one a zero interval at rates above 1000. The thread
    // runs from here on, but has no work until start().
    ScreenSource(CaptureTarget target, QSize box, int frameRate)
        : _target(target), _box(box), _interval(std::max(1, 1000 / std::max(1, frameRate))),
          _thread(rtc::Thread::Create()) {
        _thread->SetName("vell-screen", nullptr);
        _thread->Start();
    }
    // Queued ticks hold a bare `this`, so the thread has to be ended before the members go.
    ~ScreenSource() override { stop(); }

    // The loop: makes the capturer and takes a first frame; throws when that fails.
    void start() {
        // _open() runs on the capture thread while the caller waits. It reports failure as text,
        // so the exception is raised on the caller's thread.
        const QString failure = _thread->BlockingCall([this] { return _open(); });
        if (!failure.isEmpty()) {
            stop();
            throw MediaError(failure);
        }
    }

    void stop() {
        // Several paths end here: a failed start, the track's stop and the destructor. The
        // exchange lets the first one through and makes the rest do nothing.
        if (_stopped.exchange(true)) return;
        // The call waits its turn behind a capture in progress, so the capturer is not taken away
        // in the middle of one. A tick that still runs afterwards finds no capturer and returns.
        _thread->BlockingCall([this] {
            _live = false;
            _capturer.reset();
        });
        _thread->Stop();
    }

    SourceState state() const override { return _live ? kLive : kEnded; }
    bool remote() const override { return false; }
    bool is_screencast() const override { return true; }
    absl::optional<bool> needs_denoising() const override { return false; }

    // Called back by the capturer for each CaptureFrame(). The result is kept even on failure,
    // because _open() and _tick() read it right after the capture to tell a lasting error from a
    // passing one.
    void OnCaptureResult(webrtc::DesktopCapturer::Result result, std::unique_ptr<webrtc::DesktopFrame> frame) override {
        _lastResult = result;
        if (result != webrtc::DesktopCapturer::Result::SUCCESS || !frame) return;
        _deliver(*frame);
    }

private:
    // Returns an empty string on success. Runs on the capture thread, and a failure after the
    // capturer is stored resets it again, so none is left half set up.
    QString _open() {
        webrtc::DesktopCaptureOptions options = webrtc::DesktopCaptureOptions::CreateDefault();
#ifdef _WIN32
        options.set_allow_directx_capturer(true);  // DXGI, falling back to GDI
#elif defined(WEBRTC_USE_PIPEWIRE)
        options.set_allow_pipewire(false);  // X11; a Wayland session needs the portal's own picker
#endif
        std::unique_ptr<webrtc::DesktopCapturer> capturer = _target.kind == CaptureTarget::Kind::window
                                                                ? webrtc::DesktopCapturer::CreateWindowCapturer(options)
                                                                : webrtc::DesktopCapturer::CreateScreenCapturer(options);
        if (!capturer) return QStringLiteral("no desktop capturer on this system");
        // The pointer is part of what a viewer needs to follow.
        _capturer = std::make_unique<webrtc::DesktopAndCursorComposer>(std::move(capturer), options);
        // Registers this object for OnCaptureResult(), so it has to come before the first
        // CaptureFrame().
        _capturer->Start(this);
        if (!_capturer->SelectSource(_target.id)) {
            _capturer.reset();
            return QStringLiteral("capture source not found");
        }
        // Starts from a passing error, so that only a result reported by this capture can count as
        // permanent. A temporary failure does not fail the start; the next tick tries again.
        _lastResult = webrtc::DesktopCapturer::Result::ERROR_TEMPORARY;
        _capturer->CaptureFrame();
        if (_lastResult == webrtc::DesktopCapturer::Result::ERROR_PERMANENT) {
            _capturer.reset();
            return QStringLiteral("capture source cannot be captured");
        }
        // Has to be set before the first tick runs, since a tick that finds it false ends the
        // loop.
        _live = true;
        _schedule(_interval);
        return {};
    }

    void _schedule(int delayMs) {
        _thread->PostDelayedTask([this] { _tick(); }, webrtc::TimeDelta::Millis(delayMs));
    }

    // Each tick queues the next one only after its own capture, so captures never overlap or pile
    // up. Temporary errors just skip a frame.
    void _tick() {
        if (!_capturer || !_live) return;
        // With an interval of 66 ms, a capture of 20 ms leaves a wait of 46; one of 80 ms leaves
        // the minimum of 1.
        const int64_t started = rtc::TimeMillis();
        _capturer->CaptureFrame();
        if (_lastResult == webrtc::DesktopCapturer::Result::ERROR_PERMANENT) {
            // The window closed or the screen went away: the track ends.
            _live = false;
            _capturer.reset();
            // Returning without a new task ends the loop; the thread itself stays up until stop().
            return;
        }
        // Keeps the rate: the time the capture took comes off the wait.
        _schedule(std::max<int>(1, _interval - int(rtc::TimeMillis() - started)));
    }

    // Fits the size first and asks the adapter before any pixel work, so a frame it drops costs no
    // conversion. The picture is converted at full size and then scaled once, straight to the
    // final size.
    void _deliver(const webrtc::DesktopFrame& frame) {
        const QSize fitted = fitInto({frame.size().width(), frame.size().height()}, _box);
        if (fitted.isEmpty()) return;
        int width = 0, height = 0, cropWidth = 0, cropHeight = 0, cropX = 0, cropY = 0;
        // One clock reading serves both the adapter's rate decision and the frame's timestamp.
        const int64_t now = rtc::TimeMicros();
        // The encoder may ask for less (bandwidth, load): the adapter says how much.
        if (!AdaptFrame(fitted.width(), fitted.height(), now, &width, &height, &cropWidth, &cropHeight, &cropX, &cropY)) return;
        auto full = webrtc::I420Buffer::Create(frame.size().width(), frame.size().height());
        // The desktop frame is B, G, R, A in memory: libyuv's ARGB.
        libyuv::ARGBToI420(frame.data(), frame.stride(), full->MutableDataY(), full->StrideY(), full->MutableDataU(),
                           full->StrideU(), full->MutableDataV(), full->StrideV(), frame.size().width(), frame.size().height());
        rtc::scoped_refptr<webrtc::I420Buffer> out = full;
        // The converted buffer is used as it is when neither the box nor the adapter reduced the
        // size.
        if (width != full->width() || height != full->height()) {
            out = webrtc::I420Buffer::Create(width, height);
            out->ScaleFrom(*full);
        }
        OnFrame(webrtc::VideoFrame::Builder().set_video_frame_buffer(out).set_timestamp_us(now).build());
    }

    const CaptureTarget _target;
    const QSize _box;
    const int _interval;  // ms between captures
    std::unique_ptr<rtc::Thread> _thread;
    std::unique_ptr<webrtc::DesktopCapturer> _capturer;  // the capture thread only
    // Written and read on the capture thread once the loop is set up, so it needs no atomic.
    webrtc::DesktopCapturer::Result _lastResult = webrtc::DesktopCapturer::Result::SUCCESS;
    // Set on the capture thread, while state() may be asked from another.
    std::atomic<bool> _live{false};
    std::atomic<bool> _stopped{false};
};

// Throws MediaError for an id that does not parse, a source that does not start or a track the
// factory does not make.
std::shared_ptr<ScreenShareTrack> ScreenShareTrack::create(webrtc::PeerConnectionFactoryInterface& factory,
                                                           const ScreenCaptureOptions& options, std::shared_ptr<void> threads) {
    const std::optional<CaptureTarget> target = parseSourceId(options.sourceId);
    if (!target) throw MediaError(QStringLiteral("unknown capture source: ") + options.sourceId);
    // Zero or a negative rate means 15; 120 is cut to 60.
    const int frameRate = options.maxFrameRate > 0 ? std::min(options.maxFrameRate, 60) : 15;
    auto source = rtc::make_ref_counted<ScreenSource>(*target, QSize(options.width, options.height), frameRate);
    // Comes before the track is made, so a source that cannot be captured never gets one.
    source->start();
    const std::string label = "screen-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    auto track = factory.CreateVideoTrack(label, source.get());
    if (!track) {
        source->stop();
        throw MediaError(QStringLiteral("screen track not created"));
    }
    // Text and detail stay sharp: under load the frame rate gives way, not the resolution.
    track->set_content_hint(webrtc::VideoTrackInterface::ContentHint::kDetailed);
    // The constructor is private, so std::make_shared cannot reach it.
    return std::shared_ptr<ScreenShareTrack>(new ScreenShareTrack(options, std::move(source), std::move(track), std::move(threads)));
}

ScreenShareTrack::ScreenShareTrack(ScreenCaptureOptions options, rtc::scoped_refptr<ScreenSource> source,
                                   rtc::scoped_refptr<webrtc::VideoTrackInterface> track, std::shared_ptr<void> threads)
    : _threads(std::move(threads)), _options(std::move(options)), _source(std::move(source)), _track(std::move(track)),
      _preview(std::make_unique<VideoFeed>(*this)) {
    _preview->attach(_track);
}

ScreenShareTrack::~ScreenShareTrack() { stop(); }

QImage ScreenShareTrack::lastFrame() const { return _preview ? _preview->lastFrame() : QImage(); }

// Repeated calls do nothing, and the destructor relies on that. The flag is a plain bool, so calls
// must not overlap on different threads. The track is disabled but still held, so rtcTrack() stays
// valid afterwards.
void ScreenShareTrack::stop() {
    if (_stopped) return;
    _stopped = true;
    _preview->detach();
    _source->stop();
    _track->set_enabled(false);
}

}  // namespace vell::media
