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

// Qt refuses to decode images above 256 MiB by default; a picture within maxPixels may need
// up to 512 MiB when its format cannot be decoded at a smaller size (PNG, WebP).
void allowLargeDecodes() {
    static const bool raised = [] {
        QImageReader::setAllocationLimit(std::max(QImageReader::allocationLimit(), 512));
        return true;
    }();
    (void)raised;
}

QByteArray encodeScaled(const QByteArray& bytes, QSize target) {
    QBuffer input;
    input.setData(bytes);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    reader.setAutoTransform(false);
    reader.setScaledSize(target);
    QImage frame = reader.read();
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
    allowLargeDecodes();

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
