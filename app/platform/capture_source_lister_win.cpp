/*
 * Turns the desktop sources that the win32 layer lists into CaptureSource values, with raw pixels
 * encoded as PNG. list() does this on a pool thread and awaits the result, so the calling thread
 * is not blocked.
 */
#include "platform/capture_source_lister.h"

#include "platform/win32/capture_sources.h"

#include "core/text.h"

#include <QBuffer>
#include <QImage>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace vell {
namespace {

QString toQString(const std::wstring& text) { return QString::fromWCharArray(text.data(), qsizetype(text.size())); }

std::vector<CaptureSource> readDesktop(QSize thumbnail) {
    std::vector<CaptureSource> sources;
    int screens = 0;
    for (const win32::CaptureSourceInfo& info : win32::listCaptureSources(thumbnail.width(), thumbnail.height())) {
        CaptureSource source;
        source.id = toQString(info.id);
        const bool screen = info.kind == win32::CaptureSourceInfo::Kind::screen;
        source.type = screen ? CaptureSource::Type::screen : CaptureSource::Type::window;
        // The counter moves only for screens, so the order screen, window, screen still numbers
        // the screens 1 and 2.
        source.name = screen ? QStringLiteral("مانیتور ") + toPersianDigits(++screens) : toQString(info.name);
        // A width of zero skips the encoding and leaves the thumbnail empty.
        if (info.thumbWidth > 0) {
            // The image borrows the pixels of info, which outlive it within this loop step; a row
            // is four bytes per pixel with no padding.
            const QImage image(info.bgra.data(), info.thumbWidth, info.thumbHeight, info.thumbWidth * 4, QImage::Format_RGB32);
            QBuffer buffer(&source.thumbnail);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        sources.push_back(std::move(source));
    }
    return sources;
}

class WindowsSourceLister final : public CaptureSourceLister {
public:
    QCoro::Task<std::vector<CaptureSource>> list(QSize thumbnail) override {
        QFuture<std::vector<CaptureSource>> future = QtConcurrent::run([thumbnail] { return readDesktop(thumbnail); });
        co_return co_await future;
    }
};

}  // namespace

CaptureSourceLister& CaptureSourceLister::system() {
    static WindowsSourceLister lister;
    return lister;
}

}  // namespace vell
