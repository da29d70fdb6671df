/*
 * Loads the ads, keeps the last good list and reports what the user sees and clicks. Starting
 * loads once and arms a periodic reload; both use the same refresh, whose attempt number lets a
 * reset, a disposal or a newer load discard its result. Reports run in the background and do not
 * hold up the caller.
 */
#include "core/ads_controller.h"

#include <QUrl>

namespace vell {

AdsController::AdsController(ApiClient& api, Browser& browser, Clock& clock, QObject* parent)
    : Observable(parent), _api(api), _browser(browser), _clock(clock) {}

void AdsController::start() {
    if (_started || isDisposed()) return;
    _started = true;
    spawn(refresh(), "ads load");
    _reloadTimer = _clock.periodic(reloadInterval, this, [this] { spawn(refresh(), "ads reload"); });
}

QCoro::Task<void> AdsController::refresh() {
    const quint64 attempt = _loads.next();
    const auto alive = _life.watch();
    try {
        std::vector<VellAd> loaded = co_await _api.fetchAds();
        // The life test comes first: the others read members of an object that may be gone.
        if (!alive || !_loads.isCurrent(attempt) || isDisposed()) co_return;
        _ads = std::move(loaded);
        notifyListeners();
    } catch (...) {
        // A failed load keeps the ads already shown.
    }
}

std::vector<VellAd> AdsController::adsFor(const QString& placement) const {
    std::vector<VellAd> found;
    for (const VellAd& ad : _ads) {
        if (ad.placement == placement) found.push_back(ad);
    }
    return found;
}

void AdsController::recordImpression(const VellAd& ad) {
    const QDateTime now = _clock.now();
    const auto last = _impressions.constFind(ad.id);
    // An impression 3599 seconds after the last report is skipped, one after 3600 is reported.
    if (last != _impressions.constEnd() && last->secsTo(now) < impressionGapSeconds) return;
    // Stored before the report: a failed report also counts for the hour.
    _impressions.insert(ad.id, now);
    spawn(_api.reportAd(ad.id, AdEvent::impression), "ad impression");
}

QCoro::Task<void> AdsController::openAd(VellAd ad) {
    spawn(_api.reportAd(ad.id, AdEvent::click), "ad click");
    // The click is already reported, so a refused link counts as well.
    const QUrl link(ad.linkUrl, QUrl::StrictMode);
    if (!link.isValid()) co_return;
    const QString scheme = link.scheme();
    if (scheme != QStringLiteral("https") && scheme != QStringLiteral("http")) co_return;
    try {
        _browser.openUrl(link);
    } catch (...) {
    }
}

// Impression times are kept, so the hourly limit holds across a reset.
void AdsController::reset() {
    _started = false;
    _reloadTimer.cancel();
    _loads.invalidate();
    _ads.clear();
    notifyListeners();
}

void AdsController::dispose() {
    _reloadTimer.cancel();
    _loads.invalidate();
    Observable::dispose();
}

}  // namespace vell
