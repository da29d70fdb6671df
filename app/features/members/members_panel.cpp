/*
 * Shows the selected channel's members as painted rows and runs the actions of their menus.
 * MembersPanel::_sync turns the model's detail into rows whenever the detail, the selection or
 * _busy changes, and MemberRows measures, hit-tests and paints them for the list. A click on the
 * menu button or a context menu request goes to openMenu, and the chosen value to runMenuValue,
 * which checks the rights again, asks for confirmation where needed, calls the service and reloads
 * the detail. _busy covers that whole path, so one action runs at a time.
 */
#include "features/members/members_panel.h"

#include "features/banners/ad_banner.h"
#include "features/sidebar/sidebar_rules.h"
#include "ui/column.h"
#include "ui/icons.h"
#include "ui/mirror.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/text_block.h"
#include "core/api.h"
#include "core/session.h"
#include "core/vell_app.h"
#include "core/vell_socket.h"
#include "base/tasks.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace vell {

// ---- Rows -------------------------------------------------------------------------------------

namespace {
// Both the row height and the chip depend on this one test, so they cannot disagree. It also
// guards the places that dereference activity: an offline member whose activity is still set gets
// a low row and no chip.
bool showsGame(const VellUser& member) { return member.isOnline && member.activity && !member.activity->isEmpty(); }
}  // namespace

int MemberRows::rowHeight(int row, int) const {
    return int(showsGame(at(row).member) ? _st.rowGameHeight : _st.rowHeight);
}

// Computes every rectangle as if the row ran left to right, from the start edge; paintRow maps
// them to the real direction with paint.place. For example, with width 240, padding 10, gap 8, a
// menu of 28 and an avatar frame of 36, the menu spans 202 to 230, the name starts at 54 and the
// text may run to 194, which leaves a room of 140. A rectangle left empty means the row has no
// such part.
MemberRows::Places MemberRows::places(const MemberRow& row, double width, double height) const {
    Places places;
    const double frame = _st.avatarSize + _st.avatar.frameExtra;
    places.avatar = QRectF(_st.rowPadX, (height - frame) / 2, frame, frame);
    double end = width - _st.rowPadX;
    if (row.manageable) {
        places.menu = QRectF(end - _st.menuSize, (height - _st.menuSize) / 2, _st.menuSize, _st.menuSize);
        end -= _st.menuSize + _st.gap;
    }
    const double x = places.avatar.right() + _st.gap;
    const TextStyle name = _st.name.plain();
    const double nameH = name.lineHeight();
    QSizeF chip;
    if (showsGame(row.member)) chip = gameChipSize(*row.member.activity, _st.chip);
    // The name and the chip are centred as one block, so a row without a chip has its name alone
    // in the middle.
    const double block = nameH + (chip.isEmpty() ? 0 : _st.chipGap + chip.height());
    const double top = (height - block) / 2;
    const double room = std::max(0.0, end - x);
    const double markRoom = row.mark == MemberMark::none ? 0 : _st.gap + _st.markSize;
    // Room for the mark is taken off before the name is cut. With a room of 140, a gap of 8 and a
    // mark of 16, a long name gets 116 and the mark ends exactly at 194. A short name keeps its
    // measured width, so the mark follows right behind it.
    const double nameW = std::min(measureText(row.member.name(), name).width(), std::max(0.0, room - markRoom));
    places.name = QRectF(x, top, nameW, nameH);
    if (row.mark != MemberMark::none) {
        places.mark = QRectF(places.name.right() + _st.gap, top + (nameH - _st.markSize) / 2, _st.markSize, _st.markSize);
    }
    if (!chip.isEmpty()) {
        // The chip lies below the mark, so it may use the full room and not just the name's share.
        places.chip = QRectF(x, top + nameH + _st.chipGap, std::min(chip.width(), room), chip.height());
    }
    return places;
}

// The position is compared with the unmirrored places, so it has to be counted from the row's
// start edge as well. An area found here need not be clickable: the mark is reported only for its
// tooltip.
int MemberRows::rowArea(int row, QPointF pos, int width) const {
    const MemberRow& item = at(row);
    const Places p = places(item, width, rowHeight(row, width));
    if (!p.menu.isEmpty() && p.menu.contains(pos)) return member_area::menu;
    if (!p.mark.isEmpty() && p.mark.contains(pos)) return member_area::mark;
    return row_area::body;
}

bool MemberRows::areaClickable(int row, int area) const {
    // Only the menu button reacts, and not while it is switched off.
    return area == member_area::menu && at(row).menuEnabled;
}

QString MemberRows::areaToolTip(int row, int area) const {
    if (area == member_area::menu) return QStringLiteral("گزینه‌ها");
    if (area == member_area::mark) return memberMarkToolTip(at(row).mark);
    return {};
}

void MemberRows::paintRow(QPainter& p, int row, const RowPaint& paint) const {
    const MemberRow& item = at(row);
    const LumvanePalette& palette = paletteOf(&_panel);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF whole(0, 0, paint.width(), paint.rect.height());
    // The highlight stays while the row's menu is open, so it remains clear whose menu it is after
    // the pointer has moved onto it.
    if (paint.state.over || paint.state.menuOpen) {
        p.setPen(Qt::NoPen);
        p.setBrush(scaleAlpha(palette.text, _st.hoverAlpha));
        p.drawRoundedRect(whole, _st.rowRadius, _st.rowRadius);
    }
    p.save();
    // Set after the highlight is drawn, so an offline row dims its content but not its highlight.
    // The restore at the end returns the painter to full opacity.
    if (!item.member.isOnline) p.setOpacity(_st.offlineOpacity);
    const Places places = this->places(item, paint.width(), paint.rect.height());
    const QRectF avatar = paint.place(places.avatar);
    drawAvatar(p, avatar, avatar,
               {.letter = avatarLetter(item.member.name()),
                .picture = _panel.pictures().picture(item.member.avatarUrl),
                .online = item.member.isOnline},
               palette, paint.direction, _st.avatar);
    // places() may have made the name narrower than its text, which is why it is elided here.
    paintTextCached(p, paint.place(places.name), item.member.name(), _st.name(palette),
                    {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true, .direction = paint.direction});
    if (item.mark == MemberMark::owner) {
        paintIcon(p, paint.place(places.mark), QStringLiteral("star"), _st.ownerMark, _st.markSize);
    } else if (item.mark == MemberMark::admin) {
        paintIcon(p, paint.place(places.mark), QStringLiteral("shield"), palette.*_st.adminMark, _st.markSize);
    }
    if (!places.chip.isEmpty()) {
        // A chip rectangle exists only when showsGame was true, so the activity can be
        // dereferenced.
        paintGameChip(p, paint.place(places.chip), *item.member.activity, palette, paint.direction, _st.chip);
    }
    if (!places.menu.isEmpty()) {
        const QRectF menu = paint.place(places.menu);
        // A disabled button gets no circle even under the pointer. The circle uses twice the row's
        // alpha because it has to stand out from the row's own highlight beneath it.
        if (item.menuEnabled && (paint.state.overArea == member_area::menu || paint.state.menuOpen)) {
            p.setPen(Qt::NoPen);
            p.setBrush(scaleAlpha(palette.text, _st.hoverAlpha * 2));
            p.drawEllipse(menu);
        }
        const QColor icon = scaleAlpha(palette.*_st.menuIcon, item.menuEnabled ? 1.0 : _st.disabledAlpha);
        paintIcon(p, menu, QStringLiteral("more_vert"), icon, _st.menuIconSize);
    }
    p.restore();
}

// ---- The panel --------------------------------------------------------------------------------

MembersPanel::MembersPanel(HomeModel& model, Confirm confirm, QWidget* parent, const MembersPanelStyle& style)
    : QWidget(parent), _model(model), _st(style), _confirm(std::move(confirm)), _rows(*this, style),
      _pictures(model.app().api(), style.avatarSize, this, style.avatar) {
    _heading = new TextBlock({}, _st.heading, {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true});
    _heading->setFixedHeight(int(_st.headingHeight));
    _list = new PaintedList(_rows);
    followPalette(_list);
    connect(_list, &PaintedList::activated, this, [this](const QString& id, int area) {
        if (area == member_area::menu) openMenu(id);
    });
    // The menu key on a focused row (or a right click) opens the same menu under its button.
    connect(_list, &PaintedList::contextMenuRequested, this, [this](const QString& id, int, QPoint) { openMenu(id); });
    // paintRow asks for the picture on each paint, so a repaint is enough to bring a newly loaded
    // one in; the rows need no rebuild.
    connect(&_pictures, &AvatarPictures::loaded, _list, [this] { _list->update(); });
    _adSlot = new AdBanner(model.app().ads(), model.app().api(), QStringLiteral("SIDEBAR"), true);
    const int pad = int(_st.padding);
    column(this, {.margins = {pad, 0, pad, pad}}, {_heading, Item{_list, 1}, Gap{pad}, _adSlot});

    // Both signals matter, because a new selection can make the detail on show outdated before
    // another has arrived, and the menu buttons must then be switched off.
    for (auto signal : {&HomeModel::detailChanged, &HomeModel::selectionChanged}) {
        connect(&_model, signal, this, [this] { _sync(); });
    }
    // Members' presence comes with the detail, and the service counts a user online from the
    // room socket's connection on; a detail fetched before the socket connected shows the user
    // (and whoever else connected meanwhile) offline, so each connect fetches it again.
    VellSocket& socket = model.app().socket();
    // The lambda is mutable because it keeps the last connection state in was. Only the step from
    // false to true fetches; a socket already connected at this point starts with was true and
    // causes no extra load.
    connect(&socket, &Observable::changed, this, [this, &socket, was = socket.connected()]() mutable {
        const bool now = socket.connected();
        if (now && !was) spawn(_model.loadDetail(), "members: presence after connect");
        was = now;
    });
    _sync();
}

MembersPanel::~MembersPanel() = default;

// Without a detail the list becomes empty and the heading is built from an empty list, so nothing
// of the former channel stays behind.
void MembersPanel::_sync() {
    const auto& detail = _model.detail();
    const std::optional<QString> me = _model.myId();
    const bool current = detailIsCurrent(_model);
    std::vector<MemberRow> rows;
    std::vector<VellUser> members = detail ? sortedMembers(detail->members) : std::vector<VellUser>{};
    rows.reserve(members.size());
    for (VellUser& member : members) {
        MemberRow row;
        row.mark = memberMark(member, detail->channel.ownerId);
        row.manageable = canManageMember(detail, me, member);
        // Manageable decides whether the button exists, enabled whether it reacts. While an action
        // runs or the detail is outdated the button stays in place but dimmed, so the row's layout
        // does not jump.
        row.menuEnabled = row.manageable && current && !_busy;
        // Comes last because the mark and the rights are worked out from the member that is moved
        // away here. The heading below reads the detail's own list for the same reason.
        row.member = std::move(member);
        rows.push_back(std::move(row));
    }
    _heading->setText(membersHeading(detail ? detail->members : std::vector<VellUser>{}));
    _rows.set(std::move(rows));
}

// The parameter hides the signal of the same name, hence the explicit this.
void MembersPanel::_show(HomeToast toast) { Q_EMIT this->toast(toast); }

// Empty when the detail is absent or outdated, when the member has left it, or when the user may
// not manage that member. openMenu takes an empty list as a reason to show nothing.
std::vector<MemberMenuItem> MembersPanel::menuFor(const QString& memberId) const {
    const auto& detail = _model.detail();
    if (!detail || !detailIsCurrent(_model)) return {};
    for (const VellUser& member : detail->members) {
        if (member.id == memberId && canManageMember(detail, _model.myId(), member)) {
            return memberMenuItems(detail, _model.myId(), member);
        }
    }
    return {};
}

void MembersPanel::openMenu(const QString& memberId) {
    // Tested here and not only through the row's menuEnabled, because a context menu request does
    // not pass through areaClickable.
    if (_busy) return;
    const std::vector<MemberMenuItem> items = menuFor(memberId);
    if (items.empty()) return;
    std::vector<PopupMenuItem> entries;
    for (const MemberMenuItem& item : items) {
        PopupMenuItem entry{.label = item.label, .value = item.value, .danger = item.danger};
        // The colour is copied into the drawing function, which runs after this method has
        // returned.
        if (item.privateRoom) {
            const QColor lock = _st.privateLock;
            entry.drawLeading = [lock](QPainter& p, const QRectF& square) {
                paintIcon(p, square, QStringLiteral("lock"), lock, square.height());
            };
        }
        entries.push_back(std::move(entry));
    }
    // Under the button, the menu's start edge at the button's.
    const QRect row = _list->rowRect(memberId);
    // Has to match the menu rectangle in places(): width 240, padding 10 and a menu of 28 give 202
    // there and here. The height follows the same centring: in a row of 48 the button spans 10 to
    // 38, and (48 + 28) / 2 is its lower edge, 38.
    const double buttonStart = row.width() - _st.rowPadX - _st.menuSize;
    const QPoint at(row.left() + int(mirroredX(buttonStart, row.width(), layoutDirection())),
                    int(row.top() + (row.height() + _st.menuSize) / 2));
    QPointer<MembersPanel> self(this);
    _list->openRowMenu(memberId, at, std::move(entries),
                       [self, memberId](std::optional<QVariant> value) {
                           if (self && value) spawn(self->runMenuValue(memberId, value->toString()), "members: menu");
                       },
                       _st.menu);
}

QCoro::Task<void> MembersPanel::runMenuValue(QString memberId, QString value) {
    // The channel and the rights are the shown detail's, and only while it is the selected one.
    const auto& shown = _model.detail();
    if (_busy || !shown || !detailIsCurrent(_model)) co_return;
    // From here on a copy is used, since the model may replace its detail during any of the waits
    // below and a reference would then show other data.
    const ChannelDetail detail = *shown;
    const auto found = std::find_if(detail.members.begin(), detail.members.end(),
                                    [&](const VellUser& m) { return m.id == memberId; });
    // The menu may have been open for a while, so the member and the rights are looked up anew
    // instead of relying on what menuFor found.
    if (found == detail.members.end() || !canManageMember(detail, _model.myId(), *found)) co_return;
    const VellUser member = *found;
    const MemberAction action = memberActionFor(detail, member, value);
    if (action.kind == MemberAction::Kind::none) co_return;
    // The role entries are the owner's alone.
    if (action.kind == MemberAction::Kind::setRole && !isChannelOwner(detail, _model.myId())) co_return;

    QPointer<MembersPanel> self(this);
    // Set before the first wait, so a second choice is turned away at the top. The sync that
    // follows dims the menu buttons.
    _busy = true;
    _sync();
    // Each way out from here on has to call this as long as the panel lives; otherwise the menus
    // would stay switched off. It tests self, so calling it after a wait is fine.
    const auto done = [self] {
        if (!self) return;
        self->_busy = false;
        self->_sync();
    };
    if (action.confirm) {
        const bool confirmed = co_await _confirm(this, action.confirm->action, action.confirm->message,
                                                 action.confirm->title);
        // A destroyed panel has no flag to reset, so this leaves without done(). A refused
        // confirmation does need it.
        if (!self) co_return;
        if (!confirmed) {
            done();
            co_return;
        }
    }
    const QString channelId = detail.channel.id;
    VellApp& app = _model.app();
    HomeModel& model = _model;
    try {
        const std::optional<QString> token = co_await app.session().validAccessToken();
        if (!self) co_return;
        // No token means no request is made: the panel is released without a toast.
        if (!token) {
            done();
            co_return;
        }
        switch (action.kind) {
        case MemberAction::Kind::setRole:
            co_await app.api().setMemberRole(*token, channelId, member.id, action.role);
            break;
        case MemberAction::Kind::remove:
            co_await app.api().removeMember(*token, channelId, member.id);
            break;
        // Access is granted for one room, so this call takes the room's id from the action and not
        // the channel's.
        case MemberAction::Kind::grantRoom:
            co_await app.api().grantRoomAccess(*token, action.roomId, member.id);
            break;
        case MemberAction::Kind::ban:
            co_await app.api().banMember(*token, channelId, member.id);
            break;
        // Already turned away before _busy was set; listed so that the switch names each kind.
        case MemberAction::Kind::none:
            break;
        }
        if (!self) co_return;
        _show({action.success, ToastKind::success});
        // The new role or the missing member reaches the rows through this reload. _busy still
        // holds during it, so no menu can be used on the old state.
        co_await model.loadDetail();
    } catch (...) {
        // The panel may be gone by the time a call fails, so the message is worked out without it
        // and shown only if it still exists.
        const QString message = failureMessage(std::current_exception());
        if (self) _show({message, ToastKind::error});
    }
    // Reached after success and after a caught failure alike, so an error does not leave the menus
    // locked.
    done();
}

}  // namespace vell
