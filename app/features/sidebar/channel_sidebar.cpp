/*
 * Keeps a channel's rooms and the people in them as a painted list, between a header and the voice
 * dock. Model signals lead to sync(), which builds rows from the channel detail, the socket's
 * presence and the voice controller; a change of speakers takes a shorter way and edits the rows
 * in place. The row painter caches a picture of each row's still parts and asks the sidebar for
 * the animated values, the highlight and the speaking ring. _built records what the rows were made
 * from, so that a later sync can replace just the people who changed. Code that changes the rows
 * has to keep that record in step or drop it.
 */
#include "features/sidebar/channel_sidebar.h"

#include "features/home/home_model.h"
#include "features/sidebar/voice_dock.h"
#include "ui/animation.h"
#include "ui/column.h"
#include "ui/icons.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/pixel_cache.h"
#include "ui/round_icon_button.h"
#include "ui/shadows.h"
#include "ui/text_block.h"
#include "core/text.h"
#include "core/vell_app.h"
#include "core/vell_socket.h"

#include <QPainter>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace vell {
namespace {

// A room's row key is this prefix and the room's id. The tap handler strips it to get the id back,
// and countRect() adds it to find the row.
const QString roomPrefix = QStringLiteral("room:");

}  // namespace

// ---- Rows -------------------------------------------------------------------------------------

int RoomRows::rowHeight(int row, int) const {
    // An occupant with a game gets the taller height, which leaves room for the chip under the
    // name.
    const SidebarRow& item = at(row);
    if (item.kind == SidebarRow::Kind::room) return int(_st.roomHeight);
    return int(item.game ? _st.occupantGameHeight : _st.occupantHeight);
}

bool RoomRows::rowInteractive(int row) const { return at(row).kind == SidebarRow::Kind::room; }

// Lays a room's row out from left to right; painting mirrors the places afterwards. The trailing
// parts are taken from the end inwards (chat, count, lock) and the name gets what remains. With a
// width of 200, padding 8, a chat button of 24 and a gap of 6, the chat spans 168 to 192 and the
// next part ends at 162. A part the room lacks keeps an empty rectangle, which callers test for.
RoomRows::RoomPlaces RoomRows::roomPlaces(const SidebarRow& row, double width) const {
    RoomPlaces places;
    const double h = _st.roomHeight;
    const auto centred = [h](double x, double side) { return QRectF(x, (h - side) / 2, side, side); };
    places.lead = centred(_st.roomPadX, _st.leadSize);
    double end = width - _st.roomPadX;
    if (row.room.kind == RoomKind::both) {
        places.chat = centred(end - _st.chatSize, _st.chatSize);
        end -= _st.chatSize + _st.roomGap;
    }
    if (row.occupants > 0) {
        const double w = countWidth(row.occupants);
        places.count = QRectF(end - w, 0, w, h);
        end -= w + _st.roomGap;
    }
    if (row.room.isPrivate) {
        places.lock = centred(end - _st.lockSize, _st.lockSize);
        end -= _st.lockSize + _st.roomGap;
    }
    const double nameX = places.lead.right() + _st.roomGap;
    // In a very narrow row the trailing parts can pass the name's start; the name then has no
    // width rather than a negative one.
    places.name = QRectF(nameX, 0, std::max(0.0, end - nameX), h);
    return places;
}

// Measured once per number, because layout asks for it at each paint and pointer test. The key is
// the number alone, so the widths hold only while the count's text style stays the same. A full
// cache is emptied whole.
double RoomRows::countWidth(int occupants) const {
    const auto it = _countWidths.constFind(occupants);
    if (it != _countWidths.constEnd()) return *it;
    if (_countWidths.size() > 256) _countWidths.clear();
    const double width = measureText(toPersianDigits(occupants), _st.count.plain()).width();
    _countWidths.insert(occupants, width);
    return width;
}

// The weight is part of the key, since the same name is wider in the heavier style of a call. It
// comes first and is a number, so a semicolon inside a name cannot make two keys clash.
double RoomRows::nameWidth(const SidebarRow& row) const {
    const NamedTextStyle name = row.inCall ? _st.roomName.withWeight(_st.roomNameInCallWeight) : _st.roomName;
    const QString key = QString::number(name.weight) + QLatin1Char(';') + row.room.name;
    const auto it = _nameWidths.constFind(key);
    if (it != _nameWidths.constEnd()) return *it;
    if (_nameWidths.size() > 256) _nameWidths.clear();
    const double width = measureText(row.room.name, name.plain()).width();
    _nameWidths.insert(key, width);
    return width;
}

QRectF RoomRows::avatarPlace(double height) const {
    const double frame = _st.occupantAvatar + _st.avatar.frameExtra;
    return QRectF(_st.occupantIndent, (height - frame) / 2, frame, frame);
}

// The area the glow can touch: the row's full height, and the frame widened on both sides by the
// glow's spread and blur. A frame from 4 to 36 with a reach of 8 gives 0 to 44, as the left side
// stops at the row's edge. Both the painting and the repaint of a ring use it, so they must agree.
QRectF RoomRows::ringPlace(double height) const {
    const AvatarStyle& a = _st.avatar;
    const double reach = a.glowSpread + maskPadding(blurSigma(a.glowBlur));
    const QRectF frame = avatarPlace(height);
    return QRectF(QPointF(std::max(0.0, frame.left() - reach), 0), QPointF(frame.right() + reach, height));
}

namespace {

// Equal in everything a row's own painting shows (the ring is painted apart).
bool sameLook(const SidebarRow& a, const SidebarRow& b) {
    // The row is copied only when the speaking flags differ; otherwise a plain comparison is
    // enough.
    if (a.speaking == b.speaking) return a == b;
    SidebarRow other = b;
    other.speaking = a.speaking;
    return a == other;
}

}  // namespace

// Decides whether a row may count as unchanged although its data differs. A room going from 3 to 4
// people can pass, while going from 0 to 1 cannot, because the count then appears and takes space
// from the name.
bool RoomRows::sameRow(const SidebarRow& a, const SidebarRow& b) const {
    if (a.kind == SidebarRow::Kind::room && a.occupants != b.occupants && a.occupants > 0 && b.occupants > 0) {
        SidebarRow other = b;
        other.occupants = a.occupants;
        if (!(a == other)) return false;
        // The name stays where it is while it fits beside either count; then only the counts'
        // places change, and the sidebar repaints them.
        const double width = _sidebar.roomList()->rowRect(a.rowKey).width();
        // A row without a width has no layout to compare, so it counts as changed.
        if (width <= 0) return false;
        // The two rows differ in their count alone here, so one name width serves for both.
        const double name = nameWidth(a);
        return name <= roomPlaces(a, width).name.width() && name <= roomPlaces(b, width).name.width();
    }
    return sameLook(a, b);
}

// The position is tested against unmirrored places, so it has to be given in the same
// left-to-right coordinates. The lock is an area of its own just for its tooltip: activateRoom()
// treats a tap on it like one on the body.
int RoomRows::rowArea(int row, QPointF pos, int width) const {
    const SidebarRow& item = at(row);
    if (item.kind != SidebarRow::Kind::room) return row_area::none;
    const RoomPlaces places = roomPlaces(item, width);
    if (!places.chat.isEmpty() && places.chat.contains(pos)) return room_area::chat;
    if (!places.lock.isEmpty() && places.lock.contains(pos)) return room_area::lock;
    return row_area::body;
}

QString RoomRows::areaToolTip(int row, int area) const {
    if (at(row).kind != SidebarRow::Kind::room) return {};
    if (area == room_area::chat) return QStringLiteral("چت این روم");
    if (area == room_area::lock) return QStringLiteral("روم خصوصی");
    return {};
}

// Paints in two layers: a cached picture of the row's still parts, then the count or the avatar on
// top. A new count or a moving ring can thus be drawn without making the picture again. The
// palette is not among the things compared, so a palette change must be followed by
// forgetPaintings().
void RoomRows::paintRow(QPainter& p, int row, const RowPaint& paint) const {
    const SidebarRow& item = at(row);
    const bool isRoom = item.kind == SidebarRow::Kind::room;
    // A fading highlight is part of the picture, so each new value makes the picture again.
    // Occupants have none; their ring is drawn on top.
    const double shown = isRoom ? _sidebar.highlightShown(item.roomId) : 0.0;
    const QSize size(int(std::ceil(paint.rect.width())), int(std::ceil(paint.rect.height())));
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    auto it = _painted.find(item.rowKey);
    const bool kept = it != _painted.end() && _samePicture(it->row, item, paint.width()) && it->shown == shown &&
                      it->over == paint.state.over &&
                      it->focused == paint.state.focused && it->overArea == paint.state.overArea &&
                      it->size == size && it->ratio == ratio && it->direction == paint.direction;
    if (!kept) {
        // Only a new key can make the cache grow, so redrawing a known row never empties it. The
        // iterator is assigned again by the insert below, so clearing here leaves no stale one in
        // use.
        if (it == _painted.end() && _painted.size() >= maxPaintings) _painted.clear();
        // The picture is made in device pixels: a row of 220 by 36 at a ratio of 1.5 becomes 330
        // by 54. Without this, text would be blurred on a scaled screen.
        QImage picture(size * ratio, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        // A new QImage holds undefined pixels until it is filled.
        picture.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the picture is moved into the cache; an
            // image must not be moved while it is painted on.
            QPainter q(&picture);
            q.setRenderHint(QPainter::Antialiasing);
            if (isRoom) {
                _paintRoom(q, item, paint);
            } else {
                _paintOccupant(q, item, paint);
            }
        }
        it = _painted.insert(item.rowKey, Painting{item, shown, paint.state.over, paint.state.focused,
                                                   paint.state.overArea, size, ratio, paint.direction,
                                                   std::move(picture)});
    }
    // A copy, kept on this thread: drawn as a pixmap it is blended through the thread pool.
    drawImageCopy(p, QPointF(0, 0), it->picture);
    if (isRoom) {
        _paintCount(p, item, paint);
    } else {
        _paintAvatar(p, item, paint);
    }
}

// Tells whether the cached picture still serves for a row. The count is not in the picture, so
// unlike in sameRow() it may also come from or go to zero. Going from 9 to 10 people keeps the
// picture if the name fits beside both, but in a private room a wider count moves the lock, and
// the picture is made again.
bool RoomRows::_samePicture(const SidebarRow& kept, const SidebarRow& row, double width) const {
    if (row.kind != SidebarRow::Kind::room || kept.occupants == row.occupants) return sameLook(kept, row);
    SidebarRow other = row;
    other.occupants = kept.occupants;
    if (!(kept == other)) return false;
    // The name starts at the same place; while it fits whole beside either count it looks the same.
    const RoomPlaces was = roomPlaces(kept, width);
    const RoomPlaces now = roomPlaces(row, width);
    const double name = nameWidth(row);
    return was.lock == now.lock && name <= was.name.width() && name <= now.name.width();
}

void RoomRows::_paintCount(QPainter& p, const SidebarRow& item, const RowPaint& paint) const {
    if (item.occupants <= 0) return;
    const QRectF box = paint.place(roomPlaces(item, paint.width()).count);
    // Skips the text work when a partial repaint misses the count. hasClipping() has to be asked
    // first, because without a clip the bounding rectangle is empty and the count would never be
    // drawn.
    if (p.hasClipping() && !p.clipBoundingRect().intersects(box)) return;
    const TextStyle style = _st.count(paletteOf(&_sidebar));
    const QString digits = toPersianDigits(item.occupants);
    // The key has to name everything the drawing depends on: digits, colour, font and box size.
    // The position is left out, so rooms with equal counts and boxes can share one picture.
    QByteArray key("sidebarCount;");
    key += digits.toUtf8();
    key << style.color.value_or(QColor()) << style.size << style.weight << style.height << box.width() << box.height();
    drawCached(p, box.topLeft(), box.size(), key, [&](QPainter& q) {
        paintText(q, QRectF(QPointF(0, 0), box.size()), digits, style, {.alignment = Qt::AlignCenter});
    });
}

// Takes the row keys of the list about to be shown and drops the pictures of all other rows, so
// rows that are gone don't hold memory.
void RoomRows::keepPaintingsOf(const QSet<QString>& keys) {
    _painted.removeIf([&](const auto& entry) { return !keys.contains(entry.key()); });
}

// Draws everything of a room but its count, into the cached picture. Whatever it reads beyond the
// palette must also be compared in paintRow(), or the old picture would stay on screen.
void RoomRows::_paintRoom(QPainter& p, const SidebarRow& item, const RowPaint& paint) const {
    const LumvanePalette& palette = paletteOf(&_sidebar);
    const double shown = _sidebar.highlightShown(item.roomId);
    const QRectF whole(0, 0, paint.width(), paint.rect.height());
    if (shown > 0 || paint.state.over) {
        // Under the pointer a faint wash; the call's or the open chat's room in the accent.
        const QColor wash = shown > 0 ? scaleAlpha(palette.*_st.highlight, _st.highlightAlpha * shown)
                                      : scaleAlpha(palette.text, _st.highlightAlpha / 3);
        p.setPen(Qt::NoPen);
        p.setBrush(wash);
        p.drawRoundedRect(whole, _st.roomRadius, _st.roomRadius);
    }
    const RoomPlaces places = roomPlaces(item, paint.width());
    // An emoji takes the icon's place even during a call; the call then shows in the wash and the
    // name's weight.
    if (item.room.emoji && !item.room.emoji->isEmpty()) {
        paintText(p, paint.place(places.lead), *item.room.emoji,
                  appTextStyle(_st.leadSize * 0.8, {.color = palette.text, .height = 1.0}),
                  {.alignment = Qt::AlignCenter});
    } else {
        // The call is tested first, so a room of the text kind shows the speaker icon too while in
        // a call.
        const QString icon = item.inCall                     ? QStringLiteral("volume_up")
                             : item.room.kind == RoomKind::text ? QStringLiteral("chat_bubble_outline")
                                                                 : QStringLiteral("tag");
        paintIcon(p, paint.place(places.lead), icon, item.inCall ? palette.*_st.inCallIcon : palette.*_st.icon,
                  _st.leadSize);
    }
    const NamedTextStyle name = item.inCall ? _st.roomName.withWeight(_st.roomNameInCallWeight) : _st.roomName;
    paintText(p, paint.place(places.name), item.room.name, name(palette),
              {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true, .direction = paint.direction});
    if (!places.lock.isEmpty()) paintIcon(p, paint.place(places.lock), QStringLiteral("lock"), _st.lock, _st.lockSize);
    if (!places.chat.isEmpty()) {
        const QRectF chat = paint.place(places.chat);
        if (paint.state.overArea == room_area::chat) {
            p.setPen(Qt::NoPen);
            p.setBrush(scaleAlpha(palette.text, _st.highlightAlpha / 2));
            p.drawEllipse(chat);
        }
        paintIcon(p, chat, QStringLiteral("chat_bubble_outline"),
                  item.chatOpen ? palette.*_st.highlight : palette.*_st.icon, _st.chatIconSize);
    }
    if (paint.state.focused) paintFocusRing(p, whole, _st.roomRadius, palette.accent);
}

// Drawn at each paint and not kept in the row's picture, so a ring can animate without the name
// and chip being drawn again.
void RoomRows::_paintAvatar(QPainter& p, const SidebarRow& item, const RowPaint& paint) const {
    const double h = paint.rect.height();
    const PaintedAvatar avatar{.letter = avatarLetter(item.name),
                               .picture = _sidebar.pictures().picture(item.avatarUrl),
                               .ring = _sidebar.ringShown(item.rowKey)};
    // The ring's glow stops at the row's edges, as the row's own painting does.
    const QRectF frame = paint.place(avatarPlace(h));
    // Only a visible ring needs the wider box for its glow. Without one the box is just the frame.
    const QRectF box = avatar.ring > 0 ? paint.place(ringPlace(h)).intersected(QRectF(0, 0, paint.width(), h)) : frame;
    drawAvatar(p, frame, box, avatar, paletteOf(&_sidebar), paint.direction, _st.avatar);
}

// Draws the name and the game chip, and leaves the avatar's place empty for _paintAvatar();
// avatarPlace() is asked only for where the text starts.
void RoomRows::_paintOccupant(QPainter& p, const SidebarRow& item, const RowPaint& paint) const {
    const LumvanePalette& palette = paletteOf(&_sidebar);
    const double h = paint.rect.height();
    const QRectF avatar = avatarPlace(h);

    const double x = avatar.right() + _st.occupantGap;
    const double w = std::max(0.0, paint.width() - x - _st.roomPadX);
    const TextStyle nameStyle = _st.occupantName(palette);
    const double nameH = nameStyle.lineHeight();
    QSizeF chip;
    if (item.game) {
        chip = gameChipSize(*item.game, _st.chip);
        // A chip wider than the space beside the avatar is narrowed to it, so it stays inside the
        // row's padding.
        chip.setWidth(std::min(chip.width(), w));
    }
    // Name and chip are centred as one block. In a row of 44 with a name of 18, a gap of 2 and a
    // chip of 16, the block is 36 high and starts at 4; without a game the name alone is centred.
    const double block = nameH + (item.game ? _st.chipGap + chip.height() : 0);
    const double top = (h - block) / 2;
    paintText(p, paint.place(QRectF(x, top, w, nameH)), item.name, nameStyle,
              {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true, .direction = paint.direction});
    if (item.game) {
        paintGameChip(p, paint.place(QRectF(x, top + nameH + _st.chipGap, chip.width(), chip.height())), *item.game,
                      palette, paint.direction, _st.chip);
    }
}

// ---- The sidebar ------------------------------------------------------------------------------

ChannelSidebar::ChannelSidebar(HomeModel& model, std::function<void(QWidget*)> openMenu,
                               std::function<void(QString)> createRoom, std::function<void(QWidget*)> openSettings,
                               QWidget* parent, const ChannelSidebarStyle& style)
    : QWidget(parent), _model(model), _st(style), _createRoom(std::move(createRoom)), _rows(*this, style),
      _pictures(model.app().api(), style.occupantAvatar, this, style.avatar) {
    _name = new TextBlock({}, _st.name, {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true});
    // The name's own width is ignored, so a long channel name is elided instead of widening the
    // sidebar.
    _name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _add = new RoundIconButton({.icon = QStringLiteral("add"), .tooltip = QStringLiteral("ساخت روم جدید"),
                                .size = _st.addSize});
    // The button passes itself to the callback. It is read through this at the tap, since _menu
    // has no value yet while its options are being built.
    _menu = new RoundIconButton({.icon = QStringLiteral("more_vert"),
                                 .onTap = [this, openMenu = std::move(openMenu)] { openMenu(_menu); },
                                 .tooltip = QStringLiteral("گزینه‌های کانال"),
                                 .size = _st.menuSize},
                                nullptr, st::mutedIconButton);
    auto* header = new QWidget;
    header->setFixedHeight(int(_st.headerHeight));
    const int pad = int(_st.padding);
    row(header, {.gap = int(_st.headerGap), .margins = {pad, 0, pad, 0}}, {Item{_name, 1}, _add, _menu});

    _empty = new TextBlock({}, _st.empty, {.alignment = Qt::AlignCenter, .wrap = true});
    _list = new PaintedList(_rows);
    // The cached pictures have the palette's colours in them, so they must be dropped before the
    // repaint.
    followPalette(_list, [this] {
        _rows.forgetPaintings();
        _list->update();
    });
    connect(_list, &PaintedList::activated, this, [this](const QString& key, int area) {
        // Occupants' keys lack the prefix and are ignored.
        if (key.startsWith(roomPrefix)) activateRoom(key.mid(roomPrefix.size()), area);
    });
    connect(&_pictures, &AvatarPictures::loaded, _list, [this] {
        _rows.forgetPaintings();
        _list->update();
    });

    _dock = new VoiceDock(_model, std::move(openSettings));
    auto* body = new QWidget;
    // The list and the empty text share this space; _syncHeader() shows one of them at a time.
    column(body, {.margins = {pad, 0, pad, 0}}, {Item{_list, 1}, Item{_empty, 1}});
    column(this, {}, {header, Item{body, 1}, Gap{pad}, _dock});

    for (auto signal : {&HomeModel::detailChanged, &HomeModel::selectionChanged, &HomeModel::channelsChanged,
                        &HomeModel::liveChanged}) {
        connect(&_model, signal, this, [this] { sync(); });
    }
    // The panel's choice changes with every live change too (which liveChanged brings); of its
    // own it only tells of the open chat.
    connect(&_model, &HomeModel::speakersChanged, this, [this] { _syncSpeakers(); });
    // _shownChat is the chat of the last full build, so other changes of the panel cost only this
    // comparison.
    connect(&_model, &HomeModel::panelChanged, this, [this] {
        if (_model.openChatRoomId() != _shownChat) sync();
    });
    // Comes last, because it fills the widgets created above and reaches the list through _list.
    sync();
}

ChannelSidebar::~ChannelSidebar() = default;

// Only looks the value up, so painting never creates a tween. A room without one counts as not
// highlighted.
double ChannelSidebar::highlightShown(const QString& roomId) const {
    const auto it = _highlights.find(roomId);
    return it == _highlights.end() ? 0.0 : it->second->value();
}

double ChannelSidebar::ringShown(const QString& rowKey) const {
    const auto it = _rings.find(rowKey);
    return it == _rings.end() ? 0.0 : it->second->value();
}

// The room is looked up again in the current detail, since the tapped row may name one that has
// gone; then nothing happens. A tap on the chat button opens the chat alone, and any other tap
// goes to tapRoom().
void ChannelSidebar::activateRoom(const QString& roomId, int area) {
    const auto& detail = _model.detail();
    if (!detail) return;
    const auto room = std::find_if(detail->rooms.begin(), detail->rooms.end(),
                                   [&](const ChannelRoom& r) { return r.id == roomId; });
    if (room == detail->rooms.end()) return;
    if (area == room_area::chat && room->kind == RoomKind::both) {
        // Only the chat opens; the call goes on.
        _model.openRoomChat(room->id);
        return;
    }
    // The rooms shown are the detail's, so their call is joined in the detail's own channel.
    tapRoom(_model, detail->channel.id, *room);
}

void ChannelSidebar::sync() {
    _syncHeader();
    _syncRows();
}

void ChannelSidebar::_syncHeader() {
    const auto& detail = _model.detail();
    _name->setText(detail ? detail->channel.name : QString());
    // A manager sees the button even while another channel's detail is loading; it just has no tap
    // handler until the detail is current.
    _add->setVisible(_model.isManager());
    // While another channel's detail is on its way, nothing is created in the one shown.
    if (detailIsCurrent(_model) && _model.isManager()) {
        // The handler is set once and not at each sync. It checks the conditions again and reads
        // the channel's id at the tap, so it stays right when the channel changes.
        if (!_add->options().onTap) {
            _add->setOnTap([this] {
                if (detailIsCurrent(_model) && _model.isManager()) _createRoom(_model.detail()->channel.id);
            });
        }
    } else if (_add->options().onTap) {
        _add->setOnTap({});
    }
    _menu->setVisible(detail.has_value());
    const std::optional<QString> empty = sidebarEmptyText(detail.has_value(), !_model.channels().empty());
    _empty->setVisible(empty.has_value());
    _list->setVisible(!empty);
    if (empty) _empty->setText(*empty);
}

// Finds the tween of a key or makes one. The initial value and the duration count only for a new
// one: callers pass the target as the initial value, so a row that appears already highlighted
// shows so at once, while a known row fades.
Tween& ChannelSidebar::_tween(std::map<QString, std::unique_ptr<Tween>>& tweens, const QString& key, double initial,
                              Millis duration) {
    auto it = tweens.find(key);
    if (it == tweens.end()) {
        // The map's address tells the two kinds apart. Highlights are kept by room id and need the
        // prefix to find their row; rings are kept by the row key itself.
        const QString rowKey = &tweens == &_highlights ? roomPrefix + key : key;
        const bool ring = &tweens == &_rings;
        it = tweens
                 .emplace(key, std::make_unique<Tween>(duration, curves::easeInOut(), initial, this,
                                                       [this, rowKey, ring] {
                                                           // The place is looked up at each step, so the right
                                                           // row is repainted even after rows have moved. A
                                                           // ring repaints only the avatar's surroundings.
                                                           _list->update(ring ? ringRect(rowKey) : _list->rowRect(rowKey));
                                                       }))
                 .first;
    }
    return *it->second;
}

// Mirrored for the layout's direction, moved to the row, rounded outwards to whole pixels and cut
// to the row. A row that is not in the list gives an empty rectangle.
QRect ChannelSidebar::ringRect(const QString& rowKey) const {
    const QRect row = _list->rowRect(rowKey);
    if (row.isEmpty()) return {};
    const QRectF ring = mirrored(_rows.ringPlace(row.height()), row.width(), _list->layoutDirection());
    return ring.translated(row.topLeft()).toAlignedRect().intersected(row);
}

// Reads the rows as they are now: called before they are replaced it gives the count's old place,
// and afterwards the new one. Callers that repaint a changed count need both.
QRect ChannelSidebar::countRect(const QString& roomId) const {
    const QString key = roomPrefix + roomId;
    const QRect row = _list->rowRect(key);
    const auto it = std::find_if(_rows.rows().begin(), _rows.rows().end(),
                                 [&](const SidebarRow& r) { return r.rowKey == key; });
    if (row.isEmpty() || it == _rows.rows().end()) return {};
    const QRectF count = mirrored(_rows.roomPlaces(*it, row.width()).count, row.width(), _list->layoutDirection());
    return count.translated(row.topLeft()).toAlignedRect().intersected(row);
}

// Changes only the speaking flags and rings of the people in the call's room, without building
// rows. With no call there is nothing to do here; the rings left from an ended call are handled by
// sync().
void ChannelSidebar::_syncSpeakers() {
    const VoiceController& voice = _model.app().voice();
    const std::optional<QString> callRoomId = voice.roomId();
    if (!callRoomId) return;
    const QSet<QString> speaking = callSpeakers(voice);
    const std::vector<SidebarRow>& rows = _rows.rows();
    for (int i = 0; i < int(rows.size()); ++i) {
        const SidebarRow& row = rows[std::size_t(i)];
        if (row.kind != SidebarRow::Kind::occupant || row.roomId != *callRoomId) continue;
        const bool now = speaking.contains(row.userId);
        if (now == row.speaking) continue;
        _rows.editInPlace(i, [now](SidebarRow& r) { r.speaking = now; });
        const double target = now ? 1.0 : 0.0;
        _tween(_rings, row.rowKey, target, _st.avatar.ringDuration).setTarget(target);
    }
    // Keeps the record in step with the rows just edited. Otherwise the next sync would see
    // different speakers and build the whole list again.
    if (_built && _built->callRoomId == callRoomId) _built->speakingIds = speaking;
}

// Collects the inputs, tries to replace just the changed people, and builds the whole list when
// that isn't possible. The inputs hold pointers into the model, the socket and _games, so they
// must not outlive this call.
void ChannelSidebar::_syncRows() {
    const auto& detail = _model.detail();
    VellApp& app = _model.app();
    const VoiceController& voice = app.voice();
    SidebarInputs inputs;
    if (detail) {
        // The games are worked out again only when the detail's revision changes, as live changes
        // bring this method here often.
        if (_gamesOf != _model.detailRevision()) {
            _games = memberGames(detail->members);
            _gamesOf = _model.detailRevision();
        }
        inputs.rooms = &detail->rooms;
        inputs.games = &_games;
    }
    inputs.presence = &app.socket().presence();
    inputs.callRoomId = voice.roomId();
    if (inputs.callRoomId) {
        inputs.callParticipants = voice.stageParticipants();
        inputs.speakingIds = callSpeakers(voice);
    }
    inputs.openChatRoomId = _model.openChatRoomId();
    // The short way is open only if nothing but the people in the rooms can differ. Equal sizes
    // also guard the indexing of _built->occupants by room in _syncOccupants().
    if (detail && _built && _built->detailRevision == _model.detailRevision() &&
        _built->callRoomId == inputs.callRoomId && _built->openChatRoomId == inputs.openChatRoomId &&
        _built->speakingIds == inputs.speakingIds && _built->occupants.size() == detail->rooms.size() &&
        _syncOccupants(inputs)) {
        return;
    }
    // Dropped before the rows are replaced, also because a failed _syncOccupants() may have
    // changed some of them already. It stays empty unless the new rows prove to line up below.
    _built.reset();
    _shownChat = inputs.openChatRoomId;
    std::vector<SidebarRow> rows = sidebarRows(inputs);

    QSet<QString> rooms, keys;
    rooms.reserve(qsizetype(rows.size()));
    keys.reserve(qsizetype(rows.size()));
    for (const SidebarRow& row : rows) {
        keys.insert(row.rowKey);
        if (row.kind == SidebarRow::Kind::room) {
            rooms.insert(row.roomId);
            const double target = row.inCall || row.chatOpen ? 1.0 : 0.0;
            _tween(_highlights, row.roomId, target, _st.highlightDuration).setTarget(target);
        } else {
            const double target = row.speaking ? 1.0 : 0.0;
            _tween(_rings, row.rowKey, target, _st.avatar.ringDuration).setTarget(target);
        }
    }
    // Tweens of rows that are gone are removed, so a room or person who comes back starts at the
    // target without a fade.
    std::erase_if(_highlights, [&](const auto& entry) { return !rooms.contains(entry.first); });
    std::erase_if(_rings, [&](const auto& entry) { return !keys.contains(entry.first); });
    _rows.keepPaintingsOf(keys);
    // The rooms whose count changed: a count that keeps its width is repainted alone.
    QHash<QString, int> counts;
    // Read from the old rows, so this must come before _rows.set().
    for (const SidebarRow& row : _rows.rows()) {
        if (row.kind == SidebarRow::Kind::room) counts.insert(row.roomId, row.occupants);
    }
    QStringList recounted;
    QRegion countsBefore;
    for (const SidebarRow& row : rows) {
        if (row.kind != SidebarRow::Kind::room) continue;
        const auto it = counts.constFind(row.roomId);
        if (it != counts.constEnd() && *it != row.occupants) {
            recounted << row.roomId;
            // The old places have to be collected now, while the list still holds the old rows.
            // When a count goes from 9 to 10 its place may widen, and both the old and the new one
            // are repainted.
            countsBefore += countRect(row.roomId);
        }
    }
    _rows.set(std::move(rows));
    if (!recounted.isEmpty()) {
        _list->update(countsBefore);
        for (const QString& roomId : recounted) _list->update(countRect(roomId));
    }
    // Without a detail there are no rooms to compare later, so no record is kept and the next sync
    // builds in full.
    if (!detail) return;
    Built built{_model.detailRevision(), inputs.callRoomId, inputs.openChatRoomId, inputs.speakingIds, {}};
    built.occupants.reserve(detail->rooms.size());
    std::size_t listed = 0;
    for (const ChannelRoom& room : detail->rooms) {
        const std::vector<VellUser>* occupants = roomOccupants(room, inputs);
        // The people are copied, since the next sync compares them with the lists of that time.
        built.occupants.push_back(occupants ? *occupants : std::vector<VellUser>{});
        // One row for the room and one for each person: two rooms with 3 people and none make 5.
        listed += 1 + built.occupants.back().size();
    }
    // A room or a person listed twice lost a row to the first: the spans would not line up.
    if (listed == std::size_t(_rows.rowCount())) _built = std::move(built);
}

// Walks the rooms and replaces only the rows of people who changed. It relies on _built matching
// the rows exactly, each room's row followed by its people in order. False means a range could not
// be set; rows may be half changed by then, and the caller must build them all.
bool ChannelSidebar::_syncOccupants(const SidebarInputs& inputs) {
    const std::vector<ChannelRoom>& rooms = *inputs.rooms;
    const std::vector<VellUser> nobody;
    int at = 0;  // the room's row
    for (std::size_t r = 0; r < rooms.size(); ++r) {
        const ChannelRoom& room = rooms[r];
        const std::vector<VellUser>* listed = roomOccupants(room, inputs);
        const std::vector<VellUser>& now = listed ? *listed : nobody;
        std::vector<VellUser>& shown = _built->occupants[r];
        const int shownCount = int(shown.size());
        if (now == shown) {
            at += 1 + shownCount;
            continue;
        }
        // Those who stayed at both ends keep their rows.
        const int nowCount = int(now.size());
        // If A B C D becomes A X C D, the head is 1 and the tail 2. For a room at row 0 the
        // replaced range then starts at row 2, one row goes and one line, X, is made.
        const auto [head, tail] = keptEnds(shown, now);
        const int first = at + 1 + head;
        const int gone = shownCount - head - tail;
        std::vector<SidebarRow> lines;
        lines.reserve(std::size_t(nowCount - head - tail));
        QSet<QString> keys;
        for (int i = head; i < nowCount - tail; ++i) {
            lines.push_back(occupantRow(room, now[std::size_t(i)], inputs));
            keys.insert(lines.back().rowKey);
        }
        QStringList left;
        for (int i = first; i < first + gone; ++i) {
            const QString& key = _rows.at(i).rowKey;
            // Someone who only moved within the changed part is in the new lines too, and so keeps
            // the ring and the picture. The keys are copied, as the rows holding them are about to
            // be replaced.
            if (!keys.contains(key)) left << key;
        }
        // Taken before the room's row gets its new count, which can change the place.
        const QRect countBefore = countRect(room.id);
        // One row replaces one row, so the range of people that starts at first is still right.
        if (!_rows.setRange(at, 1, {roomRow(room, inputs, nowCount)})) return false;
        for (const SidebarRow& line : lines) {
            const double target = line.speaking ? 1.0 : 0.0;
            _tween(_rings, line.rowKey, target, _st.avatar.ringDuration).setTarget(target);
        }
        if (!_rows.setRange(first, gone, std::move(lines))) return false;
        for (const QString& key : left) {
            _rings.erase(key);
            _rows.forgetPainting(key);
        }
        // When the count appears or disappears, sameRow() reports the whole row as changed, so its
        // place needs no repaint of its own.
        if (shownCount > 0 && nowCount > 0) {
            _list->update(countBefore);
            _list->update(countRect(room.id));
        }
        // Only the changed middle is copied.
        shown.erase(shown.begin() + head, shown.end() - tail);
        // After the erase the kept tail follows the head directly, so the new middle goes in at
        // head, and the record equals the current list again.
        shown.insert(shown.begin() + head, now.begin() + head, now.end() - tail);
        // The rows already hold the new people, so the next room is found by the new count and not
        // by the old one.
        at += 1 + nowCount;
    }
    return true;
}

}  // namespace vell
