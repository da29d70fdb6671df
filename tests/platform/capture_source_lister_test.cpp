/*
 * Lists capture sources on a private X server whose windows are known, then decodes the thumbnails
 * to check their size and colour. DISPLAY belongs to the whole process, so each test saves it,
 * points it at its own server before calling the lister, and writes the saved value back in its
 * last step.
 */
#include "platform/capture_source_lister.h"

#include "support/run_task.h"
#include "support/virtual_display.h"

#include <QImage>

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace vell;

namespace {

// A display with one named program window and one without a name.
TEST(CaptureSourceLister, ListsTheScreenAndNamedWindowsWithThumbnails) {
    test::VirtualDisplay display(QSize(1280, 720));
    if (!display.ready()) GTEST_SKIP() << "no Xvfb";
    const QByteArray previous = qgetenv("DISPLAY");
    qputenv("DISPLAY", display.name());
    Display* x = XOpenDisplay(display.name().constData());
    ASSERT_NE(x, nullptr);
    const Window root = DefaultRootWindow(x);
    // The last argument is the background colour, so the window shows plain red without any
    // drawing.
    const Window named = XCreateSimpleWindow(x, root, 100, 100, 400, 300, 0, 0, 0xff0000);
    XStoreName(x, named, "Counter-Strike 2");
    const Window unnamed = XCreateSimpleWindow(x, root, 600, 100, 200, 200, 0, 0, 0x00ff00);
    const Window hidden = XCreateSimpleWindow(x, root, 600, 400, 200, 200, 0, 0, 0x0000ff);
    XStoreName(x, hidden, "Hidden");
    XMapWindow(x, named);
    XMapWindow(x, unnamed);
    // Xlib buffers requests. This waits until the server has handled them, so the windows exist
    // and are mapped before the lister asks.
    XSync(x, False);

    const std::vector<CaptureSource> sources = test::runTask(CaptureSourceLister::system().list(QSize(360, 202)));
    ASSERT_FALSE(sources.empty());
    EXPECT_EQ(sources.front().type, CaptureSource::Type::screen);
    EXPECT_EQ(sources.front().id, "screen:-1");  // one monitor: the whole desktop
    const QImage screen = QImage::fromData(sources.front().thumbnail);
    // The height is the limit: 202 * 1280 / 720 = 359.1, cut to 359, just inside the 360 allowed.
    EXPECT_EQ(screen.size(), QSize(359, 202));  // 16:9 fitted, never stretched

    std::vector<CaptureSource> windows;
    for (const CaptureSource& s : sources)
        if (s.type == CaptureSource::Type::window) windows.push_back(s);
    ASSERT_EQ(windows.size(), 1u);  // neither the unnamed nor the unmapped window
    EXPECT_EQ(windows[0].id, QStringLiteral("window:%1").arg(qulonglong(named)));
    EXPECT_EQ(windows[0].name, QStringLiteral("Counter-Strike 2"));
    const QImage thumb = QImage::fromData(windows[0].thumbnail);
    ASSERT_FALSE(thumb.isNull());
    // 400x300 is 4:3, so 202 * 4 / 3 = 269.3 gives 269.
    EXPECT_EQ(thumb.size(), QSize(269, 202));
    const QColor middle = thumb.pixelColor(thumb.width() / 2, thumb.height() / 2);
    // Bounds instead of exact values allow for small colour changes from scaling and encoding.
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 50);

    XCloseDisplay(x);
    qputenv("DISPLAY", previous);
}

TEST(CaptureSourceLister, NoDisplayIsAFailureNotACrash) {
    const QByteArray previous = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":999");
    // The lister's error travels through the task and is thrown again by runTask.
    EXPECT_THROW(test::runTask(CaptureSourceLister::system().list(QSize(360, 202))), std::runtime_error);
    qputenv("DISPLAY", previous);
}

}  // namespace
