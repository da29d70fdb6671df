#pragma once

#include "features/home/home_styles.h"
#include "ui/abstract_button.h"
#include "ui/painted_list.h"
#include "ui/tween.h"
#include "core/vell_models.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vell {

class HomeModel;

// Plain text for a tooltip: Qt would read a name such as "<b>x</b>" as markup otherwise.
QString plainToolTip(const QString& text);

// The direct-messages button: a rounded square with a chat icon, filled with the accent in
// direct-message mode, and the unread badge over its top-end corner.
class RailDirectButton : public AbstractButton {
    Q_OBJECT
public:
    explicit RailDirectButton(QWidget* parent = nullptr, const ChannelRailStyle& style = st::channelRail);
    void setActive(bool active);
    bool isActive() const { return _active; }
    void setUnread(int total);
    // The badge's text, empty when there is none: the total in Persian digits, capped.
    QString badgeText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChannelRailStyle _st;
    bool _active = false;
    int _unread = 0;
    Tween _activeShown;
};

// One channel of the rail, as the painted list shows it.
struct RailRow {
    QString id;
    QString name;
    std::optional<QUrl> image;
    bool operator==(const RailRow&) const = default;
};

class ChannelRail;

// The rail's channels for the kit's painted list: each a rounded frame (accent while selected,
// faded over 160 ms) around the channel's picture or its initial tile.
class RailRows final : public KeyedRows<RailRow> {
public:
    RailRows(const ChannelRail& rail, const ChannelRailStyle& style = st::channelRail) : _rail(rail), _st(style) {}
    int rowHeight(int row, int width) const override;
    void paintRow(QPainter& painter, int row, const RowPaint& paint) const override;
    QString areaToolTip(int row, int area) const override;

protected:
    QString keyOf(const RailRow& row) const override { return row.id; }

private:
    const ChannelRail& _rail;
    ChannelRailStyle _st;
};

// The round add button under the channels.
class RailAddButton : public AbstractButton {
    Q_OBJECT
public:
    explicit RailAddButton(QWidget* parent = nullptr, const ChannelRailStyle& style = st::channelRail);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChannelRailStyle _st;
};

// The channel rail: direct messages, a divider, the user's channels (the kit's painted list,
// kept by id), the add button.
class ChannelRail : public QWidget {
    Q_OBJECT
public:
    // `onAdd` opens the add menu under the add button.
    ChannelRail(HomeModel& model, std::function<void(QWidget* anchor)> onAdd, QWidget* parent = nullptr);
    ~ChannelRail() override;

    RailDirectButton* directButton() const { return _direct; }
    RailAddButton* addButton() const { return _add; }
    PaintedList* channelList() const { return _list; }
    // The channels in list order.
    QStringList channelIds() const;
    // Whether the channel's frame is (or is turning) the selected one's.
    bool isHighlighted(const QString& channelId) const;
    // How far the frame is shown now, 0 to 1.
    double highlightShown(const QString& channelId) const;
    // The picture, when it loaded; otherwise the initial tile is shown.
    const QImage* imageOf(const QString& channelId) const;
    QString toolTipOf(const QString& channelId) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _syncChannels();
    void _syncSelection();
    void _loadImage(const QString& channelId, const QUrl& url);
    std::optional<QUrl> _imageUrlOf(const VoiceChannel& channel) const;

    HomeModel& _model;
    QWidget* _divider = nullptr;
    RailDirectButton* _direct;
    RailAddButton* _add;
    RailRows _rows;
    PaintedList* _list;
    std::map<QString, std::unique_ptr<Tween>> _highlight;
    std::map<QString, std::pair<QUrl, QImage>> _images;
};

}  // namespace vell
