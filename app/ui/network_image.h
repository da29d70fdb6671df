#pragma once

#include <QCache>
#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

namespace vell {

// Pictures from the network for avatars and covers: http and https addresses only, a cap on the
// body (the transfer is aborted beyond it), decoding off the UI thread at a bounded size, and one
// cache for the process. A failure is an empty result, so a view shows its fallback.
class NetworkImages : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maxBytes = 4 * 1024 * 1024;
    static constexpr int maxSide = 1024;

    explicit NetworkImages(QObject* parent = nullptr);
    ~NetworkImages() override;

    // The one loader of the process.
    static NetworkImages& shared();

    // How a picture is scaled down to the box it is decoded for.
    enum class Fit {
        within,  // the whole picture inside the box
        cover,   // the box filled, the picture's overflow cut by the view
    };

    // The picture at `url`, scaled down to `fit` (never above maxSide), or none.
    QCoro::Task<std::optional<QImage>> load(QUrl url, QSize fit, Fit mode = Fit::within);

    static bool isAllowed(const QUrl& url);

private:
    QNetworkAccessManager* _http;
    QCache<QString, QImage> _cache;
};

}  // namespace vell
