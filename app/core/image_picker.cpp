#include "core/image_picker.h"

#include "core/api.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSize>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <set>

namespace vell {

namespace {

const QString tooLargeText = QStringLiteral("این عکس خیلی بزرگ است؛ عکسی کمتر از ۲۵ مگابایت انتخاب کن");
const QString unreadableText = QStringLiteral("این عکس خوانده نشد؛ عکس دیگری امتحان کن");
const QString stillTooLargeText = QStringLiteral("حجم عکس بعد از کوچک‌سازی هم زیاد است؛ عکس ساده‌تری انتخاب کن");
const QString tooManyPixelsText = QStringLiteral("ابعاد این عکس خیلی زیاد است؛ عکسی کمتر از ۱۲۸ مگاپیکسل انتخاب کن");

ApiException tooLarge() { return ApiException(tooLargeText); }
ApiException unreadable() { return ApiException(unreadableText); }

QString pngName(const QString& path) {
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) name.truncate(dot);
    return name + QStringLiteral(".png");
}

// Qt keeps one allocation limit for the whole process. A reader that needs more than Qt's
// own value holds it raised only while it decodes; every reader first checks the header
// against its own limit, so that raise never lets another reader decode more than its own.
std::mutex& limitMutex() {
    static std::mutex mutex;
    return mutex;
}
struct RaisedLimits {
    int base = -1;            // Qt's value before any raise
    std::multiset<int> active;  // the limits of the readers decoding now
};
RaisedLimits& raisedLimits() {
    static RaisedLimits limits;
    return limits;
}

class ScopedAllocationLimit {
public:
    explicit ScopedAllocationLimit(int megabytes) {
        std::lock_guard lock(limitMutex());
        RaisedLimits& limits = raisedLimits();
        if (limits.base < 0) limits.base = QImageReader::allocationLimit();
        if (limits.base == 0 || megabytes <= limits.base) return;  // no Qt limit, or already enough
        _megabytes = megabytes;
        limits.active.insert(megabytes);
        QImageReader::setAllocationLimit(*limits.active.rbegin());
    }
    ~ScopedAllocationLimit() {
        if (_megabytes == 0) return;
        std::lock_guard lock(limitMutex());
        RaisedLimits& limits = raisedLimits();
        limits.active.erase(limits.active.find(_megabytes));
        QImageReader::setAllocationLimit(limits.active.empty() ? limits.base : *limits.active.rbegin());
    }
    ScopedAllocationLimit(const ScopedAllocationLimit&) = delete;
    ScopedAllocationLimit& operator=(const ScopedAllocationLimit&) = delete;

private:
    int _megabytes = 0;
};

// A picture within maxPixels may need up to 512 MiB when its format cannot be decoded at a
// smaller size (PNG, WebP).
constexpr int pickerDecodeLimitMb = 512;

QByteArray encodeScaled(const QByteArray& bytes, QSize target) {
    QBuffer input;
    input.setData(bytes);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    reader.setAutoTransform(false);
    reader.setScaledSize(target);
    QImage frame = readImageWithin(reader, pickerDecodeLimitMb);
    if (frame.isNull()) return {};
    if (frame.size() != target) {
        frame = frame.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    QByteArray png;
    QBuffer output(&png);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "png");
    if (!writer.write(frame)) return {};
    return png;
}

}  // namespace

QImage readImageWithin(QImageReader& reader, int megabytes) {
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return {};
    // The decoder allocates the whole picture in the format the header announces.
    const QImage::Format format = reader.imageFormat();
    const int bits = format == QImage::Format_Invalid ? 32 : std::max(1, int(QImage::toPixelFormat(format).bitsPerPixel()));
    const qint64 bytes = (qint64(size.width()) * bits + 7) / 8 * qint64(size.height());
    if (bytes > (qint64(megabytes) << 20)) return {};
    ScopedAllocationLimit limit(megabytes);
    return reader.read();
}

QSize scaledImageSize(QSize natural, int maxSide) {
    const int w = natural.width();
    const int h = natural.height();
    const int longer = std::max(w, h);
    const double factor = longer > maxSide ? double(maxSide) / double(longer) : 1.0;
    const auto side = [&](int length) {
        return std::clamp(static_cast<int>(std::lround(length * factor)), 1, maxSide);
    };
    return QSize(side(w), side(h));
}

PickedImage prepareImageFile(const QString& path, ImageLimits limits) {
    QFile file(path);
    // The size is checked before the file is read, and again after, so a huge file is
    // neither held in memory nor decoded.
    if (file.exists() && file.size() > maxImageFileBytes) throw tooLarge();
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    const QByteArray bytes = file.read(maxImageFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        throw std::runtime_error("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    file.close();
    if (bytes.size() > maxImageFileBytes) throw tooLarge();

    QSize natural;
    {
        // Only the header: the dimensions are known without decoding a single pixel.
        QBuffer input;
        input.setData(bytes);
        input.open(QIODevice::ReadOnly);
        QImageReader reader(&input);
        natural = reader.size();
        if (!natural.isValid() || natural.isEmpty() || !reader.canRead()) throw unreadable();
    }
    if (qint64(natural.width()) * qint64(natural.height()) > limits.maxPixels) throw ApiException(tooManyPixelsText);

    const QSize target = scaledImageSize(natural, limits.maxSide);
    const QByteArray png = encodeScaled(bytes, target);
    if (png.isEmpty()) throw unreadable();
    if (png.size() > limits.maxBytes) throw ApiException(stillTooLargeText);
    return PickedImage{png, pngName(path)};
}

QCoro::Task<std::optional<PickedImage>> pickImage(ImageLimits limits, FileDialog& dialog) {
    FileDialog::TypeGroup pictures;
    pictures.label = QStringLiteral("تصویر");
    pictures.extensions = QStringList{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp")};
    const std::optional<QString> path = co_await dialog.openFile(pictures);
    if (!path) co_return std::nullopt;
    co_return co_await prepareImageFileInBackground(*path, limits);
}

QCoro::Task<PickedImage> prepareImageFileInBackground(QString path, ImageLimits limits) {
    // Exceptions do not cross QFuture unless they are QExceptions: carry them by hand.
    struct Outcome {
        std::optional<PickedImage> image;
        std::exception_ptr failure;
    };
    QFuture<Outcome> work = QtConcurrent::run([path, limits] {
        try {
            return Outcome{prepareImageFile(path, limits), nullptr};
        } catch (...) {
            return Outcome{std::nullopt, std::current_exception()};
        }
    });
    Outcome outcome = co_await work;
    if (outcome.failure) std::rethrow_exception(outcome.failure);
    co_return std::move(*outcome.image);
}

}  // namespace vell
