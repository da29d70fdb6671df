#pragma once

#include "features/home/home_styles.h"
#include "ui/abstract_button.h"
#include "ui/keyed_children.h"
#include "ui/tween.h"
#include "core/vell_models.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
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

// One channel of the rail: the rounded frame (accent while selected) around its picture or its
// initial tile.
class RailChannelButton : public AbstractButton {
    Q_OBJECT
public:
    RailChannelButton(const VoiceChannel& channel, std::optional<QUrl> image, QWidget* parent = nullptr,
                      const ChannelRailStyle& style = st::channelRail);
    void setChannel(const VoiceChannel& channel, std::optional<QUrl> image);
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    const VoiceChannel& channel() const { return _channel; }
    // The initial tile is shown: no picture, or it failed to load.
    bool showsInitial() const { return _image.isNull(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _loadImage();
    ChannelRailStyle _st;
    VoiceChannel _channel;
    std::optional<QUrl> _imageUrl;
    QImage _image;
    bool _selected = false;
    Tween _selectedShown;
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

// The channel rail: direct messages, a divider, the user's channels (scrolling), the add button.
// It follows the model in place: channel buttons are kept by id.
class ChannelRail : public QWidget {
    Q_OBJECT
public:
    // `onAdd` opens the add menu under the add button.
    ChannelRail(HomeModel& model, std::function<void(QWidget* anchor)> onAdd, QWidget* parent = nullptr);

    RailDirectButton* directButton() const { return _direct; }
    RailAddButton* addButton() const { return _add; }
    // The channel buttons in list order.
    std::vector<RailChannelButton*> channelButtons() const;
    RailChannelButton* buttonFor(const QString& channelId) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _syncChannels();
    void _syncSelection();
    std::optional<QUrl> _imageOf(const VoiceChannel& channel) const;

    HomeModel& _model;
    QWidget* _divider;
    RailDirectButton* _direct;
    RailAddButton* _add;
    QWidget* _list;
    std::optional<KeyedChildren<VoiceChannel>> _channels;
};

}  // namespace vell
