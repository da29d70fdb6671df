/*
 * Shows one ad of a placement in a painted card and turns painting into impression reports. The
 * constructor, the controller's change signal and the rotation timer all end in _rebuild(), which
 * picks a candidate by the counter, fills the widgets and marks an impression as due. The card's
 * next paint calls _painted(), which clears that mark and queues the report, so an ad that was
 * filled in but never painted is not counted.
 */
#include "features/banners/ad_banner.h"

#include "features/banners/banner_styles.h"
#include "ui/column.h"
#include "ui/image_view.h"
#include "ui/outset_effect.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/pixel_cache.h"
#include "ui/text_block.h"
#include "ui/tick_while_shown.h"
#include "core/ads_controller.h"
#include "core/api.h"
#include "base/tasks.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vell {

// The remainder takes the sign of the counter in C++, hence the shift for negative values: with 3
// candidates, counter 7 gives 1 and counter -1 gives 2. The early return also keeps the modulo
// from dividing by zero.
std::optional<int> adIndexFor(int counter, int count) {
    if (count <= 0) return std::nullopt;
    const int index = counter % count;
    return index < 0 ? index + count : index;
}

const QString AdBanner::adLabel = QStringLiteral("تبلیغ");

// The card: the clickable base under the picture and the texts, painted with its fill and edge;
// tells the banner when it was painted, so an impression counts only for an ad on screen.
class AdCard : public AbstractButton {
public:
    explicit AdCard(AdBanner* banner) : _banner(banner) {
        followPalette(this);
        OutsetEffect* effect = OutsetEffect::of(this);
        effect->setClipRadius(st::adBanner.radius);
        // The edge lies over the picture, which the clip cuts to the same corners.
        effect->setAbove([this](QPainter& p, const QRectF& rect) {
            const AdBannerStyle& st = st::adBanner;
            const double w = st.borderWidth;
            const QColor border = paletteOf(this).*st.border;
            // Kept: the card is painted again on every frame of a moving backdrop.
            QByteArray key("adCardEdge;");
            // The key must name each style value the drawing uses, or a change of palette could
            // bring back an edge drawn with the old one; the size is passed separately.
            key << border << w << st.radius;
            drawCached(p, rect.topLeft(), rect.size(), key, [&](QPainter& q) {
                q.setRenderHint(QPainter::Antialiasing);
                q.setPen(QPen(border, w));
                q.setBrush(Qt::NoBrush);
                // A stroke is centred on its path, so the rectangle moves in by half the pen
                // width: a width of 2 moves it in by 1 and the line stays inside the card.
                q.drawRoundedRect(QRectF(QPointF(0, 0), rect.size()).adjusted(w / 2, w / 2, -w / 2, -w / 2), st.radius, st.radius);
            });
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AdBannerStyle& st = st::adBanner;
        const LumvanePalette& palette = paletteOf(this);
        QPainter p(this);
        QColor fill = palette.*st.fill;
        fill.setAlphaF(float(st.fillAlpha));
        QByteArray key("adCardFill;");
        // Written after the alpha is applied, so the key gets the colour exactly as it is painted.
        key << fill << st.radius;
        drawCached(p, QPointF(0, 0), QSizeF(size()), key, [&](QPainter& q) {
            q.setRenderHint(QPainter::Antialiasing);
            q.setPen(Qt::NoPen);
            q.setBrush(fill);
            q.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size())), st.radius, st.radius);
        });
        if (_banner) _banner->_painted();
    }

private:
    QPointer<AdBanner> _banner;
};

namespace {

// The picture at its fixed aspect across the card's width.
class AdPicture : public ImageView {
public:
    AdPicture() { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); }
    // Without this the layout would not ask for heightForWidth() and the picture would lose its
    // aspect as the card changes width.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return int(width / st::adBanner.imageAspect); }
    QSize sizeHint() const override { return {int(st::adBanner.maxWidth), heightForWidth(int(st::adBanner.maxWidth))}; }
};

}  // namespace

AdBanner::AdBanner(AdsController& ads, const ApiClient& api, QString placement, bool fullWidth, Clock& clock,
                   QWidget* parent)
    : QWidget(parent), _ads(ads), _api(api), _placement(std::move(placement)), _fullWidth(fullWidth) {
    const AdBannerStyle& st = st::adBanner;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _card = new AdCard(this);
    outer->addWidget(_card);
    if (!fullWidth) setMaximumWidth(int(st.maxWidth));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    _picture = new AdPicture;
    _picture->setFit(NetworkImages::Fit::cover);
    _picture->setDecodeWidth(st.imageDecodeWidth);
    // A picture that cannot be had is left out; nothing takes its place.
    connect(_picture, &ImageView::stateChanged, this, [this](ImageView::State state) {
        // It stays hidden until _rebuild() meets a different ad or image address.
        if (state == ImageView::State::failed) _picture->hide();
    });
    _title = new TextBlock({}, [](const LumvanePalette& p) {
        return appTextStyle(st::adBanner.titleSize, {.color = p.*st::adBanner.title, .weight = st::adBanner.titleWeight});
    }, {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true});
    // Lets the title shrink below its text width and be elided, leaving the label beside it its
    // room.
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* label = new TextBlock(adLabel, [](const LumvanePalette& p) {
        return appTextStyle(st::adBanner.labelSize, {.color = p.*st::adBanner.muted});
    }, {.alignment = Qt::AlignTrailing | Qt::AlignVCenter});
    _body = new TextBlock({}, [](const LumvanePalette& p) {
        return appTextStyle(st::adBanner.bodySize, {.color = p.*st::adBanner.muted});
    }, {.alignment = Qt::AlignLeading | Qt::AlignTop, .wrap = true, .elide = true, .maxLines = st.bodyLines});

    auto* texts = new QWidget;
    column(texts, {.gap = int(st.bodyGap), .margins = {int(st.paddingX), int(st.paddingY), int(st.paddingX), int(st.paddingY)}},
           {row({Item{_title, 1}, label}, {.gap = int(st.labelGap)}), _body});
    column(_card, {}, {_picture, texts});
    _card->setClickedCallback([this] {
        // Reads _shown at the moment of the tap, so it opens the ad then on the card; an empty
        // banner does nothing.
        if (_shown) spawn(_ads.openAd(*_shown), "ad open");
    });

    connect(&_ads, &Observable::changed, this, [this] { _rebuild(); });
    _tick = new TickWhileShown(_card, clock, st.rotation, [this] { advance(); });
    // Comes last because it writes to the card, the picture and both texts created above.
    _rebuild();
}

AdBanner::~AdBanner() = default;

// The picture and the wrapped body make the height depend on the width, so a capped banner
// computes its height for the very width it asks for.
QSize AdBanner::sizeHint() const {
    const QSize content = QWidget::sizeHint();
    if (_fullWidth) return content;
    const int width = int(st::adBanner.maxWidth);
    return {width, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : content.height()};
}

void AdBanner::advance() {
    // The counter is not reset when the list changes, only wrapped to the current count: counter 4
    // shows index 1 of three ads, but index 0 once two remain.
    ++_counter;
    _rebuild();
}

void AdBanner::_rebuild() {
    const std::vector<VellAd> candidates = _ads.adsFor(_placement);
    const std::optional<int> index = adIndexFor(_counter, int(candidates.size()));
    if (!index) {
        // With both cleared, a tap opens nothing and a late paint reports nothing.
        _shown.reset();
        _impressionDue = false;
        hide();
        return;
    }
    const VellAd& ad = candidates[std::size_t(*index)];
    const bool same = _shown && _shown->id == ad.id && _shown->imageUrl == ad.imageUrl;
    // Stored only after the comparison above, which needs the previous ad. It is a copy, since the
    // candidates end with this method.
    _shown = ad;
    _title->setText(ad.title);
    _body->setText(ad.body.value_or(QString()));
    _body->setVisible(ad.body.has_value() && !ad.body->isEmpty());
    // The same ad with the same image keeps its picture: no new load, and one hidden after a
    // failure stays hidden.
    if (!same) {
        const std::optional<QString> url = _api.resolveMediaUrl(ad.imageUrl);
        // Visibility is set before the address, so a failure reported during setUrl() can still
        // hide the picture.
        _picture->setVisible(url.has_value());
        if (url) _picture->setUrl(*url);
    }
    // Set for an unchanged ad as well, so a lone candidate is due again after each rotation step.
    _impressionDue = true;
    show();
    // The impression hangs on a paint, and unchanged texts might not cause one.
    _card->update();
}

void AdBanner::_painted() {
    if (!_impressionDue || !_shown) return;
    // Cleared before queuing, so further repaints of the same card add no reports. The queued call
    // carries its own copy of the ad, so a rotation in between cannot change which one is
    // reported, and it is dropped if the banner is destroyed first.
    _impressionDue = false;
    // After the frame: the report is a request, not paint work.
    QMetaObject::invokeMethod(this, [this, ad = *_shown] { _ads.recordImpression(ad); }, Qt::QueuedConnection);
}

}  // namespace vell
