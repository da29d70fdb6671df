/*
 * Lists the monitors and program windows of an X11 desktop, each with a PNG thumbnail where its
 * pixels could be read. list() runs readDesktop() on a pool thread and gets back either the
 * sources or a failure text, which it throws again in the awaiting coroutine. Each read opens its
 * own display connection, so no Xlib handle passes between threads. The process-wide error handler
 * is swapped during a read, and a mutex keeps readers from mixing up each other's handlers.
 */
#include "platform/capture_source_lister.h"

#include "core/text.h"

#include <QBuffer>
#include <QImage>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace vell {
namespace {

// Errors of a window that went away while it was read are expected; they must not end the process.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Fits the image into the box with its proportions kept: 1920x1080 in a 320x200 box becomes
// 320x180. A null image, as grab() returns on failure, gives empty bytes, so the source stays in
// the list without a thumbnail.
QByteArray png(const QImage& image, QSize box) {
    if (image.isNull()) return {};
    const QImage scaled = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    scaled.save(&buffer, "PNG");
    return bytes;
}

// The pixels of a drawable's rectangle, or a null image (32-bit visuals only).
QImage grab(Display* x, Drawable drawable, int left, int top, unsigned width, unsigned height) {
    if (width == 0 || height == 0) return {};
    XImage* raw = XGetImage(x, drawable, left, top, width, height, AllPlanes, ZPixmap);
    if (!raw) return {};
    QImage image;
    if (raw->bits_per_pixel == 32) {
        // This QImage only borrows the XImage's memory, so copy() has to take the pixels before
        // XDestroyImage frees them.
        image = QImage(reinterpret_cast<const uchar*>(raw->data), int(width), int(height), raw->bytes_per_line,
                       QImage::Format_RGB32)
                    .copy();
    }
    XDestroyImage(raw);
    return image;
}

// Tries the UTF-8 title first, then the older WM_NAME. Trimming turns a title of blanks into an
// empty name, which makes readDesktop() skip the window.
QString windowName(Display* x, Window window) {
    const Atom netName = XInternAtom(x, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QString name;
    // The length counts 32-bit units, so 1024 reads at most 4096 bytes of title.
    if (XGetWindowProperty(x, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data) {
        name = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
        XFree(data);
    }
    if (name.isEmpty()) {
        char* plain = nullptr;
        if (XFetchName(x, window, &plain) && plain) {
            name = QString::fromLocal8Bit(plain);
            XFree(plain);
        }
    }
    return name.trimmed();
}

// The window manager's list of program windows, or, without one, the mapped top-level windows.
std::vector<Window> programWindows(Display* x, Window root) {
    std::vector<Window> windows;
    // Asking only for an existing atom gives None when nothing on this server has ever used the
    // name; the window tree is read instead.
    const Atom clientList = XInternAtom(x, "_NET_CLIENT_LIST", True);
    if (clientList != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, root, clientList, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
                Success &&
            data) {
            // Xlib returns 32-bit properties as an array of unsigned long, even where long has 64
            // bits. Reading them as 32-bit integers would split each id in two there.
            const auto* ids = reinterpret_cast<const unsigned long*>(data);
            windows.assign(ids, ids + count);
            XFree(data);
            // An empty list is treated like a missing one and falls through to the window tree.
            if (!windows.empty()) return windows;
        }
    }
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // These are the root's direct children, mapped or not; the checks in readDesktop() drop the
    // unmapped ones.
    if (XQueryTree(x, root, &rootReturn, &parent, &children, &count) && children) {
        windows.assign(children, children + count);
        XFree(children);
    }
    return windows;
}

std::vector<CaptureSource> readDesktop(QSize thumbnail) {
    // One reader at a time: Xlib's error handler is process-wide.
    static std::mutex reading;
    const std::lock_guard lock(reading);
    Display* x = XOpenDisplay(nullptr);
    if (!x) throw std::runtime_error("no X display");
    // Declared after the lock and so destroyed before it: the connection closes while the mutex is
    // still held.
    const std::unique_ptr<Display, int (*)(Display*)> closer(x, XCloseDisplay);
    XErrorHandler previous = XSetErrorHandler(ignoreXError);
    const Window root = DefaultRootWindow(x);
    std::vector<CaptureSource> sources;

    int monitors = 0;
    XRRMonitorInfo* info = nullptr;
    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(x, &eventBase, &errorBase)) info = XRRGetMonitors(x, root, True, &monitors);
    // Monitors get entries of their own only when there are several. With one, or without RandR,
    // the whole root window is the single screen, "screen:-1".
    if (info && monitors > 1) {
        // The capturer names a monitor by its name atom.
        for (int i = 0; i < monitors; ++i) {
            const XRRMonitorInfo& m = info[i];
            sources.push_back({QStringLiteral("screen:%1").arg(qulonglong(m.name)),
                               QStringLiteral("مانیتور ") + toPersianDigits(i + 1), CaptureSource::Type::screen,
                               png(grab(x, root, m.x, m.y, unsigned(m.width), unsigned(m.height)), thumbnail)});
        }
    } else {
        XWindowAttributes attributes{};
        XGetWindowAttributes(x, root, &attributes);
        sources.push_back({QStringLiteral("screen:-1"), QStringLiteral("مانیتور ") + toPersianDigits(1),
                           CaptureSource::Type::screen,
                           png(grab(x, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height)), thumbnail)});
    }
    if (info) XRRFreeMonitors(info);

    for (Window window : programWindows(x, root)) {
        XWindowAttributes attributes{};
        // A window can close between the listing and this call, which then returns zero.
        if (!XGetWindowAttributes(x, window, &attributes)) continue;
        // Leaves out windows that are not on view, input-only windows, which have no pixels, and
        // those that bypass the window manager, such as menus and tooltips.
        if (attributes.map_state != IsViewable || attributes.c_class != InputOutput || attributes.override_redirect) continue;
        if (attributes.width < 2 || attributes.height < 2) continue;
        const QString name = windowName(x, window);
        if (name.isEmpty()) continue;
        sources.push_back({QStringLiteral("window:%1").arg(qulonglong(window)), name, CaptureSource::Type::window,
                           png(grab(x, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height)), thumbnail)});
    }
    // Errors arrive asynchronously. XSync waits until the server has handled all requests, so a
    // late error still meets ignoreXError and not the restored handler.
    XSync(x, False);
    XSetErrorHandler(previous);
    return sources;
}

class X11SourceLister final : public CaptureSourceLister {
    // What the pool thread hands back: an empty failure means the read succeeded, even if it found
    // no sources.
    struct Read {
        std::vector<CaptureSource> sources;
        QString failure;
    };

public:
    QCoro::Task<std::vector<CaptureSource>> list(QSize thumbnail) override {
        // Exceptions do not cross QtConcurrent as they are: the reason comes back as text.
        QFuture<Read> future = QtConcurrent::run([thumbnail] {
            try {
                return Read{readDesktop(thumbnail), {}};
            } catch (const std::exception& e) {
                return Read{{}, QString::fromUtf8(e.what())};
            }
        });
        Read read = co_await future;
        if (!read.failure.isEmpty()) throw std::runtime_error(read.failure.toStdString());
        co_return std::move(read.sources);
    }
};

}  // namespace

CaptureSourceLister& CaptureSourceLister::system() {
    static X11SourceLister lister;
    return lister;
}

}  // namespace vell
