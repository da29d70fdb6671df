#pragma once

#include "features/sidebar/sidebar_rules.h"
#include "features/sidebar/sidebar_styles.h"
#include "ui/painted_avatar.h"
#include "ui/painted_list.h"
#include "ui/tween.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vell {

class ChannelSidebar;
class HomeModel;
class RoundIconButton;
class TextBlock;
class VoiceDock;

// The areas of a room's row besides its body.
namespace room_area {
inline constexpr int chat = 1;  // the chat button of a room of kind both
inline constexpr int lock = 2;  // a private room's lock: its tooltip; a tap is the row's
}  // namespace room_area

// The room list for the kit's painted list: each room, highlighted while its call or chat is
// the user's, and under it one line per person in its call.
class RoomRows final : public KeyedRows<SidebarRow> {
public:
    explicit RoomRows(const ChannelSidebar& sidebar, const ChannelSidebarStyle& style = st::channelSidebar)
        : _sidebar(sidebar), _st(style) {}
    int rowHeight(int row, int width) const override;
    void paintRow(QPainter& painter, int row, const RowPaint& paint) const override;
    bool rowInteractive(int row) const override;
    int rowArea(int row, QPointF pos, int width) const override;
    QString areaToolTip(int row, int area) const override;

    // Where a room row's parts sit, left to right in a row of `width`.
    struct RoomPlaces {
        QRectF lead, name, lock, count, chat;
    };
    RoomPlaces roomPlaces(const SidebarRow& row, double width) const;
    // The width of a count, measured once per number, and of a room's name.
    double countWidth(int occupants) const;
    double nameWidth(const SidebarRow& row) const;
    // Where an occupant's avatar sits in a row of `height`, and what its speaking ring and the
    // ring's glow reach (the row's whole height at most), left to right.
    QRectF avatarPlace(double height) const;
    QRectF ringPlace(double height) const;

    // Rows keep their last painting, so a repaint that changes nothing of a row (the scroll
    // bar's strip beside it, a neighbour's update) copies it instead of laying it out again.
    void forgetPaintings() { _painted.clear(); }
    // Drops the paintings of rows no longer listed.
    void keepPaintingsOf(const QSet<QString>& keys);
    void forgetPainting(const QString& key) { _painted.remove(key); }
    int paintingsKept() const { return int(_painted.size()); }

protected:
    QString keyOf(const SidebarRow& row) const override { return row.key(); }
    // The speaking ring is painted from the sidebar's ring glide, which repaints only the ring,
    // and a room's count that keeps its width is repainted by the sidebar alone: a row where only
    // these changed needs no repaint of its own.
    bool sameRow(const SidebarRow& a, const SidebarRow& b) const override;

private:
    void _paintRoom(QPainter& p, const SidebarRow& row, const RowPaint& paint) const;
    // An occupant's row without its avatar; the avatar with its ring is painted over it.
    void _paintOccupant(QPainter& p, const SidebarRow& row, const RowPaint& paint) const;
    void _paintAvatar(QPainter& p, const SidebarRow& row, const RowPaint& paint) const;
    // A room's count, over the room's picture: a new count that leaves the name where it was
    // keeps the picture.
    void _paintCount(QPainter& p, const SidebarRow& row, const RowPaint& paint) const;
    // Whether a kept picture made from `kept` shows `row` at `width` (its count apart).
    bool _samePicture(const SidebarRow& kept, const SidebarRow& row, double width) const;

    // What a row's painting was made from, and the painting.
    struct Painting {
        SidebarRow row;
        double shown = 0;  // a room's highlight
        bool over = false;
        bool focused = false;
        int overArea = row_area::none;
        QSize size;
        qreal ratio = 1;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QImage picture;
    };
    // Bounded: a channel's rows in view fit many times over; past it the paintings start anew.
    static constexpr int maxPaintings = 96;

    const ChannelSidebar& _sidebar;
    const ChannelSidebarStyle& _st;
    mutable QHash<QString, Painting> _painted;
    mutable QHash<int, double> _countWidths;
    mutable QHash<QString, double> _nameWidths;  // by weight and name
};

// The channel sidebar: the selected channel's name with the add-room button and the channel
// menu's button, its rooms with the people in each call, and the voice dock.
class ChannelSidebar : public QWidget {
    Q_OBJECT
public:
    // `openMenu` opens the channel menu under its button; `createRoom` runs the add-room button's
    // action for the channel whose detail is shown; `openSettings` is the dock's settings button.
    ChannelSidebar(HomeModel& model, std::function<void(QWidget* anchor)> openMenu,
                   std::function<void(QString channelId)> createRoom, std::function<void(QWidget*)> openSettings,
                   QWidget* parent = nullptr, const ChannelSidebarStyle& style = st::channelSidebar);
    ~ChannelSidebar() override;

    TextBlock* nameText() const { return _name; }
    RoundIconButton* addButton() const { return _add; }
    RoundIconButton* menuButton() const { return _menu; }
    TextBlock* emptyText() const { return _empty; }
    PaintedList* roomList() const { return _list; }
    VoiceDock* dock() const { return _dock; }
    const RoomRows& rows() const { return _rows; }
    const AvatarPictures& pictures() const { return _pictures; }

    // The room tap and the chat button, as the list reports them.
    void activateRoom(const QString& roomId, int area = row_area::body);
    // 0 to 1: how far a room's highlight and an occupant's speaking ring are shown now.
    double highlightShown(const QString& roomId) const;
    double ringShown(const QString& rowKey) const;

    // Reads the detail, the call and the presence again.
    void sync();
    // Where an occupant's speaking ring and a room's count paint now, in the list (empty when
    // not listed).
    QRect ringRect(const QString& rowKey) const;
    QRect countRect(const QString& roomId) const;

private:
    void _syncHeader();
    void _syncRows();
    // Where nothing but who is in the rooms changed since the rows were built: rebuilds only
    // the rows of the people who came or went. False when the rows must be built whole.
    bool _syncOccupants(const SidebarInputs& inputs);
    // Only who speaks changed: flips the rings of the call room's occupants, nothing else.
    void _syncSpeakers();
    Tween& _tween(std::map<QString, std::unique_ptr<Tween>>& tweens, const QString& key, double initial,
                  Millis duration);

    HomeModel& _model;
    const ChannelSidebarStyle& _st;
    std::function<void(QString)> _createRoom;
    TextBlock* _name = nullptr;
    RoundIconButton* _add = nullptr;
    RoundIconButton* _menu = nullptr;
    TextBlock* _empty = nullptr;
    RoomRows _rows;
    PaintedList* _list = nullptr;
    VoiceDock* _dock = nullptr;
    AvatarPictures _pictures;
    std::map<QString, std::unique_ptr<Tween>> _highlights;  // by room id
    std::map<QString, std::unique_ptr<Tween>> _rings;       // by occupant row key
    std::optional<QString> _shownChat;                      // the open chat the rows show
    // The detail's games, collected again only when the detail is replaced.
    QHash<QString, QString> _games;
    std::optional<quint64> _gamesOf;
    // What the rows were built from; while all but the occupants stays the same, a sync
    // rebuilds only the occupants who changed.
    struct Built {
        quint64 detailRevision = 0;
        std::optional<QString> callRoomId;
        std::optional<QString> openChatRoomId;
        QSet<QString> speakingIds;
        std::vector<std::vector<VellUser>> occupants;  // per room of the detail, as listed
    };
    std::optional<Built> _built;
};

}  // namespace vell
