/*
 * Builds the side strip of the home screen and keeps it in step with HomeModel. Clicks go out to
 * the model and highlight nothing on the spot; the model's signals come back, and two sync methods
 * then rebuild the rows or move the highlight fades. The rows hold no fade or decoded picture
 * themselves: while painting they ask the rail for both by channel id, and an id the rail doesn't
 * know reads as not highlighted and without a picture. Pictures load in the background and repaint
 * their own row when they arrive.
 */
#include "features/home/channel_rail.h"

#include "features/home/home_model.h"
#include "ui/animation.h"
#include "ui/badge.h"
#include "ui/icons.h"
#include "ui/mirror.h"
#include "ui/network_image.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/pixel_cache.h"
#include "ui/text_style.h"
#include "core/api.h"
#include "core/direct_controller.h"
#include "core/text.h"
#include "core/vell_app.h"
#include "base/tasks.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vell {
QString plainToolTip(const QString& text) {
    // Wrapped as markup with the text escaped: shown exactly as typed, whatever it holds.
    return QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped());
}

// ---- Direct-messages button -------------------------------------------------------------------

RailDirectButton::RailDirectButton(QWidget* parent, const ChannelRailStyle& style)
    : AbstractButton(parent), _st(style),
      _activeShown(_st.highlightDuration, curves::easeOut(), 0.0, this, [this] { update(); }) {
    setToolTip(plainToolTip(QStringLiteral("پیام‌های خصوصی")));
    followPalette(this);
}

QSize RailDirectButton::sizeHint() const { return {int(_st.directSize), int(_st.directSize)}; }

// The flag changes at once while the fill follows: the tween repaints through the callback given
// in the constructor, which is why there is no update() here.
void RailDirectButton::setActive(bool active) {
    if (_active == active) return;
    _active = active;
    _activeShown.setTarget(active ? 1.0 : 0.0);
}

// The rail passes the total on every liveChanged, which voice and socket events raise too, so an
// unchanged total must not cost a repaint.
void RailDirectButton::setUnread(int total) {
    if (_unread == total) return;
    _unread = total;
    update();
}

// Uses the same cap as paintEvent, so this text and the painted badge agree. The name is qualified
// because a plain badgeText would find this method instead.
QString RailDirectButton::badgeText() const { return vell::badgeText(_unread, st::alertBadge.maxCount); }

void RailDirectButton::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // 0 is the resting look and 1 the direct-message mode. Fill and icon colour are blended with
    // the same value, so they turn together.
    const double t = _activeShown.value();
    const QRectF square((width() - _st.directSize) / 2, (height() - _st.directSize) / 2, _st.directSize, _st.directSize);
    drawIconBody(p, square, _st.directRadius, lerpColor(scaleAlpha(palette.text, _st.restAlpha), palette.*_st.selected, t),
                    QStringLiteral("chat"), lerpColor(palette.text, palette.*_st.onSelected, t), _st.directIconSize);
    if (isFocusVisible()) paintFocusRing(p, square, _st.directRadius, palette.accent);
    // Leaves before the badge is measured. Anything that must show without unread messages has to
    // be painted above this line.
    if (_unread <= 0) return;
    // Over the top-end corner (the right one left to right), mirrored once.
    const QSizeF size = badgeSize(_unread, st::alertBadge);
    // Written for left to right first. With a square ending at x = 48, a badge 18 wide and an
    // overlap of 4, the badge spans x = 34 to 52, so it sticks out by 4 at the side and by 4 at
    // the top.
    const QRectF ltr(square.right() - size.width() + _st.badgeOverlap, square.top() - _st.badgeOverlap, size.width(),
                     size.height());
    paintBadge(p, mirrored(ltr, width(), layoutDirection()), _unread, st::alertBadge, palette);
}

// ---- Channel rows -----------------------------------------------------------------------------

int RailRows::rowHeight(int, int) const { return int(_st.iconFrame + _st.iconGap); }

QString RailRows::areaToolTip(int row, int) const { return at(row).name; }

// Paints from the bottom up: highlight ring, tile, focus ring. Fade and picture are looked up in
// the rail by the row's id, so the row data stays the same while a fade runs.
void RailRows::paintRow(QPainter& p, int row, const RowPaint& paint) const {
    const RailRow& item = at(row);
    const LumvanePalette& palette = paletteOf(&_rail);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Centred in the row, the gap below it.
    const QRectF frame = paint.place(QRectF((paint.width() - _st.iconFrame) / 2, 0, _st.iconFrame, _st.iconFrame));
    const double shown = _rail.highlightShown(item.id);
    if (shown > 0 || paint.state.over) {
        // A running fade goes before hover: at 0.6 the ring colour is scaled by 0.6 even under the
        // pointer, and the fixed 0.35 applies to a hovered row whose fade is at zero.
        const QColor ring = scaleAlpha(palette.*_st.selected, shown > 0 ? shown : 0.35);
        // At rest, kept: a stroke is handed to the raster engine's thread pool on every frame of a moving backdrop.
        QByteArray key("railRing;");
        // The key has to name whatever changes the ring's pixels. A new style value used in the
        // lambda below belongs here too, or an old ring could be shown for it.
        key << ring << _st.iconBorder << _st.iconFrameRadius;
        // Strictly between 0 and 1 the fade is running and each step has its own colour, so a kept
        // copy would hardly be used again. Only the end states and the hover ring count as at
        // rest.
        drawCachedAtRest(p, shown > 0 && shown < 1, frame.topLeft(), frame.size(), key, [&](QPainter& q) {
            q.setRenderHint(QPainter::Antialiasing);
            q.setPen(QPen(ring, _st.iconBorder));
            q.setBrush(Qt::NoBrush);
            // A pen is centred on its path, so the path moves in by half the border: with a border
            // of 2 it is inset by 1 and the stroke's outer edge lies on the frame's edge.
            const double half = _st.iconBorder / 2;
            q.drawRoundedRect(QRectF(QPointF(0, 0), frame.size()).adjusted(half, half, -half, -half), _st.iconFrameRadius,
                              _st.iconFrameRadius);
        });
    }
    const QRectF tile(frame.center().x() - _st.iconSize / 2, frame.center().y() - _st.iconSize / 2, _st.iconSize,
                      _st.iconSize);
    // Kept: the rail is painted again on every frame of a moving backdrop, and a tile cut to its
    // rounded corners would rasterise its clip each time.
    const QImage* image = _rail.imageOf(item.id);
    const QString initial = channelInitial(item.name);
    QByteArray key("railTile;");
    // A QImage with other contents has another cacheKey, so a newly loaded picture gets a new
    // tile. Without a picture the initial is enough, and channels with the same initial can share
    // one tile.
    key += image ? QByteArray::number(image->cacheKey()) : initial.toUtf8();
    // Colours, sizes and weight are part of the key, so a palette change leads to a fresh tile
    // instead of one in the old colours.
    key << palette.accent << palette.accent2 << palette.onAccent << _st.iconSize << _st.iconRadius << _st.initialSize
        << _st.initialWeight;
    drawCached(p, tile.topLeft(), tile.size(), key, [&](QPainter& q) {
        // The tile is drawn from its own origin, not at its place in the row; the position is
        // given to drawCached apart from the key, so the same tile fits any row.
        const QRectF square(QPointF(0, 0), tile.size());
        q.setRenderHint(QPainter::Antialiasing);
        q.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(square, _st.iconRadius, _st.iconRadius);
        q.setClipPath(clip);
        if (image) {
            // Covers the square: the picture's middle, cut to a square.
            const QSize size = image->size();
            const int side = std::min(size.width(), size.height());
            // A picture of 128 by 96 gives side 96 and starts at x = (128 - 96) / 2 = 16, y = 0,
            // so 16 columns are cut on both sides and the proportions stay.
            q.drawImage(square, *image, QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side));
        } else {
            q.fillRect(square, accentGradient(palette, square));
            paintText(q, square, initial,
                      appTextStyle(_st.initialSize, {.color = palette.onAccent, .height = 1.0, .weight = _st.initialWeight}),
                      {.alignment = Qt::AlignCenter});
        }
    });
    // Last, so that neither the highlight ring nor the tile covers it.
    if (paint.state.focused) paintFocusRing(p, frame, _st.iconFrameRadius, palette.accent);
}

// ---- Add button -------------------------------------------------------------------------------

RailAddButton::RailAddButton(QWidget* parent, const ChannelRailStyle& style) : AbstractButton(parent), _st(style) {
    setToolTip(plainToolTip(QStringLiteral("کانال جدید")));
    followPalette(this);
}

QSize RailAddButton::sizeHint() const { return {int(_st.addSize), int(_st.addSize)}; }

void RailAddButton::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle((width() - _st.addSize) / 2, (height() - _st.addSize) / 2, _st.addSize, _st.addSize);
    // A radius of half the size makes the body round. Hover strengthens the tint instead of
    // changing its colour: a rest alpha of 0.1 would become 0.18.
    drawIconBody(p, circle, _st.addSize / 2, scaleAlpha(palette.text, isOver() ? _st.restAlpha * 1.8 : _st.restAlpha),
                    QStringLiteral("add"), palette.text, _st.addIconSize);
    if (isFocusVisible()) paintFocusRing(p, circle, _st.addSize / 2, palette.accent);
}

// ---- The rail ---------------------------------------------------------------------------------

ChannelRail::ChannelRail(HomeModel& model, std::function<void(QWidget*)> onAdd, QWidget* parent)
    : QWidget(parent), _model(model), _rows(*this) {
    const ChannelRailStyle& st = st::channelRail;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Created without a parent; adding a widget to the column makes the rail its parent and so its
    // owner. The same goes for the divider, the list and the add button.
    _direct = new RailDirectButton;
    _direct->setClickedCallback([this] { _model.enterDirect(); });
    column->addWidget(_direct, 0, Qt::AlignHCenter);

    auto* divider = new QWidget;
    divider->setFixedSize(int(st.dividerWidth), 1);
    followPalette(divider, [divider] { divider->update(); });
    // Known before its first event reaches the filter.
    _divider = divider;
    // The divider is a plain QWidget without a class of its own, so its painting is done in
    // eventFilter().
    divider->installEventFilter(this);
    column->addSpacing(int(st.dividerGap));
    column->addWidget(divider, 0, Qt::AlignHCenter);
    column->addSpacing(int(st.dividerGap));

    _list = new PaintedList(_rows);
    followPalette(_list);
    // The stretch of 1 gives the list the height left over, which keeps the add button at the
    // bottom.
    column->addWidget(_list, 1);
    connect(_list, &PaintedList::activated, this, [this](const QString& id, int) {
        spawn(_model.selectChannel(id), "rail: select");
    });

    _add = new RailAddButton;
    // The button hands itself over as the anchor, so the callback knows where to place what it
    // opens.
    _add->setClickedCallback([this, onAdd = std::move(onAdd)] { onAdd(_add); });
    column->addSpacing(int(st.dividerGap));
    column->addWidget(_add, 0, Qt::AlignHCenter);

    connect(&_model, &HomeModel::channelsChanged, this, [this] { _syncChannels(); });
    connect(&_model, &HomeModel::selectionChanged, this, [this] { _syncSelection(); });
    connect(&_model, &HomeModel::liveChanged, this,
            [this] { _direct->setUnread(_model.app().direct().unreadTotal()); });
    // The model may have loaded before the rail existed, and its earlier signals are not repeated.
    // This has to come after the widgets are made, because the sync methods use both the list and
    // the direct button.
    _syncChannels();
    _direct->setUnread(_model.app().direct().unreadTotal());
}

ChannelRail::~ChannelRail() = default;

// Gives no address for a channel without one, with an empty one, or with one the API can't
// resolve. The row then shows its initial and no load is started.
std::optional<QUrl> ChannelRail::_imageUrlOf(const VoiceChannel& channel) const {
    if (!channel.imageUrl || channel.imageUrl->isEmpty()) return std::nullopt;
    const std::optional<QString> address = _model.app().api().resolveMediaUrl(channel.imageUrl);
    if (!address) return std::nullopt;
    return QUrl(*address);
}

bool ChannelRail::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _divider && event->type() == QEvent::Paint) {
        QPainter p(_divider);
        p.fillRect(_divider->rect(), paletteOf(this).*st::channelRail.divider);
        // True ends the event here, so the divider's own paint handler doesn't run after the fill.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QStringList ChannelRail::channelIds() const {
    QStringList ids;
    for (const RailRow& row : _rows.rows()) ids << row.id;
    return ids;
}

// Asks for the tween's target, not its present value: a channel counts as highlighted from the
// first moment of its fade-in and stops counting as soon as it starts to fade out.
bool ChannelRail::isHighlighted(const QString& channelId) const {
    const auto it = _highlight.find(channelId);
    return it != _highlight.end() && it->second->target() > 0;
}

double ChannelRail::highlightShown(const QString& channelId) const {
    const auto it = _highlight.find(channelId);
    return it == _highlight.end() ? 0.0 : it->second->value();
}

// The pointer is into _images, which _syncChannels replaces as a whole, so callers must not keep
// it past the next change of the channels.
const QImage* ChannelRail::imageOf(const QString& channelId) const {
    const auto it = _images.find(channelId);
    return it == _images.end() || it->second.second.isNull() ? nullptr : &it->second.second;
}

QString ChannelRail::toolTipOf(const QString& channelId) const {
    const QStringList ids = channelIds();
    const int row = int(ids.indexOf(channelId));
    return row < 0 ? QString() : _rows.areaToolTip(row, row_area::body);
}

void ChannelRail::_loadImage(const QString& channelId, const QUrl& url) {
    QPointer<ChannelRail> self(this);
    const QSize fit(st::channelRail.imageDecodeWidth, st::channelRail.imageDecodeWidth);
    // The lambda captures nothing on purpose: its parameters are copied into the coroutine's
    // frame, while captures would be gone with the temporary lambda at the first wait. The
    // QPointer turns null if the rail is destroyed meanwhile.
    spawn([](QPointer<ChannelRail> self, QString id, QUrl url, QSize fit) -> QCoro::Task<void> {
        const std::optional<QImage> image = co_await NetworkImages::shared().load(url, fit);
        // A failure keeps the initial tile.
        if (!self || !image) co_return;
        const auto it = self->_images.find(id);
        // The channel may have gone or changed its picture during the load. If the address moved
        // from A to B, the entry holds B and the late reply for A is dropped.
        if (it == self->_images.end() || it->second.first != url) co_return;
        it->second.second = *image;
        self->_list->update(self->_list->rowRect(id));
    }(self, channelId, url, fit), "rail: channel image");
}

void ChannelRail::_syncChannels() {
    std::vector<RailRow> rows;
    std::map<QString, std::pair<QUrl, QImage>> images;
    for (const VoiceChannel& channel : _model.channels()) {
        RailRow row{channel.id, channel.name, _imageUrlOf(channel)};
        if (row.image) {
            const auto old = _images.find(channel.id);
            // The same address keeps its entry, even one still empty: a load under way finds it by
            // id and address, so a reload of the channels neither flickers nor asks twice.
            if (old != _images.end() && old->second.first == *row.image) {
                images[channel.id] = old->second;
            } else {
                images[channel.id] = {*row.image, QImage()};
                _loadImage(channel.id, *row.image);
            }
        }
        // A channel seen before keeps its tween, so a reload in the middle of a fade doesn't
        // restart it. A new one starts at 0 and gets its target from _syncSelection below.
        if (!_highlight.count(channel.id)) {
            const QString id = channel.id;
            _highlight[id] = std::make_unique<Tween>(st::channelRail.highlightDuration, curves::easeOut(), 0.0, this,
                                                     [this, id] { _list->update(_list->rowRect(id)); });
        }
        rows.push_back(std::move(row));
    }
    _images = std::move(images);
    _rows.set(std::move(rows));
    // Has to follow _rows.set, because channelIds() reads the new rows. erase returns the next
    // entry, which keeps the loop valid while entries go.
    for (auto it = _highlight.begin(); it != _highlight.end();) {
        it = channelIds().contains(it->first) ? std::next(it) : _highlight.erase(it);
    }
    _syncSelection();
}

void ChannelRail::_syncSelection() {
    _direct->setActive(_model.showDirect());
    // In direct-message mode no channel is highlighted.
    for (auto& [id, tween] : _highlight) {
        // Moving from channel A to B sends A's tween to 0 and B's to 1 in the same pass, so the
        // two frames cross-fade.
        tween->setTarget(!_model.showDirect() && _model.selectedId() == id ? 1.0 : 0.0);
    }
}

}  // namespace vell
