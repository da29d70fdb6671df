/*
 * Shows a searchable list of public channels and joins the one picked. A change of the text starts
 * a debounce, search() then fetches the list for the field's text, and _sync() picks the page from
 * the loading flag, the error and the rows. The rows are painted from the dialog's state: it holds
 * the channel images and the id of the running join, and painting a row is what requests its
 * image. Replies can arrive after the dialog has gone or a newer search has begun, so the
 * coroutines check for that before they touch the dialog again.
 */
#include "features/channel/discovery_dialog.h"

#include "features/home/home_model.h"
#include "ui/buttons.h"
#include "ui/column.h"
#include "ui/fields.h"
#include "ui/kit.h"
#include "ui/network_image.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/progress.h"
#include "ui/text_block.h"

#include "core/api.h"
#include "core/palette.h"
#include "core/session.h"
#include "core/text.h"
#include "core/vell_app.h"
#include "base/tasks.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vell {

namespace {

// The body's width is the largest card less the side paddings, so body and paddings together come
// to exactly maxSize's width.
const DialogFrameStyle frameStyle = derive(st::largeDialog, [](DialogFrameStyle& s) {
    s.maxSize = st::discover.maxSize;
    s.width = st::discover.maxSize.width() - s.padding.left() - s.padding.right();
    s.titleSize = 18;
    s.titleWeight = 800;
});

const FieldStyle searchFieldStyle = derive(st::field, [](FieldStyle& s) {
    s.textSize = 14;
    s.hintSize = 13;
});

// A body as tall as the style asks when there is room, shrinking with a short window (the list
// scrolls; the dialog's own scrolling is not needed).
class DiscoverBody final : public QWidget {
public:
    QSize sizeHint() const override { return {QWidget::sizeHint().width(), int(st::discover.bodyHeight)}; }
    // The same height whatever it shows: a wrapped message must not shrink the dialog to itself.
    bool hasHeightForWidth() const override { return false; }
};

}  // namespace

QString discoverMemberLine(int count) { return toPersianDigits(QString::number(count)) + QStringLiteral(" عضو"); }

// ---- Rows ---------------------------------------------------------------------------------------

DiscoverRows::DiscoverRows(DiscoverDialog& dialog, const DiscoverStyle& style) : _dialog(dialog), _st(style) {}

// Besides serving the base class, this decides in paintRow whether a cached card is still current.
// A field that _paintCard starts to show must be compared here too, or the list keeps drawing the
// old picture.
bool DiscoverRows::sameRow(const DiscoverChannel& a, const DiscoverChannel& b) const {
    return a.id == b.id && a.name == b.name && a.description == b.description && a.imageUrl == b.imageUrl &&
           a.memberCount == b.memberCount && a.joined == b.joined;
}

// `height` is the whole row's, with the gap below the card, which is taken off here. For an 80 px
// row the card is 72 px high and the 34 px button starts at (72 - 34) / 2 = 19. A joined channel
// gets the rectangle of its member label instead, so the texts beside it still know where to stop.
QRectF DiscoverRows::joinRect(const DiscoverChannel& channel, double width, double height) const {
    const double cardHeight = height - _st.cardGap;
    if (channel.joined) {
        const QSizeF member = measureText(QStringLiteral("عضو هستی"), _st.member.plain());
        const double w = std::ceil(member.width());
        return QRectF(width - _st.cardPadding - w, (cardHeight - member.height()) / 2, w, member.height());
    }
    // At the end edge: the right, left to right (place() mirrors it).
    const double w = std::ceil(measureText(QStringLiteral("پیوستن"), _st.button.plain()).width() + 2 * _st.buttonPadding);
    return QRectF(width - _st.cardPadding - w, (cardHeight - _st.buttonHeight) / 2, w, _st.buttonHeight);
}

// Must agree with the layout in _paintCard, which divides the same height again. The row is as
// high as the taller of picture and texts, plus the padding above and below and the gap to the
// next card: a 48 px picture with shorter texts gives 48 + 24 + 8 = 80.
int DiscoverRows::rowHeight(int row, int width) const {
    const DiscoverChannel& channel = at(row);
    // Only the width is used, which doesn't depend on the height, so 0 will do while the height is
    // still being worked out.
    const double buttonRoom = joinRect(channel, width, 0).width() + _st.textGap;
    // In a 500 px row with an 80 px button this is 500 - 24 - 48 - 12 - 92 = 324, the same width
    // _paintCard finds between picture and button. The floor of 1 keeps the wrap width positive in
    // a very narrow list.
    const double textWidth = std::max(1.0, width - 2 * _st.cardPadding - _st.pictureSize - _st.textGap - buttonRoom);
    double texts = _st.name.plain().lineHeight() + _st.count.plain().lineHeight();
    if (channel.description) {
        const double full = measureText(*channel.description, _st.description.plain(), textWidth).height();
        // A description counts for two lines at most, matching the maxLines it is painted with.
        texts += std::min(full, 2 * _st.description.plain().lineHeight());
    }
    const double inner = std::max(_st.pictureSize, texts);
    return int(std::ceil(inner + 2 * _st.cardPadding + _st.cardGap));
}

// The position is tested against the unmirrored button rectangle, so it has to come in
// left-to-right coordinates, whatever the list's direction.
int DiscoverRows::rowArea(int row, QPointF pos, int width) const {
    const DiscoverChannel& channel = at(row);
    if (channel.joined) return row_area::body;
    const int height = rowHeight(row, width);
    return joinRect(channel, width, height).contains(pos) ? joinArea : row_area::body;
}

bool DiscoverRows::areaClickable(int row, int area) const {
    // Only the join button reacts, and not while any join runs.
    return area == joinArea && !at(row).joined && !_dialog.joiningId();
}

// Requests the channel's image, then draws the card in one of two ways: directly while its own
// join runs, otherwise from a cached pixmap that is rendered again only when the channel or its
// look has changed. Anything new that alters a card's appearance has to enter CardLook or sameRow.
void DiscoverRows::paintRow(QPainter& p, int row, const RowPaint& paint) const {
    const DiscoverChannel& channel = at(row);
    _dialog._requestImage(channel);
    const std::optional<QString> joining = _dialog.joiningId();
    if (joining && *joining == channel.id) {
        // The bouncing dots change every frame: nothing to keep.
        _paintCard(p, channel, paint);
        return;
    }
    const LumvanePalette& palette = paletteOf(&_dialog);
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // The card whose own join runs has already returned above, so a join id here belongs to
    // another channel and means this button is dimmed. The colors are the ones _paintCard draws
    // with, so a palette change makes the old pixmaps stale.
    const CardLook look{.size = paint.rect.size().toSize(),
                        .dpr = dpr,
                        .over = paint.state.over,
                        .overButton = paint.state.overArea == joinArea,
                        .dimmed = joining.has_value(),
                        .picture = _dialog.imageOf(channel.id) != nullptr,
                        .colors = {palette.text.rgba(), palette.textMuted.rgba(), palette.accent.rgba(), palette.accent2.rgba(),
                                   palette.onAccent.rgba(), palette.success.rgba()}};
    ++_paints;
    auto it = _cards.find(channel.id);
    if (it == _cards.end() || !(it->second.look == look) || !sameRow(it->second.channel, channel)) {
        // Room is made only for a channel not yet cached; a stale card is replaced under its own
        // key. The card with the smallest `used`, painted longest ago, goes first.
        if (it == _cards.end() && _cards.size() >= _st.cachedCards) {
            _cards.erase(std::min_element(_cards.begin(), _cards.end(),
                                          [](const auto& a, const auto& b) { return a.second.used < b.second.used; }));
        }
        // The pixmap is sized in device pixels and then told its ratio, so the card is still drawn
        // in logical units: 500 x 80 at a ratio of 1.5 becomes 750 x 120 pixels.
        QPixmap pixmap((QSizeF(look.size) * dpr).toSize());
        pixmap.setDevicePixelRatio(dpr);
        // A new pixmap's content is undefined, and the rounded corners and the gap under the card
        // are never painted, so they have to start out transparent.
        pixmap.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the pixmap is moved into the cache; a
            // pixmap must not be moved while it is being painted on.
            QPainter painter(&pixmap);
            _paintCard(painter, channel, RowPaint{QRectF(QPointF(0, 0), QSizeF(look.size)), paint.state, paint.direction});
        }
        it = _cards.insert_or_assign(channel.id, CachedCard{channel, look, std::move(pixmap), 0}).first;
    }
    it->second.used = _paints;
    p.drawPixmap(QPointF(0, 0), it->second.pixmap);
}

// Draws one card from the origin, into the list or into a cached pixmap alike. Geometry is worked
// out left to right and goes through place() just before drawing, which is what puts the picture
// at the right in a right-to-left list.
void DiscoverRows::_paintCard(QPainter& p, const DiscoverChannel& channel, const RowPaint& paint) const {
    const LumvanePalette& palette = paletteOf(&_dialog);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double w = paint.width();
    const double h = paint.rect.height() - _st.cardGap;
    const QRectF card(0, 0, w, h);
    const bool overButton = paint.state.overArea == joinArea;
    p.setPen(Qt::NoPen);
    // The card lights up only while the pointer is off the button; over the button, the button
    // lights up instead, so the two never show together.
    p.setBrush(withAlpha(palette.text, paint.state.over && !overButton ? _st.cardOverAlpha : _st.cardFillAlpha));
    p.drawRoundedRect(card, _st.cardRadius, _st.cardRadius);

    // Laid out left to right, then placed: the picture at the start edge.
    const QRectF picture = paint.place(QRectF(_st.cardPadding, (h - _st.pictureSize) / 2, _st.pictureSize, _st.pictureSize));
    QPainterPath clip;
    clip.addRoundedRect(picture, _st.pictureRadius, _st.pictureRadius);
    // The rounded clip is meant for the picture alone; the matching restore lifts it before the
    // texts are drawn.
    p.save();
    p.setClipPath(clip);
    if (const QImage* image = _dialog.imageOf(channel.id)) {
        const QSize size = image->size();
        // Takes the largest centered square, so a picture isn't distorted: from 200 x 120 it is
        // the 120 px square starting at x = 40.
        const int side = std::min(size.width(), size.height());
        p.drawImage(picture, *image, QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side));
    } else {
        p.fillRect(picture, accentGradient(palette, picture));
        paintText(p, picture, channelInitial(channel.name),
                  appTextStyle(_st.initialSize, {.color = palette.onAccent, .height = 1.0, .weight = _st.initialWeight}),
                  {.alignment = Qt::AlignCenter});
    }
    p.restore();

    // Gets the full row height and not `h`, as joinRect takes the gap off itself.
    const QRectF button = joinRect(channel, w, paint.rect.height());
    const double textLeft = _st.cardPadding + _st.pictureSize + _st.textGap;
    const double textRight = button.left() - _st.textGap;
    const double textWidth = std::max(1.0, textRight - textLeft);
    const TextStyle nameStyle = _st.name(palette);
    const TextStyle descStyle = _st.description(palette);
    const TextStyle countStyle = _st.count(palette);
    double textHeight = nameStyle.lineHeight() + countStyle.lineHeight();
    double descHeight = 0;
    if (channel.description) {
        descHeight = std::min(measureText(*channel.description, descStyle, textWidth).height(), 2 * descStyle.lineHeight());
        textHeight += descHeight;
    }
    // The name, description and count are centered as one block, and y then moves down by the
    // height of each part drawn.
    double y = (h - textHeight) / 2;
    paintText(p, paint.place(QRectF(textLeft, y, textWidth, nameStyle.lineHeight())), channel.name, nameStyle,
              {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true});
    y += nameStyle.lineHeight();
    if (channel.description) {
        paintText(p, paint.place(QRectF(textLeft, y, textWidth, descHeight)), *channel.description, descStyle,
                  {.alignment = Qt::AlignLeading | Qt::AlignTop, .wrap = true, .elide = true, .maxLines = 2});
        y += descHeight;
    }
    paintText(p, paint.place(QRectF(textLeft, y, textWidth, countStyle.lineHeight())), discoverMemberLine(channel.memberCount),
              countStyle, {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true});

    const QRectF end = paint.place(button);
    if (channel.joined) {
        paintText(p, end, QStringLiteral("عضو هستی"), _st.member(palette), {.alignment = Qt::AlignCenter});
        return;
    }
    const std::optional<QString> joining = _dialog.joiningId();
    const bool busy = joining && *joining == channel.id;
    p.save();
    // While a join runs, the other cards' buttons fade, in step with areaClickable refusing them.
    // The restore at the end resets the opacity.
    if (joining && !busy) p.setOpacity(_st.inactiveOpacity);
    QPainterPath shape;
    shape.addRoundedRect(end, _st.buttonRadius, _st.buttonRadius);
    p.fillPath(shape, accentGradient(palette, end));
    if (overButton && !joining) p.fillPath(shape, withAlpha(palette.onAccent, _st.buttonOverAlpha));
    if (busy) {
        const double t = _dialog.dotsValue();
        for (int i = 0; i < 3; ++i) {
            const double bounce = dotBounce(t, i);
            // Three slots side by side around the button's center: with a pitch of 10 their
            // centers lie at -10, 0 and +10. Mirroring each slot within the button makes the first
            // dot of the bounce the one at the start edge in either direction.
            const QRectF slot(end.center().x() + (i - 1.5) * _st.dotPitch, end.top(), _st.dotPitch, end.height());
            const QPointF c(mirroredIn(slot, end, paint.direction).center().x(), end.center().y() - _st.dotRise * bounce);
            p.setPen(Qt::NoPen);
            // A resting dot has an alpha of 0.55 and one at the top of its bounce 0.55 + 0.45 = 1.
            p.setBrush(withAlpha(palette.onAccent, 0.55 + 0.45 * bounce));
            p.drawEllipse(c, _st.dotDiameter / 2, _st.dotDiameter / 2);
        }
    } else {
        paintText(p, end, QStringLiteral("پیوستن"), _st.button(palette), {.alignment = Qt::AlignCenter});
    }
    p.restore();
}

// ---- The dialog -----------------------------------------------------------------------------------

const QString DiscoverDialog::titleText = QStringLiteral("کانال‌های عمومی");
const QString DiscoverDialog::noMatchText = QStringLiteral("کانالی با این نام پیدا نشد.");
const QString DiscoverDialog::noneYetText = QStringLiteral("هنوز کانال عمومی‌ای نیست.");
const QString DiscoverDialog::noSessionText = QStringLiteral("نشست تمام شده؛ دوباره وارد شو");

// The rows object only stores a reference to the dialog, so it can be built while the dialog
// itself is still under construction.
DiscoverDialog::DiscoverDialog(VellApp& app, Joined onJoined, Clock* clock, QWidget* parent)
    : DialogFrame(titleText, frameStyle, parent), _app(app), _onJoined(std::move(onJoined)), _rows(*this),
      _clock(clock ? *clock : Clock::system()), _dots(st::discover.dotsCycle) {
    const DiscoverStyle& ds = st::discover;
    _search = new AppField({.icon = QStringLiteral("search"),
                            .hint = QStringLiteral("جست‌وجوی نام یا توضیح کانال…"),
                            .autofocus = true,
                            .style = searchFieldStyle});
    connect(_search, &AppField::textChanged, this, [this] { _onChanged(); });

    connect(&_dots, &Animation::valueChanged, this, [this] {
        // Each step of the animation repaints just the joining row; the other rows don't show the
        // dots.
        if (_joiningId) _list->update(_list->rowRect(*_joiningId));
    });

    _spinner = new Spinner;
    // The callback reads _body when it is asked for a style, so one text block serves both the
    // error and the empty page.
    _message = new TextBlock(QString(), [this](const LumvanePalette& p) {
        return (_body == Body::error ? st::discover.error : st::discover.empty)(p);
    }, {.alignment = Qt::AlignCenter, .wrap = true});
    _list = new PaintedList(_rows);
    followPalette(_list);
    connect(_list, &PaintedList::activated, this, [this](const QString& key, int area) {
        if (area != DiscoverRows::joinArea) return;
        // The list reports only a key, so the channel is looked up again; if the rows no longer
        // hold it, nothing is joined.
        for (const DiscoverChannel& channel : _rows.rows()) {
            if (channel.id == key) {
                spawn(join(channel), "discover: join");
                return;
            }
        }
    });

    auto* spinnerPage = new QWidget;
    column(spinnerPage, {}, {Stretch{}, Item{_spinner, 0, Qt::AlignHCenter}, Stretch{}});
    auto* messagePage = new QWidget;
    column(messagePage, {}, {Stretch{}, _message, Stretch{}});
    auto* pages = new QWidget;
    _stack = new QStackedLayout(pages);
    // The order of these three pages is fixed by the indexes in _sync: 0 spinner, 1 message, 2
    // list.
    _stack->addWidget(spinnerPage);
    _stack->addWidget(messagePage);
    _stack->addWidget(_list);

    auto* body = new DiscoverBody;
    // An explicit minimum takes the place of the one derived from the contents, which lets the
    // body shrink in a short window.
    body->setMinimumSize(1, 1);
    column(body, {}, {_search, Gap{int(ds.searchGap)}, Item{pages, 1}});
    setBody(body);
    // _loading starts out true and there are no rows yet, so this shows the spinner even before
    // the first search is sent.
    _sync();
}

DiscoverDialog::~DiscoverDialog() = default;

void DiscoverDialog::showEvent(QShowEvent* event) {
    DialogFrame::showEvent(event);
    // The dialog can be hidden and shown again; only the first show sets the focus and starts a
    // search.
    if (_started) return;
    _started = true;
    // The search field has the focus from the start (the modal gives it to the close button first).
    QTimer::singleShot(0, _search->input(), [input = _search->input()] { input->setFocus(Qt::OtherFocusReason); });
    // The whole public list, as soon as the dialog is up.
    spawn(search(), "discover: first search");
}

QString DiscoverDialog::bodyText() const { return _body == Body::error || _body == Body::empty ? _message->text() : QString(); }

// Null while the image loads, after it failed and when none was requested; the card then shows the
// initial tile. The pointer leads into the map, so use it at once and don't keep it: a changed
// address replaces the entry.
const QImage* DiscoverDialog::imageOf(const QString& channelId) const {
    const auto it = _images.find(channelId);
    return it == _images.end() || it->second.second.isNull() ? nullptr : &it->second.second;
}

QRect DiscoverDialog::joinButtonRect(const QString& channelId) const {
    const QRect row = _list->rowRect(channelId);
    if (row.isEmpty()) return {};
    for (const DiscoverChannel& channel : _rows.rows()) {
        if (channel.id != channelId) continue;
        if (channel.joined) return {};
        const QRectF ltr = _rows.joinRect(channel, row.width(), row.height());
        // Mirrored within the row first and only then moved to the row's place. In a 500 px
        // right-to-left row, a button at 408 to 488 ends up at 12 to 92.
        return mirrored(ltr, row.width(), _list->layoutDirection()).toRect().translated(row.topLeft());
    }
    return {};
}

void DiscoverDialog::_requestImage(const DiscoverChannel& channel) const {
    if (!channel.imageUrl) return;
    const std::optional<QString> address = _app.api().resolveMediaUrl(channel.imageUrl);
    if (!address) return;
    const QUrl url(*address);
    const auto it = _images.find(channel.id);
    // The entry is stored before the load starts, so repeated paints don't request the same
    // address twice. It also stays after a failure, which means a failed picture isn't tried again
    // until its address changes.
    if (it != _images.end() && it->second.first == url) return;
    _images[channel.id] = {url, QImage()};
    const QPointer<const DiscoverDialog> self(this);
    const QSize fit(st::discover.pictureDecodeWidth, st::discover.pictureDecodeWidth);
    // What the coroutine needs is passed as parameters and not captured: the lambda is a temporary
    // that is gone once it suspends, while parameters are kept in the coroutine's own frame.
    spawn([](QPointer<const DiscoverDialog> self, QString id, QUrl url, QSize fit) -> QCoro::Task<void> {
        const std::optional<QImage> image = co_await NetworkImages::shared().load(url, fit, NetworkImages::Fit::cover);
        // A failure keeps the initial tile.
        if (!self || !image) co_return;
        const auto it = self->_images.find(id);
        // The channel may have got another picture address while this one loaded; the late image
        // is then dropped.
        if (it == self->_images.end() || it->second.first != url) co_return;
        it->second.second = *image;
        self->_rows.forgetCard(id);
        self->_list->update(self->_list->rowRect(id));
    }(self, channel.id, url, fit), "discover: picture");
}

void DiscoverDialog::_onChanged() {
    // A search starts once the text has rested for the debounce.
    _debounce = _clock.singleShot(st::discover.debounce, this, [this] { spawn(search(), "discover: search"); });
    if (_body == Body::empty) _sync();  // the empty text follows the field
}

// Derives the visible page from _loading, _error and the rows, so call it after changing any of
// them. A spinner appears only when there is nothing to show: during a later search the previous
// rows stay visible. An error hides the rows but doesn't clear them.
void DiscoverDialog::_sync() {
    Body body = Body::empty;
    if (_loading && _rows.rows().empty()) {
        body = Body::spinner;
    } else if (_error) {
        body = Body::error;
    } else if (!_rows.rows().empty()) {
        body = Body::list;
    }
    _body = body;
    switch (body) {
    case Body::spinner: _stack->setCurrentIndex(0); break;
    case Body::error:
        _message->setText(*_error);
        _stack->setCurrentIndex(1);
        break;
    case Body::list: _stack->setCurrentIndex(2); break;
    case Body::empty:
        _message->setText(_search->text().trimmed().isEmpty() ? noneYetText : noMatchText);
        _stack->setCurrentIndex(1);
        break;
    }
    // Going from an error to an empty result changes the style the callback picks as well as the
    // text, so a repaint is requested in any case.
    _message->update();
}

// Runs one search for the text the field holds now. Every call takes a new number, and after each
// wait the coroutine goes on only if the dialog is alive and open and its number is still the
// newest, so a slow old reply can't overwrite a later one.
QCoro::Task<void> DiscoverDialog::search() {
    const QString query = _search->text();
    const quint64 seq = ++_searchSeq;
    _loading = true;
    _error.reset();
    _sync();
    const QPointer<DiscoverDialog> self(this);
    Session& session = _app.session();
    ApiClient& api = _app.api();
    std::optional<QString> token;
    try {
        token = co_await session.validAccessToken();
    } catch (const ApiException& e) {
        if (!self || !self->isOpen() || seq != self->_searchSeq) co_return;
        self->_error = e.message;
        self->_loading = false;
        self->_sync();
        co_return;
    }
    if (!self || !self->isOpen() || seq != self->_searchSeq) co_return;
    if (!token) {
        // Nobody is signed in: say so instead of turning forever.
        _error = noSessionText;
        _loading = false;
        _sync();
        co_return;
    }
    try {
        // When the reply is dropped because the text has changed, _loading stays true; that change
        // has already scheduled the next search, which will settle it.
        std::vector<DiscoverChannel> list = co_await api.discoverChannels(*token, query);
        // Only the newest search's reply, and only while the field still holds its text.
        if (!self || !self->isOpen() || seq != self->_searchSeq || self->_search->text() != query) co_return;
        self->_rows.set(std::move(list));
        self->_loading = false;
        self->_sync();
    } catch (const ApiException& e) {
        if (!self || !self->isOpen() || seq != self->_searchSeq) co_return;
        self->_error = e.message;
        self->_loading = false;
        self->_sync();
    }
}

// Takes the channel by value because the rows can be replaced while the join waits. On success the
// dialog closes and the callback runs; otherwise the list becomes usable again.
QCoro::Task<void> DiscoverDialog::join(DiscoverChannel channel) {
    if (_joiningId) co_return;
    const QPointer<DiscoverDialog> self(this);
    const Joined onJoined = _onJoined;  // the dialog closes before it is called
    // Taken before the first wait, since the join request below goes out without checking whether
    // the dialog still exists. The app object has to outlive the call.
    Session& session = _app.session();
    ApiClient& api = _app.api();
    // Set before anything is awaited, so a second click already finds a join running and returns
    // at the top.
    _joiningId = channel.id;
    _dots.repeat(false);
    // The whole list is repainted, not just one row, because the other buttons fade as well.
    _list->update();
    std::optional<VoiceChannel> joined;
    try {
        const std::optional<QString> token = co_await session.validAccessToken();
        if (token) joined = co_await api.joinChannel(*token, channel.id);
    } catch (const ApiException& e) {
        if (self && self->isOpen()) Toast::show(self, e.message, {.kind = ToastKind::error});
    }
    // If the dialog was closed in the meantime, the outcome is dropped here and the callback isn't
    // called, even when the join went through.
    if (!self || !self->isOpen()) co_return;
    if (joined) {
        Toast::show(self, QStringLiteral("به «") + joined->name + QStringLiteral("» پیوستی"), {.kind = ToastKind::success});
        // From here on only locals are used, as the dialog may be destroyed while the callback
        // runs.
        self->dismiss();
        if (onJoined) co_await onJoined(*joined);
        co_return;
    }
    // Reached without a joined channel, after a failed call or when there was no token: the dots
    // stop and the join buttons react again.
    _joiningId.reset();
    _dots.stop();
    _list->update();
}

QCoro::Task<void> showDiscover(QWidget* context, VellApp& app, DiscoverDialog::Joined onJoined) {
    auto* dialog = new DiscoverDialog(app, std::move(onJoined));
    // The dialog's own result is ignored; the joined channel reaches the caller through onJoined
    // alone.
    co_await DialogFrame::ask(context, dialog);
}

}  // namespace vell
