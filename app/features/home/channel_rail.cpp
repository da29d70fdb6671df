#include "features/home/channel_rail.h"

#include "features/home/home_model.h"
#include "ui/animation.h"
#include "ui/icons.h"
#include "ui/mirror.h"
#include "ui/network_image.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/text_style.h"
#include "ui/thin_scroll.h"
#include "core/api.h"
#include "core/direct_controller.h"
#include "core/text.h"
#include "core/vell_app.h"
#include "base/tasks.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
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

void RailDirectButton::setActive(bool active) {
    if (_active == active) return;
    _active = active;
    _activeShown.setTarget(active ? 1.0 : 0.0);
}

void RailDirectButton::setUnread(int total) {
    if (_unread == total) return;
    _unread = total;
    update();
}

QString RailDirectButton::badgeText() const {
    if (_unread <= 0) return {};
    return toPersianDigits(std::min(_unread, _st.badgeMax));
}

void RailDirectButton::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = _activeShown.value();
    const QRectF square((width() - _st.directSize) / 2, (height() - _st.directSize) / 2, _st.directSize, _st.directSize);
    p.setPen(Qt::NoPen);
    p.setBrush(lerpColor(scaleAlpha(palette.text, _st.restAlpha), palette.*_st.selected, t));
    p.drawRoundedRect(square, _st.directRadius, _st.directRadius);
    paintIcon(p, square, QStringLiteral("chat"), lerpColor(palette.text, palette.*_st.onSelected, t), _st.directIconSize);
    if (isFocusVisible()) paintFocusRing(p, square, _st.directRadius, palette.accent);

    const QString badge = badgeText();
    if (badge.isEmpty()) return;
    const TextStyle style = appTextStyle(_st.badgeTextSize, {.color = QColor(Qt::white), .height = 1.0, .weight = 800});
    const double textWidth = measureText(badge, style, 100).width();
    const double w = std::max(_st.badgeHeight, textWidth + 10);
    // The top-end corner: right in left to right, mirrored once.
    const QRectF ltr(square.right() - w + 6, square.top() - 6, w, _st.badgeHeight);
    const QRectF rect = mirrored(ltr, width(), layoutDirection());
    p.setBrush(palette.*_st.badge);
    p.setPen(QPen(palette.*_st.badgeRingColor, _st.badgeRing));
    p.drawRoundedRect(rect, _st.badgeHeight / 2, _st.badgeHeight / 2);
    paintText(p, rect, badge, style, {.alignment = Qt::AlignCenter});
}

// ---- Channel button ---------------------------------------------------------------------------

RailChannelButton::RailChannelButton(const VoiceChannel& channel, std::optional<QUrl> image, QWidget* parent,
                                     const ChannelRailStyle& style)
    : AbstractButton(parent), _st(style),
      _selectedShown(_st.highlightDuration, curves::easeOut(), 0.0, this, [this] { update(); }) {
    followPalette(this);
    setChannel(channel, std::move(image));
}

QSize RailChannelButton::sizeHint() const { return {int(_st.iconFrame), int(_st.iconFrame)}; }

void RailChannelButton::setChannel(const VoiceChannel& channel, std::optional<QUrl> image) {
    const bool newImage = image != _imageUrl;
    _channel = channel;
    setToolTip(plainToolTip(channel.name));
    if (newImage) {
        _imageUrl = std::move(image);
        _image = {};
        _loadImage();
    }
    update();
}

void RailChannelButton::setSelected(bool selected) {
    if (_selected == selected) return;
    _selected = selected;
    _selectedShown.setTarget(selected ? 1.0 : 0.0);
}

void RailChannelButton::_loadImage() {
    if (!_imageUrl) return;
    QPointer<RailChannelButton> self(this);
    const QUrl url = *_imageUrl;
    const QSize fit(_st.imageDecodeWidth, _st.imageDecodeWidth);
    spawn([](QPointer<RailChannelButton> self, QUrl url, QSize fit) -> QCoro::Task<void> {
        const std::optional<QImage> image = co_await NetworkImages::shared().load(url, fit);
        // A failure keeps the initial tile.
        if (!self || !image || self->_imageUrl != url) co_return;
        self->_image = *image;
        self->update();
    }(self, url, fit), "rail: channel image");
}

void RailChannelButton::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame((width() - _st.iconFrame) / 2, (height() - _st.iconFrame) / 2, _st.iconFrame, _st.iconFrame);
    const double shown = _selectedShown.value();
    if (shown > 0) {
        p.setPen(QPen(scaleAlpha(palette.*_st.selected, shown), _st.iconBorder));
        p.setBrush(Qt::NoBrush);
        const double half = _st.iconBorder / 2;
        p.drawRoundedRect(frame.adjusted(half, half, -half, -half), _st.iconFrameRadius, _st.iconFrameRadius);
    }
    const QRectF tile(frame.center().x() - _st.iconSize / 2, frame.center().y() - _st.iconSize / 2, _st.iconSize,
                      _st.iconSize);
    QPainterPath clip;
    clip.addRoundedRect(tile, _st.iconRadius, _st.iconRadius);
    p.setClipPath(clip);
    if (!_image.isNull()) {
        // Covers the square: the picture's middle, cut to a square.
        const QSize size = _image.size();
        const int side = std::min(size.width(), size.height());
        const QRect source((size.width() - side) / 2, (size.height() - side) / 2, side, side);
        p.drawImage(tile, _image, source);
    } else {
        p.fillRect(tile, accentGradient(palette, tile));
        paintText(p, tile, channelInitial(_channel.name),
                  appTextStyle(_st.initialSize, {.color = palette.onAccent, .height = 1.0, .weight = _st.initialWeight}),
                  {.alignment = Qt::AlignCenter});
    }
    p.setClipping(false);
    if (isFocusVisible()) paintFocusRing(p, frame, _st.iconFrameRadius, palette.accent);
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
    p.setPen(Qt::NoPen);
    p.setBrush(scaleAlpha(palette.text, isOver() ? _st.restAlpha * 1.8 : _st.restAlpha));
    p.drawEllipse(circle);
    paintIcon(p, circle, QStringLiteral("add"), palette.text, _st.addIconSize);
    if (isFocusVisible()) paintFocusRing(p, circle, _st.addSize / 2, palette.accent);
}

// ---- The rail ---------------------------------------------------------------------------------

ChannelRail::ChannelRail(HomeModel& model, std::function<void(QWidget*)> onAdd, QWidget* parent)
    : QWidget(parent), _model(model) {
    const ChannelRailStyle& st = st::channelRail;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _direct = new RailDirectButton;
    _direct->setClickedCallback([this] { _model.enterDirect(); });
    column->addWidget(_direct, 0, Qt::AlignHCenter);

    auto* divider = new QWidget;
    divider->setFixedSize(int(st.dividerWidth), 1);
    divider->setAutoFillBackground(false);
    followPalette(divider, [divider] { divider->update(); });
    divider->installEventFilter(this);
    column->addSpacing(int(st.dividerGap));
    column->addWidget(divider, 0, Qt::AlignHCenter);
    column->addSpacing(int(st.dividerGap));
    _divider = divider;

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useThinScrollBar(scroll);
    _list = new QWidget;
    auto* list = new QVBoxLayout;
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(int(st.iconGap));
    auto* listColumn = new QVBoxLayout(_list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->addLayout(list);
    listColumn->addStretch(1);
    scroll->setWidget(_list);
    _list->setAutoFillBackground(false);  // the rail's glass shows through
    column->addWidget(scroll, 1);

    _add = new RailAddButton;
    _add->setClickedCallback([this, onAdd = std::move(onAdd)] { onAdd(_add); });
    column->addSpacing(int(st.dividerGap));
    column->addWidget(_add, 0, Qt::AlignHCenter);

    _channels.emplace(list, KeyedChildren<VoiceChannel>::Hooks{
        .key = [](const VoiceChannel& c) { return c.id; },
        .create = [this](const VoiceChannel& c) -> QWidget* {
            auto* button = new RailChannelButton(c, _imageOf(c));
            const QString id = c.id;
            button->setClickedCallback([this, id] { spawn(_model.selectChannel(id), "rail: select"); });
            return button;
        },
        .update = [this](QWidget* widget, const VoiceChannel& c) {
            static_cast<RailChannelButton*>(widget)->setChannel(c, _imageOf(c));
        },
    });

    connect(&_model, &HomeModel::channelsChanged, this, [this] { _syncChannels(); });
    connect(&_model, &HomeModel::selectionChanged, this, [this] { _syncSelection(); });
    connect(&_model, &HomeModel::liveChanged, this,
            [this] { _direct->setUnread(_model.app().direct().unreadTotal()); });
    _syncChannels();
    _direct->setUnread(_model.app().direct().unreadTotal());
}

std::optional<QUrl> ChannelRail::_imageOf(const VoiceChannel& channel) const {
    if (!channel.imageUrl || channel.imageUrl->isEmpty()) return std::nullopt;
    const std::optional<QString> address = _model.app().api().resolveMediaUrl(channel.imageUrl);
    if (!address) return std::nullopt;
    return QUrl(*address);
}

bool ChannelRail::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _divider && event->type() == QEvent::Paint) {
        QPainter p(_divider);
        p.fillRect(_divider->rect(), paletteOf(this).*st::channelRail.divider);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

std::vector<RailChannelButton*> ChannelRail::channelButtons() const {
    std::vector<RailChannelButton*> buttons;
    const QLayout* list = _list->layout()->itemAt(0)->layout();
    for (int i = 0; i < list->count(); ++i) {
        if (auto* button = qobject_cast<RailChannelButton*>(list->itemAt(i)->widget())) buttons.push_back(button);
    }
    return buttons;
}

RailChannelButton* ChannelRail::buttonFor(const QString& channelId) const {
    for (RailChannelButton* button : channelButtons()) {
        if (button->channel().id == channelId) return button;
    }
    return nullptr;
}

void ChannelRail::_syncChannels() {
    _channels->reconcile(_model.channels());
    _syncSelection();
}

void ChannelRail::_syncSelection() {
    _direct->setActive(_model.showDirect());
    // In direct-message mode no channel is highlighted.
    for (RailChannelButton* button : channelButtons()) {
        button->setSelected(!_model.showDirect() && _model.selectedId() == button->channel().id);
    }
}

}  // namespace vell
