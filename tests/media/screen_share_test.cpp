/*
 * Checks screen sharing from its parts up to a whole call. Source ids, size fitting and the frame
 * mailbox are tested alone with fixed inputs. The call tests paint a virtual X display red on the
 * left and blue on the right, let one engine capture and publish it through the local media
 * service, and look for the same two colors in what the other engine receives. Capture finds the
 * painted display through the DISPLAY variable, so the display has to exist before a track is
 * created. Frames and room events are gathered while a test runs its event loop, so a check that
 * nothing arrived first has to let the loop turn.
 */
#include "media_peers.h"
#include "screen_capture.h"
#include "video_frames.h"

#include "support/virtual_display.h"

#include <api/video/i420_buffer.h>

#include <X11/Xlib.h>

#include <QThread>

#include <gtest/gtest.h>

using namespace vell;
using namespace vell::media;
using namespace vell::media::test_peers;
using namespace std::chrono_literals;

namespace {

TEST(ScreenSourceId, NamesAScreenOrAWindow) {
    using Kind = CaptureTarget::Kind;
    // An empty id means the same as screen -1. A trailing ":0" is accepted after a screen number
    // but ":1" is not, and window 0 and screens below -1 give no target.
    const struct {
        const char* id;
        std::optional<CaptureTarget> target;
    } cases[] = {
        {"", CaptureTarget{Kind::screen, -1}},
        {"screen:-1", CaptureTarget{Kind::screen, -1}},
        {"screen:1:0", CaptureTarget{Kind::screen, 1}},
        {"window:4194305", CaptureTarget{Kind::window, 4194305}},
        {"window:0", std::nullopt},
        {"screen:-2", std::nullopt},
        {"tab:3", std::nullopt},
        {"screen:x", std::nullopt},
        {"screen:1:1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseSourceId(QString::fromLatin1(c.id)), c.target) << c.id;
}

TEST(ScreenFit, KeepsTheAspectAndNeverEnlarges) {
    // A 0x0 box sets no limit, while an empty frame gives a default QSize, which is -1x-1 and not
    // 0x0. The 853x480 row guards the rounding: 853 / 1280 * 720 is 479.8, so cutting off the
    // fraction would lose a line.
    const struct {
        QSize frame, box, fitted;
    } cases[] = {
        {{1920, 1080}, {1280, 720}, {1280, 720}},
        {{1280, 720}, {853, 480}, {853, 480}},
        {{1600, 1200}, {1280, 720}, {960, 720}},    // 4:3 into 16:9: height decides
        {{2560, 1080}, {1920, 1080}, {1920, 810}},  // ultra-wide: width decides
        {{800, 600}, {1920, 1080}, {800, 600}},
        {{1920, 1080}, {0, 0}, {1920, 1080}},
        {{0, 0}, {1280, 720}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(fitInto(c.frame, c.box), c.fitted) << c.frame.width() << "x" << c.frame.height();
}

// A solid frame of the given color, in libwebrtc's I420.
webrtc::VideoFrame solidFrame(int width, int height, uint8_t y, uint8_t u, uint8_t v) {
    auto buffer = webrtc::I420Buffer::Create(width, height);
    webrtc::I420Buffer::SetBlack(buffer.get());
    // The fills count stride times rows, so any padding at the end of a row is covered too. The
    // chroma planes have their own stride and height, about half those of the luma plane.
    std::fill_n(buffer->MutableDataY(), buffer->StrideY() * height, y);
    std::fill_n(buffer->MutableDataU(), buffer->StrideU() * buffer->ChromaHeight(), u);
    std::fill_n(buffer->MutableDataV(), buffer->StrideV() * buffer->ChromaHeight(), v);
    return webrtc::VideoFrame::Builder().set_video_frame_buffer(buffer).set_timestamp_us(1).build();
}

TEST(FrameMailbox, TheLoopGetsTheNewestFrameOnlyAndNothingAfterClose) {
    QObject context;
    std::vector<QImage> delivered;
    auto mailbox = std::make_unique<FrameMailbox>(&context, [&](const QImage& image) { delivered.push_back(image); });
    // A burst from an engine thread while the loop is busy: one delivery, the last frame.
    QThread* engine = QThread::create([&] {
        // The width carries the frame's number: the fiftieth is 16 + 2 * 50 = 116 pixels wide,
        // which is how the check below knows the last one.
        for (int i = 1; i <= 50; ++i) mailbox->OnFrame(solidFrame(16 + 2 * i, 8, 128, 128, 128));
    });
    engine->start();
    // Waiting blocks this thread without running its events, so all 50 frames are in before the
    // first delivery can happen. Turning the loop here could split the burst into several
    // deliveries.
    engine->wait();
    delete engine;
    test::drainEvents();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].size(), QSize(116, 8));

    // Pure red in BT.601 limited range: the image is red, not blue (no swapped channels).
    mailbox->OnFrame(solidFrame(4, 4, 81, 90, 240));
    test::drainEvents();
    ASSERT_EQ(delivered.size(), 2u);
    const QColor red = delivered[1].pixelColor(1, 1);
    // With Y 81 and V 240, red comes to 1.164 * 65 + 1.596 * 112, about 254, and blue falls to
    // about 0. The limits leave room for rounding only; swapped channels would miss both.
    EXPECT_GT(red.red(), 230);
    EXPECT_LT(red.blue(), 30);

    // A frame still queued when the consumer goes is never delivered.
    mailbox->OnFrame(solidFrame(4, 4, 81, 90, 240));
    mailbox->close();
    mailbox->OnFrame(solidFrame(4, 4, 81, 90, 240));
    // The loop must turn here, or the unchanged count would prove nothing about the queued frame
    // or the one offered after the close.
    test::drainEvents();
    EXPECT_EQ(delivered.size(), 2u);
}

// An X display whose root window shows red on its left half and blue on its right half.
class PaintedDisplay {
public:
    // If the server or the connection fails, _x stays null, ready() is false and DISPLAY is left
    // as it was.
    explicit PaintedDisplay(QSize size) : _display(size), _size(size) {
        if (!_display.ready() || !(_x = XOpenDisplay(_display.name().constData()))) return;
        const int screen = DefaultScreen(_x);
        const Window root = RootWindow(_x, screen);
        const Pixmap picture = XCreatePixmap(_x, root, size.width(), size.height(), DefaultDepth(_x, screen));
        GC gc = XCreateGC(_x, root, 0, nullptr);
        // The colors are raw pixel values, which fits a TrueColor screen with eight bits per
        // channel and red in the high byte.
        XSetForeground(_x, gc, 0xff0000);
        XFillRectangle(_x, picture, gc, 0, 0, size.width() / 2, size.height());
        XSetForeground(_x, gc, 0x0000ff);
        // The right part takes what the left one leaves, so an odd width has no unpainted column:
        // 5 splits into 2 and 3.
        XFillRectangle(_x, picture, gc, size.width() / 2, 0, size.width() - size.width() / 2, size.height());
        XFreeGC(_x, gc);
        XSetWindowBackgroundPixmap(_x, root, picture);
        // Setting the background alone draws nothing; clearing the window is what puts the picture
        // on the screen.
        XClearWindow(_x, root);
        // Xlib buffers requests, so this waits until the server has handled them and a capture
        // started next finds the picture.
        XSync(_x, False);
        _previous = qgetenv("DISPLAY");
        qputenv("DISPLAY", _display.name());
    }
    // The connection is closed here, before the _display member is destroyed. Without a connection
    // the environment was never changed, so there is nothing to undo.
    ~PaintedDisplay() {
        if (!_x) return;
        XCloseDisplay(_x);
        qputenv("DISPLAY", _previous);
    }
    bool ready() const { return _x != nullptr; }

private:
    test::VirtualDisplay _display;
    QSize _size;
    Display* _x = nullptr;
    QByteArray _previous;
};

// The left quarter is red and the right quarter blue, as on the painted screen.
::testing::AssertionResult showsThePicture(const QImage& image) {
    if (image.isNull()) return ::testing::AssertionFailure() << "no image";
    // Both samples lie far from the border between the colors, where scaling and encoding blend
    // them. In an 853 pixel wide image they are at 213 and 639, with the border near 426.
    const QColor left = image.pixelColor(image.width() / 4, image.height() / 4);
    const QColor right = image.pixelColor(image.width() * 3 / 4, image.height() / 4);
    // The limits are loose because the received picture has been through lossy video encoding.
    const bool red = left.red() > 170 && left.green() < 80 && left.blue() < 80;
    const bool blue = right.blue() > 170 && right.red() < 80 && right.green() < 80;
    if (red && blue) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "left " << left.name().toStdString() << ", right " << right.name().toStdString();
}

// A null participant gives nullopt as well, so a check that nothing is shared also passes once the
// participant is gone.
std::optional<TrackPublication> screenOf(Participant* participant) {
    if (!participant) return std::nullopt;
    for (const auto& publication : participant->trackPublications())
        if (publication.source == TrackSource::screenShare) return publication;
    return std::nullopt;
}

// The member order matters: the display comes first, so DISPLAY is set before either engine is
// made. Destruction runs backwards, so both peers dispose their rooms while the service and the
// display still exist.
class ScreenShare : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or a failed assertion in SetUp keeps the test body from running, so the tests can
        // rely on a painted display and a started service.
        if (!display.ready()) GTEST_SKIP() << "no Xvfb to capture";
        ASSERT_TRUE(service.start());
        alice.connect(service, "alice");
        bob.connect(service, "bob");
    }
    // What the voice controller asks for a 480-line share at 15 frames per second.
    ScreenCaptureOptions capture(const QString& sourceId = {}) const {
        // 853 is 480 * 16 / 9 rounded down, the width that a 1280x720 screen gets when fitted to
        // 480 lines.
        return ScreenCaptureOptions{sourceId, 853, 480, 15, VideoEncoding{1'200'000, 15}, false};
    }
    static VideoPublishOptions publish() {
        VideoPublishOptions options;
        options.name = QStringLiteral("screen");
        options.encoding = VideoEncoding{1'200'000, 15};
        // Without simulcast there is no smaller copy to be sent instead, and the test below waits
        // for the full 853x480.
        options.simulcast = false;
        return options;
    }

    PaintedDisplay display{QSize(1280, 720)};
    MediaService service;
    EnginePeer alice{440};
    EnginePeer bob{660};
};

TEST_F(ScreenShare, TheOtherEngineSeesTheScreenUntilItIsUnpublished) {
    auto track = test::runTask(alice.engine->createScreenShareTrack(capture()));
    ASSERT_NE(track, nullptr);
    test::runTask(alice.room->localParticipant()->publishVideoTrack(track, publish()), 30s);
    ASSERT_TRUE(alice.waitFor<LocalTrackPublished>());
    const auto own = screenOf(alice.room->localParticipant());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->videoTrack, track);  // the very track the controller published
    EXPECT_EQ(own->sid, track->sid());
    EXPECT_FALSE(track->sid().isEmpty());

    ASSERT_TRUE(bob.waitFor<TrackSubscribed>([&](const TrackSubscribed& e) { return e.sid == track->sid(); }, 20s));
    const auto seen = screenOf(bob.room->remoteParticipant("alice"));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->kind, TrackKind::video);
    ASSERT_NE(seen->videoTrack, nullptr);
    std::shared_ptr<VideoTrack> remote = seen->videoTrack;
    EXPECT_EQ(screenOf(bob.room->remoteParticipant("alice"))->videoTrack, remote);  // a stable identity

    // A 16:9 screen fitted into 853x480, with its colors where they were.
    int frames = 0;
    QObject::connect(remote.get(), &VideoTrack::frame, remote.get(), [&] { ++frames; });
    // Size and count are asked for together, so neither a single frame nor a stream of smaller
    // ones is enough.
    EXPECT_TRUE(test::waitUntil([&] { return remote->lastFrame().size() == QSize(853, 480) && frames >= 3; }, 20s))
        << remote->lastFrame().width() << "x" << remote->lastFrame().height() << ", " << frames << " frames";
    EXPECT_TRUE(showsThePicture(remote->lastFrame()));
    EXPECT_TRUE(showsThePicture(track->lastFrame()));  // the sharer's own preview

    test::runTask(alice.room->localParticipant()->stopScreenShare());
    // The sharer's side is checked at once, since its publication and event must be settled when
    // the stop task ends. The other side hears of it through the service and has to wait.
    EXPECT_FALSE(screenOf(alice.room->localParticipant()));
    EXPECT_TRUE(alice.saw<LocalTrackUnpublished>([&](const auto& e) { return e.sid == track->sid(); }));
    EXPECT_TRUE(bob.waitFor<TrackUnpublished>([&](const auto& e) { return e.identity == u"alice" && e.sid == track->sid(); }));
    EXPECT_FALSE(screenOf(bob.room->remoteParticipant("alice")));
    // Sharing again after a stop works.
    auto again = test::runTask(alice.engine->createScreenShareTrack(capture(QStringLiteral("screen:-1"))));
    test::runTask(alice.room->localParticipant()->publishVideoTrack(again, publish()), 30s);
    // Matching the new sid is essential: the peer keeps its old events, so an unfiltered wait
    // would be met at once by the first share's subscription.
    EXPECT_TRUE(bob.waitFor<TrackSubscribed>([&](const TrackSubscribed& e) { return e.sid == again->sid(); }, 20s));
}

// The room is disposed here and once more by the peer's destructor, so dispose() has to bear a
// second call.
TEST_F(ScreenShare, ADisposedRoomDeliversNoLateFrame) {
    auto track = test::runTask(alice.engine->createScreenShareTrack(capture()));
    test::runTask(alice.room->localParticipant()->publishVideoTrack(track, publish()), 30s);
    ASSERT_TRUE(bob.waitFor<TrackSubscribed>([&](const TrackSubscribed& e) { return e.sid == track->sid(); }, 20s));
    const auto seen = screenOf(bob.room->remoteParticipant("alice"));
    ASSERT_TRUE(seen);
    std::shared_ptr<VideoTrack> remote = seen->videoTrack;
    ASSERT_NE(remote, nullptr);
    int frames = 0;
    QObject::connect(remote.get(), &VideoTrack::frame, remote.get(), [&] { ++frames; });
    ASSERT_TRUE(test::waitUntil([&] { return frames >= 2; }, 20s));

    // Frames are flowing; the screens keep the track after the room went.
    test::runTask(bob.room->dispose());
    // Disposing runs the event loop, and frames may still arrive during it. Only those after its
    // end count as late.
    frames = 0;
    for (int i = 0; i < 30; ++i) test::pumpEventsOnce();
    EXPECT_EQ(frames, 0);
    EXPECT_FALSE(remote->lastFrame().isNull());
    // The sharer's track stopped by its owner gives no more frames either.
    int own = 0;
    QObject::connect(track.get(), &VideoTrack::frame, track.get(), [&] { ++own; });
    // No events are pumped between connecting the counter and stopping, so it shows what the loop
    // delivers after the stop.
    track->stop();
    track->stop();  // twice is harmless
    for (int i = 0; i < 30; ++i) test::pumpEventsOnce();
    EXPECT_EQ(own, 0);
}

// A resumed call keeps the share: the same track goes on reaching the other side.
TEST_F(ScreenShare, SurvivesAResumedSignalling) {
    auto track = test::runTask(alice.engine->createScreenShareTrack(capture()));
    test::runTask(alice.room->localParticipant()->publishVideoTrack(track, publish()), 30s);
    ASSERT_TRUE(bob.waitFor<TrackSubscribed>([&](const TrackSubscribed& e) { return e.sid == track->sid(); }, 20s));

    // A false result would mean that no connection was dropped, and the waits below would have
    // nothing to wait for.
    ASSERT_TRUE(service.cut("alice"));
    ASSERT_TRUE(alice.waitFor<RoomReconnecting>());
    ASSERT_TRUE(alice.waitFor<RoomReconnected>({}, 30s));
    EXPECT_FALSE(alice.saw<LocalTrackUnpublished>());
    const auto own = screenOf(alice.room->localParticipant());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->videoTrack, track);

    const auto seen = screenOf(bob.room->remoteParticipant("alice"));
    ASSERT_TRUE(seen);
    ASSERT_EQ(seen->sid, track->sid());
    // The counter starts after the reconnection, so earlier frames cannot satisfy the wait.
    int frames = 0;
    QObject::connect(seen->videoTrack.get(), &VideoTrack::frame, seen->videoTrack.get(), [&] { ++frames; });
    EXPECT_TRUE(test::waitUntil([&] { return frames >= 3; }, 20s));
    EXPECT_TRUE(showsThePicture(seen->videoTrack->lastFrame()));
}

TEST_F(ScreenShare, ASourceThatCannotBeCapturedFailsToStart) {
    // The first id is well formed but names no window on the fresh display; the second has an
    // unknown kind. Both must surface as MediaError from the task.
    for (const char* id : {"window:123456789", "monitor:1"}) {
        EXPECT_THROW(test::runTask(alice.engine->createScreenShareTrack(capture(QString::fromLatin1(id)))), MediaError) << id;
    }
}

// The screens may keep a track after the engine that made it is gone.
TEST(ScreenShareTrack, OutlivesItsEngine) {
    PaintedDisplay display{QSize(640, 360)};
    if (!display.ready()) GTEST_SKIP() << "no Xvfb to capture";
    auto engine = createWebRtcMediaEngine({std::make_shared<test::ToneSource>(0), std::make_shared<test::Recorder>()});
    auto track = test::runTask(engine->createScreenShareTrack(ScreenCaptureOptions{{}, 640, 360, 15, {}, false}));
    engine.reset();
    EXPECT_TRUE(test::waitUntil([&] { return !track->lastFrame().isNull(); }, 10s));
    EXPECT_TRUE(showsThePicture(track->lastFrame()));
    // Releasing the track while the engine is already gone is part of the test, and it happens
    // before the display is closed.
    track.reset();
}

}  // namespace
