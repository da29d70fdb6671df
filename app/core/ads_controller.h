#pragma once

#include "core/api.h"
#include "core/vell_models.h"

#include "platform/browser.h"

#include "base/clock.h"
#include "base/observable.h"
#include "base/tasks.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <QCoroTask>

#include <vector>

namespace vell {

// The ads of the banners: reloaded every ten minutes while signed in, impressions reported
// at most once an hour per ad, clicks reported and opened in the browser. Every failure is
// swallowed.
class AdsController : public Observable {
    Q_OBJECT
public:
    static constexpr Millis reloadInterval{600'000};
    static constexpr qint64 impressionGapSeconds = 3600;

    explicit AdsController(ApiClient& api, Browser& browser = Browser::system(), Clock& clock = Clock::system(),
                           QObject* parent = nullptr);

    const std::vector<VellAd>& ads() const { return _ads; }
    bool started() const { return _started; }

    void start();
    QCoro::Task<void> refresh();
    // The ads of one placement ("SIDEBAR", "HOME"; exact match), in the loaded order.
    std::vector<VellAd> adsFor(const QString& placement) const;
    void recordImpression(const VellAd& ad);
    QCoro::Task<void> openAd(VellAd ad);
    void reset();
    void dispose() override;

private:
    ApiClient& _api;
    Browser& _browser;
    Clock& _clock;
    std::vector<VellAd> _ads;
    TimerHandle _reloadTimer;
    bool _started = false;
    QHash<QString, QDateTime> _impressions;
    // A reset makes loads still under way stale.
    Attempts _loads;
    LifeToken _life;
};

}  // namespace vell
