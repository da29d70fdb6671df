/*
 * Shows a user's direct conversations, past calls and user search in one panel, paints their rows,
 * and runs the menu that deletes or blocks. Data flows one way: when the direct or voice
 * controller notifies, the sync methods copy its state into plain row values, and _syncBody then
 * picks the page to show from the tab, the search text and the loading and error states. Clicks
 * come back as a row key and an area, and the key is looked up again before anything acts on it.
 * Work that waits for the network or a dialog runs as coroutines, which hold a QPointer and test
 * it after waiting, because the widget can be destroyed in between.
 */
#include "features/direct/direct_list.h"

#include "ui/avatar.h"
#include "ui/badge.h"
#include "ui/chips.h"
#include "ui/column.h"
#include "ui/confirm_dialog.h"
#include "ui/fields.h"
#include "ui/icons.h"
#include "ui/kit.h"
#include "ui/network_image.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/popup_menu.h"
#include "ui/progress.h"
#include "ui/text_block.h"
#include "ui/text_style.h"
#include "core/api.h"
#include "core/direct_controller.h"
#include "core/session.h"
#include "core/text.h"
#include "core/vell_app.h"
#include "core/voice_controller.h"
#include "base/tasks.h"

#include <QLineEdit>
#include <QShowEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>

namespace vell {
namespace {

// The vertical middle of a row of `height` for a box of `size`.
double middle(double height, double size) { return (height - size) / 2; }

// Selection wins over hover, so a selected row keeps its look under the mouse. The row is drawn
// from 0,0, so the painter must already stand at the row's origin. With neither state the colour
// stays invalid and no fill is drawn, while the focus ring is drawn in all cases.
void paintRowBackground(QPainter& p, const RowPaint& paint, bool selected, const LumvanePalette& palette) {
    const DirectListStyle& st = st::directList;
    QColor fill;
    if (selected) {
        fill = scaleAlpha(palette.*st.selected, st.selectedAlpha);
    } else if (paint.state.over || paint.state.menuOpen) {
        fill = scaleAlpha(palette.*st.hover, st.hoverAlpha);
    }
    if (fill.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(0, 0, paint.width(), paint.rect.height()), st.rowRadius, st.rowRadius);
    }
    if (paint.state.focused) {
        paintFocusRing(p, QRectF(0, 0, paint.width(), paint.rect.height()), st.rowRadius, palette.accent);
    }
}

// A name line over a second line, in the text column from `x` to `right`.
struct TwoLines {
    // Both boxes share the same left edge and width and touch each other, with no gap in between.
    QRectF first;
    QRectF second;
};
// Centres the two lines as one block. In a row 56 high with line heights 20 and 16 the block is
// 36, so the first line starts at 10 and the second at 30. When buttons and badges leave no room,
// the width becomes 0 instead of negative.
TwoLines twoLines(double x, double right, double height, const TextStyle& first, const TextStyle& second) {
    const double total = first.lineHeight() + second.lineHeight();
    const double top = middle(height, total);
    return {QRectF(x, top, std::max(0.0, right - x), first.lineHeight()),
            QRectF(x, top + first.lineHeight(), std::max(0.0, right - x), second.lineHeight())};
}

// Dereferences the optional user name, so hasUsername must have returned true for this user.
QString atUsername(const VellUser& user) { return QStringLiteral("@") + *user.username; }

// An empty user name counts as none, which keeps a bare @ from being painted.
bool hasUsername(const VellUser& user) { return user.username && !user.username->isEmpty(); }

}  // namespace

// The widget's side is the size cut to a whole number, while painting still uses the fractional
// size.
DirectIcon::DirectIcon(QString icon, double size, PaletteRole color, QWidget* parent)
    : QWidget(parent), _icon(std::move(icon)), _size(size), _color(color) {
    setFixedSize(int(size), int(size));
    followPalette(this);
}

void DirectIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The colour is kept as a role and looked up at paint time, so a palette change needs a
    // repaint and no new state.
    paintIcon(p, QRectF(rect()), _icon, paletteOf(this).*_color, _size);
}

// The fallback that DirectList puts in place of an empty confirm option. The strings are moved
// into the dialog call, and the caller awaits the resulting task for yes or no.
DirectConfirm standardDirectConfirm() {
    return [](QWidget* context, QString action, QString message, QString title) {
        return showConfirmDialog(context, std::move(action), std::move(message), std::move(title));
    };
}

// ---- Row pictures -----------------------------------------------------------------------------

const QImage* RowImages::image(const std::optional<QString>& url) const {
    // Answers at once, from inside painting: the picture when it is already here, otherwise null
    // while a load starts in the background. Pictures are keyed by the resolved address, so rows
    // whose urls resolve to the same address share one picture.
    const std::optional<QString> resolved = _api.resolveMediaUrl(url);
    if (!resolved) return nullptr;
    const auto it = _images.find(*resolved);
    if (it != _images.end()) return &it->second;
    // An address stays in this set even after its load failed. Without that, each repaint of a row
    // with a broken picture would start another request.
    if (_requested.contains(*resolved)) return nullptr;
    _requested.insert(*resolved);
    // Painting is const, but the finished load has to store the picture and emit a signal, hence
    // the cast. The QPointer covers the case that this object is gone before the load ends.
    QPointer<RowImages> self(const_cast<RowImages*>(this));
    const int side = st::directList.imageDecodeWidth;
    // The values are passed as parameters and not captured: a coroutine copies its parameters into
    // its own frame, while captures live in the lambda object, which is gone once this statement
    // ends.
    spawn([](QPointer<RowImages> self, QString address, QSize fit) -> QCoro::Task<void> {
        QCoro::Task<std::optional<QImage>> loading = NetworkImages::shared().load(QUrl(address), fit, NetworkImages::Fit::cover);
        const std::optional<QImage> picture = co_await std::move(loading);
        // A failure keeps the letter tile.
        if (!self || !picture) co_return;
        // Stored before the signal, so that the repaint it causes finds the picture.
        self->_images[address] = *picture;
        Q_EMIT self->loaded();
    }(self, *resolved, QSize(side, side)), "direct: row picture");
    return nullptr;
}

void RowImages::paintAvatar(QPainter& p, const QRectF& square, const QString& name, const std::optional<QString>& url,
                            const LumvanePalette& palette) const {
    // The save and the restore at the end keep the circular clip away from the rest of the row,
    // which would otherwise be cut to the avatar.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(square);
    p.setClipPath(circle);
    if (const QImage* picture = image(url)) {
        const QSize size = picture->size();
        // Takes the largest centred square of the picture so that it isn't stretched. A picture of
        // 200 by 120 gives side 120, cut from x 40 and y 0.
        const int side = std::min(size.width(), size.height());
        p.drawImage(square, *picture, QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side));
    } else {
        paintInitial(p, square, avatarLetter(name), palette);
    }
    p.restore();
}

// ---- Conversation rows ------------------------------------------------------------------------

int ConversationRows::rowHeight(int, int) const { return int(st::directList.convRowHeight); }

// The one source for the button's place, used for painting, hit testing and the menu position, so
// these can't drift apart. It counts inward from the right edge, past the badge if there is one.
// With width 300, inset 10, a badge 20 wide, gap 8 and button size 28, the right edge goes from
// 290 to 262 and the button spans 234 to 262. The result is in left-to-right coordinates, and
// callers mirror it.
QRectF ConversationRows::moreRect(const ConversationRow& row, double width, double height) {
    const DirectListStyle& st = st::directList;
    double right = width - st.rowInset;
    if (row.unread > 0) right -= badgeSize(row.unread, st.unread).width() + st.rowGap;
    return QRectF(right - st.moreSize, middle(height, st.moreSize), st.moreSize, st.moreSize);
}

// The position is compared with an unmirrored rectangle, so it must be given in left-to-right
// coordinates too. The row's unread count matters here, since a badge shifts the button.
int ConversationRows::rowArea(int row, QPointF pos, int width) const {
    const QRectF more = moreRect(at(row), width, rowHeight(row, width));
    return more.contains(pos) ? conversation_area::more : row_area::body;
}

QString ConversationRows::areaToolTip(int, int area) const {
    return area == conversation_area::more ? QStringLiteral("بیشتر") : QString();
}

// Lays the row out from both ends inward: the avatar fixes where the text starts, and the badge
// and the more button each move the right limit further left. Everything is computed left to
// right, and paint.place turns a box into its final position just before drawing. A new element
// must go through it as well, or it lands on the wrong side in a right-to-left layout.
void ConversationRows::paintRow(QPainter& p, int index, const RowPaint& paint) const {
    const DirectListStyle& st = st::directList;
    const ConversationRow& row = at(index);
    const LumvanePalette& palette = paletteOf(&_owner);
    const double w = paint.width(), h = paint.rect.height();
    p.setRenderHint(QPainter::Antialiasing);
    paintRowBackground(p, paint, row.selected, palette);

    const QRectF avatar(st.rowInset, middle(h, st.convAvatar), st.convAvatar, st.convAvatar);
    _images.paintAvatar(p, paint.place(avatar), row.name, row.avatarUrl, palette);

    double right = w - st.rowInset;
    if (row.unread > 0) {
        const QSizeF size = badgeSize(row.unread, st.unread);
        const QRectF badge(right - size.width(), middle(h, size.height()), size.width(), size.height());
        paintBadge(p, paint.place(badge), row.unread, st.unread, palette);
        // The same limit that moreRect works out for itself from the unread count. Change the
        // spacing in one place and the other must follow.
        right = badge.left() - st.rowGap;
    }
    // The button takes room from the text just while it is shown, so an idle row gives its name
    // and preview the full width. An open menu counts too, because the mouse has then left the
    // row.
    if (paint.state.over || row.selected || paint.state.menuOpen) {
        const QRectF more = moreRect(row, w, h);
        const bool overMore = paint.state.overArea == conversation_area::more;
        if (overMore) {
            p.setPen(Qt::NoPen);
            p.setBrush(scaleAlpha(palette.*st.hover, st.moreHoverAlpha));
            p.drawEllipse(paint.place(more));
        }
        paintIcon(p, paint.place(more), QStringLiteral("more_horiz"), palette.*st.muted, st.moreIconSize);
        right = more.left() - st.rowGap;
    }

    const bool unread = row.unread > 0;
    const TextStyle nameStyle = (unread ? st.nameUnread : st.name)(palette);
    // The preview is set in italics when the last message was deleted.
    const TextStyle previewStyle = (unread ? st.previewUnread : st.preview)(palette).withItalic(row.deleted);
    const double x = avatar.right() + st.rowGap;
    const TwoLines lines = twoLines(x, right, h, nameStyle, previewStyle);
    QRectF nameRect = lines.first;
    if (row.blocked) {
        const double room = std::max(0.0, nameRect.width() - st.blockMarkSize - st.markGap);
        const double nameWidth = std::min(room, measureText(row.name, nameStyle).width());
        nameRect.setWidth(nameWidth);
        const QRectF mark(nameRect.right() + st.markGap, nameRect.center().y() - st.blockMarkSize / 2,
                          st.blockMarkSize, st.blockMarkSize);
        paintIcon(p, paint.place(mark), QStringLiteral("block"), palette.*st.danger, st.blockMarkSize);
    }
    paintText(p, paint.place(nameRect), row.name, nameStyle, {.elide = true});
    paintText(p, paint.place(lines.second), row.preview, previewStyle, {.elide = true});
}

// ---- Search result rows -----------------------------------------------------------------------

int UserRows::rowHeight(int, int) const { return int(st::directList.resultRowHeight); }

void UserRows::paintRow(QPainter& p, int index, const RowPaint& paint) const {
    const DirectListStyle& st = st::directList;
    const VellUser& user = at(index).user;
    const LumvanePalette& palette = paletteOf(&_owner);
    const double w = paint.width(), h = paint.rect.height();
    p.setRenderHint(QPainter::Antialiasing);
    // Search results have no selected state, so hover and focus are the only states drawn.
    paintRowBackground(p, paint, false, palette);
    const QRectF avatar(st.rowInset, middle(h, st.resultAvatar), st.resultAvatar, st.resultAvatar);
    _images.paintAvatar(p, paint.place(avatar), user.name(), user.avatarUrl, palette);
    const QRectF icon(w - st.rowInset - st.resultIconSize, middle(h, st.resultIconSize), st.resultIconSize,
                      st.resultIconSize);
    paintIcon(p, paint.place(icon), QStringLiteral("chat_bubble_outline"), palette.*st.accent, st.resultIconSize);
    const double x = avatar.right() + st.rowGap, right = icon.left() - st.rowGap;
    const TextStyle nameStyle = st.name(palette);
    // Without a user name the display name gets the full row height as its box, instead of the
    // upper of two lines with nothing below it.
    if (!hasUsername(user)) {
        paintText(p, paint.place(QRectF(x, 0, right - x, h)), user.name(), nameStyle, {.elide = true});
        return;
    }
    const TextStyle handle = st.username(palette);
    const TwoLines lines = twoLines(x, right, h, nameStyle, handle);
    paintText(p, paint.place(lines.first), user.name(), nameStyle, {.elide = true});
    // A user name reads left to right, at the start side like the name above it.
    QRectF handleRect = lines.second;
    // The box is narrowed to the text before it is placed. In a right-to-left layout the narrow
    // box moves to the right as a whole, under the name, while the text inside stays aligned left.
    // With the full width the handle would end up at the far left. The slack keeps rounding in the
    // measurement from eliding a handle that fits.
    handleRect.setWidth(std::min(handleRect.width(), measureText(atUsername(user), handle).width() + st.measureSlack));
    paintText(p, paint.place(handleRect), atUsername(user), handle,
              {.alignment = Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter, .elide = true,
               .direction = Qt::LeftToRight});
}

// ---- Call rows --------------------------------------------------------------------------------

int CallRows::rowHeight(int, int) const { return int(st::directList.callRowHeight); }

// Shared by painting and hit testing, in left-to-right coordinates like the conversation's more
// button. It doesn't depend on the row's content.
QRectF CallRows::callRect(double width, double height) {
    const DirectListStyle& st = st::directList;
    return QRectF(width - st.rowInset - st.callButton, middle(height, st.callButton), st.callButton, st.callButton);
}

int CallRows::rowArea(int row, QPointF pos, int width) const {
    return callRect(width, rowHeight(row, width)).contains(pos) ? call_area::call : row_area::body;
}

// While a call is going on the call button takes no clicks, but the body of the row still opens
// the conversation.
bool CallRows::areaClickable(int row, int area) const { return area != call_area::call || !at(row).busy; }

// A busy button keeps a tooltip, which tells the user why it doesn't react.
QString CallRows::areaToolTip(int row, int area) const {
    if (area != call_area::call) return {};
    return at(row).busy ? direct_text::busyTooltip() : QStringLiteral("تماس مجدد");
}

void CallRows::paintRow(QPainter& p, int index, const RowPaint& paint) const {
    const DirectListStyle& st = st::directList;
    const CallRow& row = at(index);
    const LumvanePalette& palette = paletteOf(&_owner);
    const double w = paint.width(), h = paint.rect.height();
    p.setRenderHint(QPainter::Antialiasing);
    paintRowBackground(p, paint, false, palette);
    // One colour for the badge's icon and the status line, so both tell the same outcome of the
    // call.
    const QColor tone = callToneColor(row.look.tone, palette);

    const QRectF avatar(st.rowInset, middle(h, st.callAvatar), st.callAvatar, st.callAvatar);
    _images.paintAvatar(p, paint.place(avatar), row.name, row.avatarUrl, palette);
    // The status badge over the avatar's bottom-right corner, standing out beyond it.
    const QRectF badge(avatar.right() + st.callBadgeOut - st.callBadge, avatar.bottom() + st.callBadgeOut - st.callBadge,
                       st.callBadge, st.callBadge);
    // The disc is filled with the opaque surface colour, so the avatar below doesn't show through
    // behind the status icon.
    p.setPen(QPen(palette.*st.badgeEdge, st.callBadgeEdge));
    p.setBrush(solidSurface(palette));
    p.drawEllipse(paint.place(badge));
    paintIcon(p, paint.place(badge), row.look.icon, tone, st.callBadgeIcon);

    const QRectF call = callRect(w, h);
    // A busy row gets no hover fill, in line with areaClickable, which refuses the click.
    const bool overCall = paint.state.overArea == call_area::call && !row.busy;
    const RoundIconButtonStyle& button = st::roundIconButton;
    p.setPen(Qt::NoPen);
    p.setBrush(scaleAlpha(palette.*button.text, overCall ? button.hoverAlpha : button.restAlpha));
    p.drawEllipse(paint.place(call));
    paintIcon(p, paint.place(call), QStringLiteral("call"),
              row.busy ? scaleAlpha(palette.*button.text, button.inactiveIconAlpha) : palette.*button.text,
              st.callButtonIcon);

    // An emphasized call borrows the unread name's style and takes the danger colour.
    const TextStyle nameStyle =
        row.look.emphasized ? st.nameUnread.withColor(st.danger)(palette) : st.name(palette);
    const TextStyle statusStyle = st.callStatus.plain().withColor(tone);
    const TextStyle dateStyle = st.callDate(palette);
    // The text starts after the part of the badge that stands out beyond the avatar, not after the
    // avatar itself. Otherwise the badge would eat into the gap.
    const double x = avatar.right() + st.callBadgeOut + st.rowGap, right = call.left() - st.rowGap;
    // The three lines are centred as one block. With a row of 64 and line heights 20, 16 and 14
    // the block is 50, so the lines start at 7, 27 and 43.
    const double total = nameStyle.lineHeight() + statusStyle.lineHeight() + dateStyle.lineHeight();
    double y = middle(h, total);
    paintText(p, paint.place(QRectF(x, y, right - x, nameStyle.lineHeight())), row.name, nameStyle, {.elide = true});
    y += nameStyle.lineHeight();
    paintText(p, paint.place(QRectF(x, y, right - x, statusStyle.lineHeight())), row.look.status, statusStyle,
              {.elide = true});
    y += statusStyle.lineHeight();
    paintText(p, paint.place(QRectF(x, y, right - x, dateStyle.lineHeight())), row.date, dateStyle, {.elide = true});
}

// ---- The list ---------------------------------------------------------------------------------

DirectList::DirectList(VellApp& app, DirectListOptions options, QWidget* parent)
    : QWidget(parent), _app(app), _options(std::move(options)),
      _clock(_options.clock ? *_options.clock : Clock::system()), _images(app.api(), this),
      _conversationRows(*this, _images), _resultRows(*this, _images), _callRows(*this, _images) {
    const DirectListStyle& st = st::directList;
    // From here on the confirm function is set, so the menu can call it without a test.
    if (!_options.confirm) _options.confirm = standardDirectConfirm();

    _conversationsChip = new FilterChip(QStringLiteral("گفت‌وگوها"), st.tab);
    _conversationsChip->setIcon(QStringLiteral("chat_bubble_outline"));
    // The requested state is ignored: the chips take their checked state from _callsTab in
    // _syncBody, which keeps exactly one of them checked.
    _conversationsChip->setRequestCallback([this](bool) { showCallsTab(false); });
    _callsChip = new FilterChip(QStringLiteral("تماس‌ها"), st.tab);
    _callsChip->setIcon(QStringLiteral("call"));
    _callsChip->setRequestCallback([this](bool) { showCallsTab(true); });

    _search = new AppField({.icon = QStringLiteral("search"),
                            .hint = QStringLiteral("جست‌وجوی کاربر (نام یا @نام‌کاربری)")});
    connect(_search, &AppField::textChanged, this, &DirectList::_onChanged);

    _spinnerPage = new QWidget;
    column(_spinnerPage, {}, {Stretch{}, Item{new Spinner, 0, Qt::AlignHCenter}, Stretch{}});
    _conversationList = new PaintedList(_conversationRows);
    _resultList = new PaintedList(_resultRows);
    _callList = new PaintedList(_callRows);

    // One page serves for errors, empty lists and a search without results. _syncBody fills in the
    // texts and hides the parts that stay empty.
    _notePage = new QWidget;
    const TextLayoutOptions centred{.alignment = Qt::AlignHCenter | Qt::AlignTop, .wrap = true};
    _noteIcon = new DirectIcon(QStringLiteral("call"), st.emptyIconSize, st.muted);
    _noteError = new TextBlock({}, st::error, centred);
    _noteTitle = new TextBlock({}, st.emptyTitle, centred);
    _noteHint = new TextBlock({}, st.emptyHint, centred);
    column(_notePage, {.gap = space::xs, .margins = {space::s, 0, space::s, 0}},
           {Stretch{}, Item{_noteIcon, 0, Qt::AlignHCenter}, _noteError, _noteTitle, _noteHint, Stretch{}});

    auto* body = new QWidget;
    _stack = new QStackedLayout(body);
    for (QWidget* page : {_spinnerPage, static_cast<QWidget*>(_conversationList), static_cast<QWidget*>(_resultList),
                          static_cast<QWidget*>(_callList), _notePage}) {
        _stack->addWidget(page);
    }

    const int pad = int(st.padding);
    column(this, {.gap = int(st.gap), .margins = {pad, pad, pad, pad}},
           {new TextBlock(QStringLiteral("پیام‌های خصوصی"), st.heading, {.alignment = Qt::AlignLeading | Qt::AlignTop}),
            row({Item{_conversationsChip, 1}, Item{_callsChip, 1}}, {.gap = int(st.tabGap)}), _search,
            Item{body, 1}});

    connect(_conversationList, &PaintedList::activated, this, &DirectList::_onConversation);
    connect(_conversationList, &PaintedList::contextMenuRequested, this,
            [this](const QString& key, int, QPoint global) { spawn(openConversationMenu(key, global), "direct: menu"); });
    connect(_resultList, &PaintedList::activated, this, [this](const QString& key, int) {
        // The row carries just the user's id, so the whole user is found here. openUser takes a
        // copy because it clears _results later, and the return right after starting it keeps this
        // loop from going on over a changed vector.
        for (const VellUser& user : _results) {
            if (user.id == key) {
                spawn(openUser(user), "direct: open a user");
                return;
            }
        }
    });
    connect(_callList, &PaintedList::activated, this, &DirectList::_onCall);
    // The signal doesn't say which address arrived, and the same person can appear in all three
    // lists, so all of them are repainted.
    connect(&_images, &RowImages::loaded, this, [this] {
        _conversationList->update();
        _resultList->update();
        _callList->update();
    });

    DirectController& direct = _app.direct();
    _listening.push_back(connect(&direct, &Observable::changed, this, [this] {
        _syncConversations();
        _syncCalls();
        _syncBody();
    }));
    // The voice status affects nothing here but the busy flag of the call rows, so the other parts
    // are left alone.
    _listening.push_back(connect(&_app.voice(), &Observable::changed, this, [this] { _syncCalls(); }));
    // Neither controller has to notify before the first paint: the rows and the page are filled
    // from the state as it is now.
    _syncConversations();
    _syncCalls();
    _syncBody();
}

void DirectList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time direct-message mode opens, the list is reloaded.
    if (!event->spontaneous()) spawn(_app.direct().loadConversations(), "direct: load conversations");
}

// Runs while the members still exist. QObject would drop these connections by itself only after
// the members are destroyed, and a notification in between would reach a half-destroyed list.
DirectList::~DirectList() {
    for (const auto& c : _listening) disconnect(c);
    _debounce.cancel();
}

void DirectList::setSelectedId(std::optional<QString> id) {
    // An unchanged id returns early and saves rebuilding the rows.
    if (_options.selectedId == id) return;
    _options.selectedId = std::move(id);
    _syncConversations();
}

// The pointer leads into the controller's own list and is good only until that list changes.
// Callers copy the conversation before they wait or call out.
const Conversation* DirectList::_conversation(const QString& id) const {
    for (const Conversation& c : _app.direct().conversations()) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

// Rebuilds the rows in full, in the controller's order. Blocking belongs to the person, so it is
// looked up by the other user's id and not by the conversation's.
void DirectList::_syncConversations() {
    const DirectController& direct = _app.direct();
    std::vector<ConversationRow> rows;
    rows.reserve(direct.conversations().size());
    for (const Conversation& c : direct.conversations()) {
        rows.push_back({.id = c.id,
                        .name = c.otherUser.name(),
                        .avatarUrl = c.otherUser.avatarUrl,
                        .preview = lastMessagePreview(c),
                        .deleted = c.lastMessage && c.lastMessage->deletedAt.has_value(),
                        .unread = c.unreadCount,
                        .selected = _options.selectedId == c.id,
                        .blocked = direct.blockedIds().contains(c.otherUser.id)});
    }
    _conversationRows.set(std::move(rows));
    _conversationsChip->setBadgeCount(direct.unreadTotal());
}

// Makes one row for each history entry, in the same order. _onCall finds the entry by the row's
// position, so sorting or filtering here would make it act on the wrong call.
void DirectList::_syncCalls() {
    const DirectController& direct = _app.direct();
    const bool busy = callsBusy(direct.phase(), _app.voice().status());
    std::vector<CallRow> rows;
    rows.reserve(direct.callHistory().size());
    QSet<QString> keys;
    for (const CallHistoryEntry& entry : direct.callHistory()) {
        // A history entry brings no id to this code, so the key is built from conversation and
        // start time. Three entries of conversation c7 at moment 5 become c7|5, c7|5#2 and c7|5#3:
        // each try first cuts the earlier suffix, so suffixes don't pile up.
        QString key = QStringLiteral("%1|%2").arg(entry.conversationId).arg(entry.startedAt.toMSecsSinceEpoch());
        // Two entries of one conversation at the same moment stay two rows.
        for (int n = 2; keys.contains(key); ++n) key = key.section(QLatin1Char('#'), 0, 0) + QStringLiteral("#%1").arg(n);
        keys.insert(key);
        rows.push_back({.key = key,
                        .conversationId = entry.conversationId,
                        .name = entry.peer.name(),
                        .avatarUrl = entry.peer.avatarUrl,
                        .look = callRowLook(entry),
                        .date = dateLabel(entry.startedAt, _clock),
                        .busy = busy});
    }
    _callRows.set(std::move(rows));
}

// The single place that decides what the panel shows, called after a change to the tab, the search
// or the controller's state. The calls tab comes first, then an active search, then the
// conversations. It can be called again at no harm, since everything it sets is worked out afresh.
void DirectList::_syncBody() {
    const DirectController& direct = _app.direct();
    _search->setVisible(!_callsTab);
    _conversationsChip->setChecked(!_callsTab);
    _callsChip->setChecked(_callsTab);

    QString error, title, hint;
    bool icon = false;
    if (_callsTab) {
        if (direct.historyLoading()) {
            _body = Body::callsLoading;
        } else if (!direct.callHistory().empty()) {
            // Rows come before an error: when a reload fails but older calls are there, they stay
            // on screen and the error isn't shown. The conversations follow the same order.
            _body = Body::calls;
        } else {
            _body = Body::callsEmpty;
            if (direct.historyError()) {
                error = *direct.historyError();
            } else {
                icon = true;
                title = QStringLiteral("هنوز تماسی نداشته‌ای");
                hint = QStringLiteral("تماس‌های ورودی، خروجی و بی‌پاسخ اینجا می‌آید.");
            }
        }
    } else if (searchIsActive(_search->text())) {
        // The spinner appears only when there is nothing to show yet. While a further search runs,
        // the results of the one before stay visible, which avoids a flicker between queries.
        if (_searching && _results.empty()) {
            _body = Body::searchLoading;
        } else if (_searchError) {
            _body = Body::searchMessage;
            error = *_searchError;
        } else if (!_results.empty()) {
            _body = Body::searchResults;
        } else {
            _body = Body::searchMessage;
            hint = QStringLiteral("کاربری پیدا نشد");
        }
    } else if (direct.conversationsLoading()) {
        _body = Body::conversationsLoading;
    } else if (!direct.conversations().empty()) {
        _body = Body::conversations;
    } else {
        _body = Body::conversationsEmpty;
        if (direct.conversationsError()) {
            error = *direct.conversationsError();
        } else {
            // A line separator breaks the line inside the same paragraph, and noteText splits at
            // it again.
            hint = QStringLiteral("هنوز گفت‌وگویی نداری.") + QChar(QChar::LineSeparator) +
                   QStringLiteral("بالا یک کاربر را جست‌وجو کن و پیام بده.");
        }
    }
    _noteIcon->setVisible(icon);
    _noteError->setText(error);
    _noteError->setVisible(!error.isEmpty());
    _noteTitle->setText(title);
    _noteTitle->setVisible(!title.isEmpty());
    _noteHint->setText(hint);
    _noteHint->setVisible(!hint.isEmpty());

    // The note page is the default, so the empty and message states need no assignment below.
    QWidget* page = _notePage;
    switch (_body) {
    case Body::conversationsLoading:
    case Body::searchLoading:
    case Body::callsLoading: page = _spinnerPage; break;
    case Body::conversations: page = _conversationList; break;
    case Body::searchResults: page = _resultList; break;
    case Body::calls: page = _callList; break;
    case Body::conversationsEmpty:
    case Body::searchMessage:
    case Body::callsEmpty: break;
    }
    if (_stack->currentWidget() != page) _stack->setCurrentWidget(page);
}

// Gives the note as lines of plain text. It is empty while a list or the spinner shows, because
// _syncBody clears all three texts in those states.
QString DirectList::noteText() const {
    QStringList lines;
    for (const TextBlock* block : {_noteError, _noteTitle, _noteHint}) {
        if (!block->text().isEmpty()) lines << block->text().split(QChar(QChar::LineSeparator));
    }
    return lines.join(QLatin1Char('\n'));
}

// The page switches at once with what the controller already holds. The reload follows, and its
// outcome arrives through the controller's notification, so a return to the calls tab shows the
// known calls first.
void DirectList::showCallsTab(bool calls) {
    _callsTab = calls;
    _syncBody();
    if (calls) spawn(_app.direct().loadCallHistory(), "direct: load call history");
}

void DirectList::_onChanged(const QString& text) {
    // Each edit drops the search still waiting, so quick typing of a, al, ali with pauses shorter
    // than the delay sends at most one request, for ali. A request already on its way isn't
    // stopped here, and its answer is checked against the field when it arrives.
    _debounce.cancel();
    _searchError.reset();
    if (searchIsActive(text)) {
        _debounce = _clock.singleShot(searchDebounce, this, [this, text] { spawn(_searchUsers(text), "direct: search"); });
    } else {
        // Leaving the search forgets its results, so the next one doesn't open with rows of an old
        // query.
        _results.clear();
        _resultRows.set({});
        _searching = false;
    }
    _syncBody();
}

// The text is taken by value because the coroutine outlives the timer callback that started it.
QCoro::Task<void> DirectList::_searchUsers(QString text) {
    QPointer<DirectList> self(this);
    _searching = true;
    _searchError.reset();
    _syncBody();
    try {
        const std::optional<QString> token = co_await _app.session().validAccessToken();
        // The widget may have been destroyed during the wait, so this test must come before any
        // member is touched.
        if (!self) co_return;
        if (!token) {
            // Signed out meanwhile: the search ends without a message, and without a spinner.
            _searching = false;
            _syncBody();
            co_return;
        }
        QCoro::Task<std::vector<VellUser>> request = _app.api().searchUsers(*token, text);
        std::vector<VellUser> found = co_await std::move(request);
        // An answer for al that arrives when the field already reads ali is dropped. _searching is
        // left as it is, because the newer text has its own search or has already reset the flag.
        if (!self || _search->text() != text) co_return;
        // _results and the rows are replaced together, since a click on a row looks its user up in
        // _results.
        _results = std::move(found);
        std::vector<UserRow> rows;
        rows.reserve(_results.size());
        for (const VellUser& user : _results) rows.push_back({user});
        _resultRows.set(std::move(rows));
        _searching = false;
        _syncBody();
    } catch (...) {
        if (!self) co_return;
        _searchError = failureMessage(std::current_exception());
        _searching = false;
        _syncBody();
    }
}

QCoro::Task<void> DirectList::openUser(VellUser user) {
    QPointer<DirectList> self(this);
    std::optional<QString> id;
    try {
        id = co_await _app.direct().openConversationWith(user);
    } catch (...) {
        const QString message = failureMessage(std::current_exception());
        // A failure is shown only while the list is on screen, so it doesn't pop up over another
        // view later.
        if (self && self->isVisible()) Toast::show(self, message, {.kind = ToastKind::error});
        co_return;
    }
    // The user may have left this view during the wait. Then nothing is cleared and no
    // conversation is opened behind their back.
    if (!id || !self || !self->isVisible()) co_return;
    // Ends the search completely, so the panel falls back to the conversations. The waiting timer
    // has to go too, or it could fill the results again.
    _debounce.cancel();
    _search->setText(QString());
    _results.clear();
    _resultRows.set({});
    _searching = false;
    _syncBody();
    // The new conversation is taken from the controller's list by its id. If it isn't there,
    // nothing is selected.
    if (const Conversation* c = _conversation(*id)) {
        const Conversation chosen = *c;
        if (_options.onSelect) _options.onSelect(chosen);
    }
}

// Serves both the context menu and the more button. The conversation is copied before the first
// wait, because the controller may replace its list while the menu is open.
QCoro::Task<void> DirectList::openConversationMenu(QString conversationId, QPoint globalPos) {
    const Conversation* found = _conversation(conversationId);
    if (!found) co_return;
    const Conversation conversation = *found;
    QPointer<DirectList> self(this);
    // Holds the id by value and the list through a QPointer, so it can be called late, after the
    // request has finished, even if the list is gone by then.
    std::function<void()> onRemoved = [self, conversationId] {
        if (self && self->_options.onRemoved) self->_options.onRemoved(conversationId);
    };
    // Marks the row as having its menu open, which keeps its hover fill and more button. The mark
    // stays until the coroutine below ends, which includes the confirmation and the request, not
    // just the menu.
    _conversationList->setMenuKey(conversationId);
    QCoro::Task<void> menu = showConversationMenu(this, _app, conversation, globalPos, onRemoved, _options.confirm);
    co_await std::move(menu);
    if (self) self->_conversationList->setMenuKey({});
}

void DirectList::_onConversation(const QString& key, int area) {
    if (area == conversation_area::more) {
        const QRect row = _conversationList->rowRect(key);
        const ConversationRow* item = nullptr;
        for (const ConversationRow& r : _conversationRows.rows()) {
            if (r.id == key) item = &r;
        }
        if (!item) return;
        // The more button's lower-left corner, on the screen.
        const QRectF more = mirrored(ConversationRows::moreRect(*item, row.width(), row.height()), row.width(),
                                     layoutDirection());
        const QPoint corner = _conversationList->mapToGlobal(row.topLeft() + more.bottomLeft().toPoint());
        spawn(openConversationMenu(key, corner), "direct: menu");
        return;
    }
    if (const Conversation* c = _conversation(key)) {
        // Copied first, because the callback may lead to a change of the controller's list, which
        // would leave the pointer dangling.
        const Conversation chosen = *c;
        if (_options.onSelect) _options.onSelect(chosen);
    }
}

void DirectList::_onCall(const QString& key, int area) {
    const CallRow* row = nullptr;
    for (const CallRow& r : _callRows.rows()) {
        if (r.key == key) row = &r;
    }
    if (!row) return;
    // The row has no link to its history entry, so its position is counted and used as the index
    // into the history. This holds because _syncCalls makes one row per entry in order. The bounds
    // test covers a history that has become shorter than the rows.
    const CallHistoryEntry* entry = nullptr;
    int index = 0;
    for (const CallRow& r : _callRows.rows()) {
        if (&r == row) break;
        ++index;
    }
    const auto& history = _app.direct().callHistory();
    if (index < int(history.size())) entry = &history[std::size_t(index)];
    if (!entry) return;
    const Conversation conversation = conversationFor(*entry, _app.direct().conversations());
    if (area == call_area::call) {
        // The busy state is asked anew and not read from the row, whose flag dates from the last
        // sync. If a call has begun since, the click does nothing.
        if (!callsBusy(_app.direct().phase(), _app.voice().status())) _app.direct().call(conversation);
        return;
    }
    if (_options.onSelect) _options.onSelect(conversation);
}

// ---- The conversation menu --------------------------------------------------------------------

QCoro::Task<void> showConversationMenu(QWidget* view, VellApp& app, Conversation conversation, QPoint globalPos,
                                       std::function<void()> onRemoved, DirectConfirm confirm) {
    // Two guards, because the view can vanish while its window stays: the view decides whether to
    // go on, and the window carries the toasts.
    QPointer<QWidget> self(view);
    QPointer<QWidget> window(view->window());
    const QString name = conversation.otherUser.name();
    // Read before the menu opens, so the items match the state the user saw. The chosen act then
    // says what to do, even if the blocked state changes while the menu is open.
    const bool blocked = app.direct().blockedIds().contains(conversation.otherUser.id);
    const QPoint at = view->mapFromGlobal(globalPos);
    std::vector<PopupMenuItem> items = conversationMenuItems(name, blocked);
    QCoro::Task<std::optional<QVariant>> menu = PopupMenu::choose(view, at, std::move(items));
    const std::optional<QVariant> choice = co_await std::move(menu);
    // No choice means the menu was closed. A view that is gone or hidden ends the action as well,
    // before anything has been changed.
    if (!choice || !self || !self->isVisible()) co_return;
    const auto act = ConversationAct(choice->toInt());
    auto toast = [&window](const QString& text, ToastKind kind, const QString& icon = {}) {
        if (window) Toast::show(window, text, {.icon = icon, .kind = kind});
    };
    try {
        if (act == ConversationAct::remove) {
            QCoro::Task<bool> asked =
                confirm(view, direct_text::deleteAction(), direct_text::deleteMessage(), direct_text::deleteTitle(name));
            const bool yes = co_await std::move(asked);
            if (!yes || !self || !self->isVisible()) co_return;
            const std::optional<QString> error = co_await app.direct().deleteConversation(conversation);
            // After the request only the view's existence counts, not its visibility. The deletion
            // has happened, so a view that was merely hidden meanwhile must still report it.
            if (!self) co_return;
            if (error) {
                toast(*error, ToastKind::error);
                co_return;
            }
            // Called only after the deletion succeeded. On an error or a refused confirmation the
            // open conversation stays where it is.
            if (onRemoved) onRemoved();
            toast(direct_text::deleted(), ToastKind::info, QStringLiteral("check"));
        } else if (act == ConversationAct::block) {
            QCoro::Task<bool> asked =
                confirm(view, direct_text::blockAction(), direct_text::blockMessage(), direct_text::blockTitle(name));
            const bool yes = co_await std::move(asked);
            if (!yes || !self || !self->isVisible()) co_return;
            const std::optional<QString> error = co_await app.direct().setBlocked(conversation.otherUser, true);
            if (!self) co_return;
            if (error) {
                toast(*error, ToastKind::error);
            } else {
                toast(direct_text::blocked(name), ToastKind::info, QStringLiteral("block"));
            }
        } else {
            // Unblocking takes nothing away from the user, so it runs without a confirmation,
            // unlike the two branches above.
            const std::optional<QString> error = co_await app.direct().setBlocked(conversation.otherUser, false);
            if (!self) co_return;
            if (error) {
                toast(*error, ToastKind::error);
            } else {
                toast(direct_text::unblocked(name), ToastKind::info, QStringLiteral("check"));
            }
        }
    } catch (...) {
        // Catches exceptions from the menu's actions, while errors the controller returns as text
        // are handled in the branches. Both end in the same kind of toast.
        const QString message = failureMessage(std::current_exception());
        if (self) toast(message, ToastKind::error);
    }
}

}  // namespace vell
