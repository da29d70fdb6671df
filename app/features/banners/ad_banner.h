#pragma once

#include "ui/abstract_button.h"
#include "core/vell_models.h"
#include "base/clock.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace vell {

class AdsController;
class ApiClient;
class ImageView;
class TextBlock;
class TickWhileShown;

// Which of `count` candidates a banner shows at rotation `counter`: the counter modulo the
// count, from 0; none without candidates.
std::optional<int> adIndexFor(int counter, int count);

inline const QString homeAdPlacement = QStringLiteral("HOME");
inline const QString sidebarAdPlacement = QStringLiteral("SIDEBAR");

// One advertisement of a placement at a time, as a small card: the picture (when it loads), the
// title with the label "تبلیغ", and the body. It moves on to the placement's next ad every 30 s
// while on screen, has the controller record an impression once the card showing an ad was
// painted, and on a tap has it report the click and open the link. Without an ad for its
// placement it is hidden and takes no space.
class AdBanner : public QWidget {
    Q_OBJECT
public:
    static const QString adLabel;  // "تبلیغ"

    AdBanner(AdsController& ads, const ApiClient& api, QString placement, bool fullWidth,
             Clock& clock = Clock::system(), QWidget* parent = nullptr);
    ~AdBanner() override;

    QString placement() const { return _placement; }
    int counter() const { return _counter; }
    // The ad on the card now; none when the banner is empty.
    const std::optional<VellAd>& shownAd() const { return _shown; }
    // The next rotation step, as the timer takes it.
    void advance();

    // A banner of at most 460 px asks for all of them (a centred one then gets them), a full-width
    // one for its content.
    QSize sizeHint() const override;

    AbstractButton* card() const { return _card; }
    ImageView* picture() const { return _picture; }
    TextBlock* titleText() const { return _title; }
    TextBlock* bodyText() const { return _body; }

private:
    void _rebuild();
    void _painted();

    AdsController& _ads;
    const ApiClient& _api;
    QString _placement;
    bool _fullWidth = false;
    int _counter = 0;
    std::optional<VellAd> _shown;
    bool _impressionDue = false;
    AbstractButton* _card = nullptr;
    ImageView* _picture = nullptr;
    TextBlock* _title = nullptr;
    TextBlock* _body = nullptr;
    TickWhileShown* _tick = nullptr;
    friend class AdCard;
};

}  // namespace vell
