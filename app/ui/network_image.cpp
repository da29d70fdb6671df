/*
 * Fetches a picture over http or https, decodes it at a reduced size on a worker thread and keeps
 * the result in a cache. A load checks the address and the cache first, then waits for the reply,
 * then for the decode, and only a good picture is stored. Either wait may outlive the loader, so
 * it is looked at again after each.
 */
#include "ui/network_image.h"

#include "core/image_picker.h"

#include <QBuffer>
#include <QImageReader>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QtConcurrent>

#include <QCoroFuture>
#include <QCoroNetworkReply>

#include <algorithm>

namespace vell {

namespace {
Q_LOGGING_CATEGORY(imageLog, "vell.images", QtWarningMsg)

// Runs on a worker: only values in, a value out.
QImage decode(QByteArray bytes, QSize fit, NetworkImages::Fit mode) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The size is asked for before any pixels are decoded, and an unknown one is refused. The
    // product is taken in 64 bits so that huge sides cannot overflow.
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > 64LL * 1000 * 1000) return {};
    QSize target = size;
    const QSize limit(NetworkImages::maxSide, NetworkImages::maxSide);
    if (mode == NetworkImages::Fit::cover) {
        // Only when both sides exceed the box, so nothing is enlarged: 4000x2000 for 200x200
        // becomes 400x200 here, but 200x100 in the other mode.
        if (target.width() > fit.width() && target.height() > fit.height()) target.scale(fit, Qt::KeepAspectRatioByExpanding);
        if (target.width() > limit.width() || target.height() > limit.height()) target.scale(limit, Qt::KeepAspectRatio);
    } else {
        const QSize bound = fit.boundedTo(limit);
        if (target.width() > bound.width() || target.height() > bound.height()) target.scale(bound, Qt::KeepAspectRatio);
    }
    // A very flat picture can scale to a side of 0: 5000x2 within 100x100 gives 100x0, raised to
    // 100x1.
    reader.setScaledSize(target.expandedTo(QSize(1, 1)));
    // Qt's own default, held per reader: a larger decode of the image picker meanwhile is its alone.
    return readImageWithin(reader, 256);
}
}  // namespace

NetworkImages::NetworkImages(QObject* parent) : QObject(parent), _http(new QNetworkAccessManager(this)), _cache(64) {}

NetworkImages::~NetworkImages() = default;

NetworkImages& NetworkImages::shared() {
    static auto* images = new NetworkImages;
    return *images;
}

bool NetworkImages::isAllowed(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"));
}

QCoro::Task<std::optional<QImage>> NetworkImages::load(QUrl url, QSize fit, Fit mode) {
    if (!isAllowed(url) || fit.isEmpty()) co_return std::nullopt;
    // Size and mode belong to the key because the cached picture is already scaled for them.
    const QString key = url.toString() + QLatin1Char('@') + QString::number(fit.width()) + QLatin1Char('x') +
                        QString::number(fit.height()) + (mode == Fit::cover ? QLatin1Char('c') : QLatin1Char('w'));
    if (const QImage* cached = _cache.object(key)) co_return QImage(*cached);

    QNetworkRequest request(url);
    request.setTransferTimeout(20000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(3);
    QPointer<NetworkImages> self(this);
    QPointer<QNetworkReply> reply = _http->get(request);
    bool tooLarge = false;
    // A missing length reads as 0 and passes here; the count of received bytes below catches such
    // a body.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, &tooLarge] {
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (length > maxBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, &tooLarge](qint64 received, qint64) {
        if (received > maxBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    co_await qCoro(reply.data()).waitForFinished();
    // The reply goes with the loader that owns its manager, so test both before touching either.
    if (!self || !reply) co_return std::nullopt;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (tooLarge || reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        qCDebug(imageLog) << "image not loaded:" << url.host() << (tooLarge ? "too large" : reply->errorString());
        co_return std::nullopt;
    }
    const QByteArray bytes = reply->readAll();
    const QImage image = co_await QtConcurrent::run(decode, bytes, fit, mode);
    if (!self || image.isNull()) co_return std::nullopt;
    // Each picture costs 1, so the limit of 64 counts pictures, not bytes. The cache owns the
    // copy; failures are not stored, so a later load tries again.
    _cache.insert(key, new QImage(image), 1);
    co_return image;
}

}  // namespace vell
