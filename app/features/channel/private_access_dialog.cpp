/*
 * Shows the users with access to a private room and lets the viewer take that access away one user
 * at a time. The first show starts _load, which fills the rows; _sync then derives the visible
 * body from _error, _loaded and the rows. AccessRows measures, hit-tests and paints each row, and
 * painting a row is also what requests its avatar. A press on a row's remove area runs revoke, and
 * _busy disables those areas until it ends. The coroutines hold a QPointer to the dialog and test
 * it after awaiting, because the dialog may close or be destroyed meanwhile.
 */
#include "features/channel/private_access_dialog.h"

#include "ui/avatar.h"
#include "ui/column.h"
#include "ui/kit.h"
#include "ui/network_image.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/progress.h"
#include "ui/text_block.h"

#include "core/api.h"
#include "core/palette.h"
#include "core/session.h"
#include "core/vell_app.h"
#include "base/tasks.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace vell {

namespace {

// The icon is as large as its tile and the circle behind it is fully transparent, so just the
// amber lock shows.
const TitleIconStyle lockStyle = [] {
    TitleIconStyle s;
    s.size = st::roomAccess.lockSize;
    s.iconSize = st::roomAccess.lockSize;
    s.circleAlpha = 0;
    s.fixedIcon = st::roomAccess.amber;
    return s;
}();

const DialogFrameStyle frameStyle = derive(st::smallDialog, [](DialogFrameStyle& s) { s.width = st::roomAccess.width; });

// Measured in removeRect and drawn in paintRow; sharing one constant keeps the button's width
// right for its text.
const QString removeLabel = QStringLiteral("بیرون آوردن");

}  // namespace

// ---- Rows ---------------------------------------------------------------------------------------

AccessRows::AccessRows(RoomAccessDialog& dialog, const RoomAccessStyle& style) : _dialog(dialog), _st(style) {}

// The same for every row, so both arguments are ignored. With an avatar of 32 and padding of 4 the
// height is 40, unless the name's line is taller than the avatar.
int AccessRows::rowHeight(int, int) const {
    return int(std::ceil(std::max(_st.avatarSize, _st.name.plain().lineHeight()) + 2 * _st.rowPadding));
}

QRectF AccessRows::removeRect(double width) const {
    // Rounded up to whole pixels: a label 62.3 wide with 10 on both sides gives 83, so in a row of
    // 400 the button starts at 317.
    const double w = std::ceil(measureText(removeLabel, _st.remove.plain()).width() + 2 * _st.removePadding);
    // At the end edge: the right, left to right (place() mirrors it).
    return QRectF(width - w, _st.rowPadding, w, _st.avatarSize);
}

int AccessRows::rowArea(int, QPointF pos, int width) const {
    // Tested against the unmirrored rect, so `pos` must be in left-to-right row coordinates too.
    return removeRect(width).contains(pos) ? removeArea : row_area::body;
}

// The rest of the row is never clickable, and during a revoke neither is the button.
bool AccessRows::areaClickable(int, int area) const { return area == removeArea && !_dialog.isBusy(); }

void AccessRows::paintRow(QPainter& p, int row, const RowPaint& paint) const {
    const VellUser& user = at(row);
    const LumvanePalette& palette = paletteOf(&_dialog);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double w = paint.width();
    const QRectF avatar = paint.place(QRectF(0, _st.rowPadding, _st.avatarSize, _st.avatarSize));
    // Called on every paint, so pictures are fetched just for rows that get painted; a repeated
    // call with an unchanged address returns early.
    _dialog._requestAvatar(user);
    QPainterPath circle;
    circle.addEllipse(avatar);
    p.save();
    p.setClipPath(circle);
    if (const QImage* image = _dialog.avatarOf(user.id)) {
        const QSize size = image->size();
        // Crops the centred square so that the picture is not stretched: 64 by 48 gives side 48,
        // taken from x = 8, y = 0.
        const int side = std::min(size.width(), size.height());
        p.drawImage(avatar, *image, QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side));
    } else {
        paintInitial(p, avatar, avatarLetter(user.name()), palette);
    }
    p.restore();
    const QRectF remove = removeRect(w);
    const double nameLeft = _st.avatarSize + _st.avatarGap;
    const double nameRight = remove.left() - _st.removeGap;
    // With the button at 317 the name runs from 42 to 307. In a very narrow row that difference
    // can be zero or negative; the lower bound of 1 keeps the rect valid.
    paintText(p, paint.place(QRectF(nameLeft, 0, std::max(1.0, nameRight - nameLeft), paint.rect.height())), user.name(),
              _st.name(palette), {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true});
    p.save();
    const bool busy = _dialog.isBusy();
    // Fades the label of every row, not just the one being removed, since no other revoke can
    // start meanwhile. The save and restore around it keep the opacity from leaking into later
    // painting.
    if (busy) p.setOpacity(_st.inactiveOpacity);
    const QRectF button = paint.place(remove);
    if (!busy && paint.state.overArea == removeArea) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(palette.danger, _st.removeOverAlpha));
        p.drawRoundedRect(button, _st.removeRadius, _st.removeRadius);
    }
    paintText(p, button, removeLabel, _st.remove(palette), {.alignment = Qt::AlignCenter});
    p.restore();
}

// ---- The dialog -----------------------------------------------------------------------------------

const QString RoomAccessDialog::introText = QStringLiteral(
    "مالک و ادمین‌ها همیشه دسترسی دارند. بقیه فقط وقتی که مدیر آن‌ها را داخل روم ببرد (از منوی «جابه‌جایی» داخل تماس، یا منوی اعضا).");
const QString RoomAccessDialog::emptyText = QStringLiteral("هنوز کسی را داخل این روم نبرده‌ای.");

// The base class is initialised before the members, so the title reads room.name before the room
// is moved into _room.
RoomAccessDialog::RoomAccessDialog(VellApp& app, ChannelRoom room, QWidget* parent)
    : DialogFrame(QStringLiteral("داخل «") + room.name + QStringLiteral("»"), frameStyle, parent), _app(app),
      _room(std::move(room)), _rows(*this) {
    const RoomAccessStyle& rs = st::roomAccess;
    setTitleLeading(new TitleIcon(QStringLiteral("lock"), lockStyle), int(rs.titleGap));

    ProgressStyle ringStyle = st::progressRing;
    ringStyle.size = rs.ringSize;
    ringStyle.stroke = rs.ringStroke;
    _ring = new ProgressRing(ringStyle);
    _loadingBand = new QWidget;
    _loadingBand->setFixedHeight(int(rs.loadingHeight));
    column(_loadingBand, {}, {Stretch{}, Item{_ring, 0, Qt::AlignHCenter}, Stretch{}});
    _errorText = new TextBlock(QString(), rs.error);
    _intro = new TextBlock(introText, rs.intro);
    _emptyText = new TextBlock(emptyText, rs.empty);
    _list = new PaintedList(_rows);
    _list->setGrowsWithRows(true);
    followPalette(_list);
    connect(_list, &PaintedList::activated, this, [this](const QString& key, int area) {
        if (area != AccessRows::removeArea || _busy) return;
        // The list reports a key, so the user is looked up again; a key no longer among the rows
        // does nothing.
        for (const VellUser& user : _rows.rows()) {
            if (user.id == key) {
                spawn(revoke(user), "room access: revoke");
                return;
            }
        }
    });

    auto* body = new QWidget;
    column(body, {}, {_errorText, _loadingBand, _intro, Gap{int(rs.introGap)}, _emptyText, _list});
    setBody(body);
    _closeAction = addButton(QStringLiteral("بستن"), st::dialogTextButton, [this] { dismiss(); });
    _sync();
}

RoomAccessDialog::~RoomAccessDialog() = default;

void RoomAccessDialog::showEvent(QShowEvent* event) {
    DialogFrame::showEvent(event);
    // A dialog can be shown more than once, for example after being hidden; the list is loaded
    // just for the first show.
    if (_started) return;
    _started = true;
    spawn(_load(), "room access: load");
}

QString RoomAccessDialog::errorText() const { return _error.value_or(QString()); }

const QImage* RoomAccessDialog::avatarOf(const QString& userId) const {
    const auto it = _avatars.find(userId);
    // Null both for an unknown user and for an entry whose picture is still loading or failed to
    // load. The pointer leads into _avatars, so use it at once: a changed address replaces the
    // image.
    return it == _avatars.end() || it->second.second.isNull() ? nullptr : &it->second.second;
}

QRect RoomAccessDialog::removeButtonRect(const QString& userId) const {
    const QRect row = _list->rowRect(userId);
    if (row.isEmpty()) return {};
    // removeRect is left to right within a row, so it is mirrored by the layout direction first
    // and then moved to the row's place in the list.
    return mirrored(_rows.removeRect(row.width()), row.width(), _list->layoutDirection()).toRect().translated(row.topLeft());
}

void RoomAccessDialog::_requestAvatar(const VellUser& user) const {
    const std::optional<QString> address = _app.api().resolveMediaUrl(user.avatarUrl);
    if (!address) return;
    const QUrl url(*address);
    const auto it = _avatars.find(user.id);
    // An entry with a null image counts as asked for, so a failed load is not repeated at each
    // paint; only a different address starts another.
    if (it != _avatars.end() && it->second.first == url) return;
    // Stored before the load starts, so repaints during the download find it. _avatars is mutable
    // because this runs from const painting.
    _avatars[user.id] = {url, QImage()};
    const QPointer<const RoomAccessDialog> self(this);
    const QSize fit(st::roomAccess.avatarDecodeWidth, st::roomAccess.avatarDecodeWidth);
    // The lambda captures nothing and takes its data as parameters: a coroutine copies those into
    // its frame, while captures would die with the temporary lambda at the first suspension.
    spawn([](QPointer<const RoomAccessDialog> self, QString id, QUrl url, QSize fit) -> QCoro::Task<void> {
        const std::optional<QImage> image = co_await NetworkImages::shared().load(url, fit, NetworkImages::Fit::cover);
        if (!self || !image) co_return;  // the letter tile stays
        const auto it = self->_avatars.find(id);
        // The user's address changed while this picture loaded; the newer request owns the entry
        // now.
        if (it == self->_avatars.end() || it->second.first != url) co_return;
        it->second.second = *image;
        self->_list->update(self->_list->rowRect(id));
    }(self, user.id, url, fit), "room access: avatar");
}

void RoomAccessDialog::_sync() {
    Body body = Body::loading;
    // An error outranks loaded rows. Call this after any change to _error, _loaded or the rows, as
    // the body's parts are switched nowhere else.
    if (_error) {
        body = Body::error;
    } else if (_loaded) {
        body = _rows.rows().empty() ? Body::empty : Body::list;
    }
    _body = body;
    _errorText->setText(_error.value_or(QString()));
    _errorText->setVisible(body == Body::error);
    _loadingBand->setVisible(body == Body::loading);
    _intro->setVisible(body == Body::list || body == Body::empty);
    _emptyText->setVisible(body == Body::empty);
    _list->setVisible(body == Body::list);
    _list->update();
    updateGeometry();
}

QCoro::Task<void> RoomAccessDialog::_load() {
    const QPointer<RoomAccessDialog> self(this);
    // Taken from the app before the first await, so that nothing is read through `this` until the
    // dialog is known to exist.
    Session& session = _app.session();
    ApiClient& api = _app.api();
    const QString roomId = _room.id;
    try {
        const std::optional<QString> token = co_await session.validAccessToken();
        // Nobody signed in: the ring stays until the dialog is closed.
        if (!token) co_return;
        std::vector<VellUser> users = co_await api.fetchRoomAccess(*token, roomId);
        if (!self || !self->isOpen()) co_return;
        self->_rows.set(std::move(users));
        self->_loaded = true;
        self->_sync();
    } catch (const ApiException& e) {
        if (!self || !self->isOpen()) co_return;
        self->_error = e.message;
        self->_sync();
    }
}

// Takes the user by value: the rows are replaced further down, and a reference into them would
// dangle.
QCoro::Task<void> RoomAccessDialog::revoke(VellUser user) {
    if (_busy) co_return;
    const QPointer<RoomAccessDialog> self(this);
    Session& session = _app.session();
    ApiClient& api = _app.api();
    const QString roomId = _room.id;
    // Set before the first await, so a second call made while this one is suspended returns at
    // once.
    _busy = true;
    _list->update();
    try {
        const std::optional<QString> token = co_await session.validAccessToken();
        if (token) {
            // Not tied to the dialog: if it closes while the token is fetched, the request is
            // still sent.
            co_await api.revokeRoomAccess(*token, roomId, user.id);
            if (self && self->isOpen()) {
                // Filtered from the rows as they are now, after the request succeeded; on failure
                // the user stays listed.
                std::vector<VellUser> kept;
                for (const VellUser& u : self->_rows.rows()) {
                    if (u.id != user.id) kept.push_back(u);
                }
                self->_rows.set(std::move(kept));
                Toast::show(self, QStringLiteral("دسترسی «") + user.name() + QStringLiteral("» برداشته شد"),
                            {.icon = QStringLiteral("check_circle")});
            }
        }
    } catch (const ApiException& e) {
        if (self && self->isOpen()) Toast::show(self, e.message, {.kind = ToastKind::error});
    } catch (...) {
        // Other exceptions are passed on, but the busy state is lifted first so that the remaining
        // buttons work again.
        if (self) {
            self->_busy = false;
            self->_sync();
        }
        throw;
    }
    if (!self || !self->isOpen()) co_return;
    _busy = false;
    // Also reached without a token or after a shown failure. When the last user was removed, this
    // switches from the list to the empty text.
    _sync();
}

QCoro::Task<void> showRoomAccess(QWidget* context, VellApp& app, ChannelRoom room) {
    auto* dialog = new RoomAccessDialog(app, std::move(room));
    co_await DialogFrame::ask(context, dialog);
}

}  // namespace vell
