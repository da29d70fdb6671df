/*
 * Turns a chat's messages into list rows and measures, hit-tests and paints them. build makes the
 * rows, _text shapes a message's text and keeps it for as long as its width, direction and shown
 * content stay the same, and _metrics stacks the part heights from it. Heights, rectangles, hits
 * and painting use those metrics or repeat their sums, so a change to one has to be matched in the
 * others. Geometry is worked out left to right, and RowPaint::place puts it on screen. Painting is
 * const but fills the text, tile and fade caches; loaded media, fades and selection changes come
 * back as published diffs.
 */
#include "features/chat/message_rows.h"

#include "features/chat/chat_media.h"

#include "core/palette.h"
#include "core/text.h"
#include "ui/avatar.h"
#include "ui/icons.h"
#include "ui/palette_scope.h"
#include "ui/text_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QTimer>
#include <QTextLayout>
#include <QTextOption>

#include <array>

#include <cmath>

namespace vell {

// Any kind other than VOICE reads as a photo, so a further kind needs its own branch here.
QString uploadText(const QString& kind) {
    return kind == QStringLiteral("VOICE") ? QStringLiteral("در حال ارسال پیام صوتی…") : QStringLiteral("در حال ارسال عکس…");
}

QString uploadPercent(double progress) {
    return toPersianDigits(int(std::lround(std::clamp(progress, 0.0, 1.0) * 100))) + QStringLiteral("٪");
}

namespace {

// An absent value gives 0 and a present one its hash plus one, which keeps a text that happens to
// hash to 0 apart from no text at all.
std::size_t hashOf(const std::optional<QString>& text) { return text ? qHash(*text) + 1 : 0; }
std::size_t hashOf(const std::optional<QDateTime>& time) { return time ? qHash(*time) + 1 : 0; }

}  // namespace

// Stands for what a row shows of its message. _text compares it to decide whether kept text is
// still good, so a field that gets drawn but is left out here would stay stale on screen after an
// edit. The row's flags are not part of it; _text mixes in the ones it needs.
std::size_t shownHash(const ChatMessage& m) {
    // The sender is hashed by its values, so a changed display name counts as a change. A message
    // without a sender contributes 0, and a missing duration below contributes -1, which keeps it
    // apart from a duration of 0.
    const std::size_t sender = m.sender ? qHashMulti(1, m.sender->id, hashOf(m.sender->username),
                                                     hashOf(m.sender->displayName), hashOf(m.sender->avatarUrl))
                                        : 0;
    return qHashMulti(0, m.id, m.senderId, m.createdAt, hashOf(m.body), hashOf(m.mediaType), hashOf(m.mediaUrl),
                      m.mediaDurationSec.value_or(-1), sender, hashOf(m.replyToId), hashOf(m.replyPreview),
                      hashOf(m.replySenderName), hashOf(m.editedAt), hashOf(m.deletedAt));
}

// Rows point into the messages vector instead of copying from it, so that vector must outlive the
// rows and must not reallocate while they are in use. The order is fixed: the spinner for older
// messages, the messages as given, then the upload.
std::vector<ChatRow> MessageRows::build(const std::vector<ChatMessage>& messages, const ChatViewer& viewer,
                                        bool loadingMore, const std::optional<PendingUpload>& upload) {
    std::vector<ChatRow> rows;
    // Two more than the messages for the optional spinner and upload rows: 50 messages reserve 52.
    rows.reserve(messages.size() + 2);
    if (loadingMore) rows.push_back({.kind = ChatRow::Kind::olderSpinner});
    for (std::size_t i = 0; i < messages.size(); ++i) {
        rows.push_back({.kind = ChatRow::Kind::message,
                        .message = &messages[i],
                        .shown = shownHash(messages[i]),
                        .flags = messageFlags(messages, i, viewer)});
    }
    if (upload) {
        rows.push_back({.kind = ChatRow::Kind::upload,
                        .voiceUpload = upload->kind == QStringLiteral("VOICE"),
                        .uploadProgress = upload->progress,
                        .phase = upload->phase});
    }
    return rows;
}

// Only message rows are built with a message, so the other two kinds must return before the
// pointer is read. Their fixed keys share one key space with the message ids and must not equal
// one of them.
QString MessageRows::keyOf(const ChatRow& row) const {
    switch (row.kind) {
    case ChatRow::Kind::olderSpinner: return olderSpinnerKey;
    case ChatRow::Kind::upload: return uploadKey;
    case ChatRow::Kind::message: break;
    }
    return row.message->id;
}

// Clearing _fades destroys the animations, so strips that were visible start again from nothing.
void MessageRows::clearCaches() {
    _texts.clear();
    _tiles.clear();
    _fades.clear();
}

// Reads without creating an entry: a row whose strip was never shown has no fade and counts as
// fully transparent.
double MessageRows::stripOpacity(const QString& key) const {
    const auto it = _fades.find(key);
    return it == _fades.end() ? 0.0 : it->second->value();
}

// Gives the opacity to paint the strip with now and, if the wanted state has changed, sets the
// fade going towards it. paintRow calls it on each paint of a message row, also when the pointer
// is gone, because that paint is what starts the fade out. A row gets an Animation only when its
// strip is first shown.
double MessageRows::_fadeStrip(const QString& key, bool shown) const {
    auto it = _fades.find(key);
    if (it == _fades.end()) {
        if (!shown) return 0;
        auto fade = std::make_unique<Animation>(_st.stripFade);
        // The key is captured and not the row index, because rows shift when older messages arrive
        // above them. refresh looks the index up again on each frame.
        QObject::connect(fade.get(), &Animation::valueChanged, fade.get(),
                         [this, key] { const_cast<MessageRows*>(this)->refresh(key); });
        it = _fades.emplace(key, std::move(fade)).first;
    }
    Animation* fade = it->second.get();
    // Forward and completed both count as heading for shown, so a repaint in the middle of a fade
    // does not start it again. Only a change of direction passes the test below.
    const bool towards = fade->status() == Animation::Status::forward || fade->status() == Animation::Status::completed;
    if (shown != towards) {
        // Started after this paint: its frames repaint the row, never from inside a paint.
        QTimer::singleShot(0, fade, [fade, shown] { shown ? fade->forward() : fade->reverse(); });
    }
    return fade->value();
}

// Forgets texts and fades of messages that have left the list. The size test keeps the usual call
// cheap, at the price of letting a few stale entries stay while the cache is no larger than the
// list: with 200 rows and 150 kept texts nothing is scanned. Fades wait for the same moment.
void MessageRows::dropStale() {
    if (_texts.size() <= rowCount()) return;  // texts are made only for listed rows
    // The keys are gathered into a set once, so that each cached entry is checked by a look-up and
    // not by another walk over the rows.
    QSet<QString> listed;
    listed.reserve(rowCount());
    for (int i = 0; i < rowCount(); ++i) listed.insert(rowKey(i));
    _texts.removeIf([&](const QHash<QString, RowText>::iterator& it) { return !listed.contains(it.key()); });
    std::erase_if(_fades, [&](const auto& fade) { return !listed.contains(fade.first); });
}

// Without a resolver the message's own address is used, or an empty string if it has none. The
// result is both the key for asking ChatMedia for the picture and what refreshMedia compares with,
// so callers must pass addresses in this resolved form.
QString MessageRows::mediaAddress(const ChatMessage& message) const {
    return _resolve ? _resolve(message.mediaUrl) : message.mediaUrl.value_or(QString());
}

// Publishes a diff that names this one row as updated, which is how fades and selection changes
// get repainted. The search stops at the first match since a key stands for one row, and a key
// that is no longer listed does nothing.
void MessageRows::refresh(const QString& key) {
    for (int i = 0; i < rowCount(); ++i) {
        if (rowKey(i) == key) {
            ListDiff diff;
            diff.updated.push_back(i);
            publish(diff);
            return;
        }
    }
}

// Several messages can show the same picture, so the walk goes on to the end and publishes all
// matches in one diff. If no row matches, nothing is published.
void MessageRows::refreshMedia(const QString& address) {
    ListDiff diff;
    for (int i = 0; i < rowCount(); ++i) {
        const ChatRow& r = at(i);
        if (r.kind == ChatRow::Kind::message && r.message->isImage() && mediaAddress(*r.message) == address) {
            diff.updated.push_back(i);
        }
    }
    if (!diff.empty()) publish(diff);
}

// An empty result tells paintRow to draw the letter tile: no sender, no avatar address or an empty
// one all end there.
QString MessageRows::avatarAddress(const ChatMessage& message) const {
    if (!message.sender || !message.sender->avatarUrl || message.sender->avatarUrl->isEmpty()) return {};
    return _resolve ? _resolve(message.sender->avatarUrl) : *message.sender->avatarUrl;
}

// Only the first row of a group paints an avatar, so the continued rows of the same sender are
// left alone.
void MessageRows::refreshAvatar(const QString& address) {
    ListDiff diff;
    for (int i = 0; i < rowCount(); ++i) {
        const ChatRow& r = at(i);
        if (r.kind == ChatRow::Kind::message && r.flags.first && avatarAddress(*r.message) == address) {
            diff.updated.push_back(i);
        }
    }
    if (!diff.empty()) publish(diff);
}

// The size of a message's media at a given content width. For pictures it depends on the load
// state, so a row can change height when its picture arrives and has to be measured again. A
// message with neither voice nor image gets an empty size, and callers check for media before
// using it.
QSizeF MessageRows::mediaSize(const ChatMessage& message, double content) const {
    if (message.isVoice()) return {std::min(content, _st.voiceMaxWidth), _st.voiceButton + 2 * _st.voicePadding};
    if (!message.isImage()) return {};
    const ChatMedia::Image* image = _media ? &_media->image(mediaAddress(message)) : nullptr;
    if (image && image->state == ChatMedia::ImageState::loaded) {
        // Its own size, scaled down to fit the box, never up.
        const QSizeF own = QSizeF(image->image.size()) / image->image.devicePixelRatio();
        const double maxWidth = std::min(_st.imageMaxWidth, content);
        // The tightest of three limits wins. In a box of 300 by 400, a picture of 600 by 600 gets
        // min(1, 0.5, 0.67) = 0.5 and becomes 300 by 300, while one of 100 by 80 keeps its size.
        const double scale = std::min({1.0, maxWidth / own.width(), _st.imageMaxHeight / own.height()});
        // Very long pictures would round down to nothing: 4000 by 2 at scale 0.075 is 0.15 high.
        // At least 1 is kept on each side, so _metrics still reports media for the row.
        return {std::max(1.0, std::floor(own.width() * scale)), std::max(1.0, std::floor(own.height() * scale))};
    }
    // Until the picture is loaded its real size is unknown, so waiting and failed pictures share a
    // fixed width and differ only in height.
    const double width = std::min(content, _st.imageLoadingWidth);
    if (image && image->state == ChatMedia::ImageState::failed) return {width, _st.imageFailedHeight};
    return {width, _st.imageLoadingHeight};
}

// In the row's left-to-right coordinates, not yet placed for the screen. Empty for rows that are
// not messages, for deleted messages and where there is no media.
QRectF MessageRows::mediaRect(int row, int width) const {
    const ChatRow& r = at(row);
    if (r.kind != ChatRow::Kind::message || r.message->isDeleted()) return {};
    const Metrics m = _metrics(r, width);
    if (m.media <= 0) return {};
    // Asked for again because m.media may include the gap down to the body, which is not part of
    // the picture or bubble.
    const QSizeF size = mediaSize(*r.message, _contentWidth(width));
    return {_st.sidePadding + _st.avatarColumn, m.top + m.header + m.quote, size.width(), size.height()};
}

// The wave takes what is left between the play button and the clock. In a bubble too narrow for
// all three its width becomes 0 and not negative, and rowArea then reports no wave hit.
QRectF MessageRows::waveRect(const QRectF& bubble) const {
    const double left = bubble.left() + _st.voicePadding + _st.voiceButton + _st.voiceGap;
    const double timeWidth = _voiceTimeWidth();
    const double right = bubble.right() - _st.voicePadding - timeWidth - _st.voiceGap;
    return {left, bubble.center().y() - _st.waveHeight / 2, std::max(0.0, right - left), _st.waveHeight};
}

// The width that text and media may use, common to measuring, painting and hit tests. With a row
// of 400, side padding 16, an avatar column of 44 and an actions column of 64 it is 400 - 32 - 44
// - 64 = 260. A row of 150 would leave 10, so the floor of 40 applies and text still has room to
// wrap.
double MessageRows::_contentWidth(int width) const {
    return std::max(40.0, width - 2 * _st.sidePadding - _st.avatarColumn - _st.actionsColumn);
}

// Shapes the body into glyphs that can be drawn many times, and hands its height back through the
// reference. The spans name colour slots and not colours, so a palette change needs no new
// shaping.
PreparedText MessageRows::_prepareBody(const ChatMessage& message, double width, float& height) const {
    const QString text = message.body.value_or(QString());
    QTextLayout layout;
    height = float(_layoutBody(message, width, layout));
    const bool edited = message.isEdited();
    // The edited mark follows directly after the body: for a body of 12 characters its span starts
    // at 12. Without an edit the second span has length 0 and colours nothing.
    const std::array<PreparedText::Span, 2> spans{
        PreparedText::Span{0, int(text.size()), textColour},
        PreparedText::Span{int(text.size()), edited ? int(editedMark().size()) : 0, mutedColour}};
    return PreparedText::fromLayout(layout, spans);
}

// Lays the body out in lines and returns their total height. _prepareBody, bodyCursorAt and the
// selected row in paintRow all go through here, so the cursor and the selection land on the same
// lines and glyph positions as the kept text. An edited message has its mark in the same layout,
// so positions from the body's length onwards belong to the mark.
double MessageRows::_layoutBody(const ChatMessage& message, double width, QTextLayout& layout) const {
    const QString text = message.body.value_or(QString());
    const bool edited = message.isEdited();
    const QString shown = edited ? text + editedMark() : text;
    layout.setText(shown);
    layout.setFont(appTextStyle(_st.bodySize).font());
    layout.setCacheEnabled(true);  // the glyphs are taken once below, not shaped again
    QTextOption option;
    // Breaks between words where it can and inside a word where it must, so that a long link does
    // not run out of the column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The message reads in its own text's direction (an English message left to right, its
    // punctuation where it was typed), and every line starts at the row's start edge, under the
    // name: the right one in right to left.
    option.setTextDirection(shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);  // each line is placed below
    layout.setTextOption(option);
    // The mark is set in its own smaller or larger size as a format on part of the text, which
    // lets it flow after the last word and wrap with it.
    if (edited) {
        QTextLayout::FormatRange mark;
        mark.start = int(text.size());
        mark.length = int(editedMark().size());
        mark.format.setFont(appTextStyle(_st.editedSize).font());
        layout.setFormats({mark});
    }
    // The row's direction comes from the widget and is separate from the text's own direction set
    // above. Without a widget the row counts as left to right.
    const bool rtlRow = _paletteSource && _paletteSource->layoutDirection() == Qt::RightToLeft;
    const double lineHeight = _st.bodySize * _st.bodyHeight;
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Lines sit at a fixed pitch, the ascent centred in it.
        const double x = rtlRow ? width - line.naturalTextWidth() : 0;
        // A line taller than the pitch gets a negative offset: 28 in a pitch of 24 starts 2 above
        // its slot, and the next line still begins 24 further down. The total height is therefore
        // the line count times the pitch, whatever fonts the text falls back to.
        line.setPosition(QPointF(x, y + (lineHeight - line.height()) / 2));
        y += lineHeight;
    }
    layout.endLayout();
    return y;
}

// The full content width, not just the part the lines cover. The check for an empty body matters
// because _metrics then puts the height of a note line into m.body, which must not be taken for
// selectable text.
QRectF MessageRows::bodyRect(int row, int width) const {
    const ChatRow& r = at(row);
    if (r.kind != ChatRow::Kind::message || r.message->isDeleted() || !r.message->body || r.message->body->isEmpty()) {
        return {};
    }
    const Metrics m = _metrics(r, width);
    return {_st.sidePadding + _st.avatarColumn, m.top + m.header + m.quote + m.media, _contentWidth(width), m.body};
}

// Turns a point, measured from the corner of bodyRect, into a character position in the body. The
// text is laid out anew, since the kept glyphs cannot answer this. A point above the body gives 0
// and one below it the body's length.
int MessageRows::bodyCursorAt(int row, int width, QPointF inBody) const {
    const ChatRow& r = at(row);
    if (r.kind != ChatRow::Kind::message || !r.message->body) return 0;
    QTextLayout layout;
    _layoutBody(*r.message, _contentWidth(width), layout);
    const double lineHeight = _st.bodySize * _st.bodyHeight;
    const int count = layout.lineCount();
    if (count == 0) return 0;
    // The fixed pitch allows finding the line by division: at a pitch of 24, y = 50 gives 2.08 and
    // so the third line, index 2.
    const int index = std::clamp(int(std::floor(inBody.y() / lineHeight)), 0, count - 1);
    if (inBody.y() < 0) return 0;
    // The layout may also hold the edited mark, so positions are capped at the body's own length
    // and a selection cannot reach into the mark.
    const int length = int(r.message->body->size());
    if (inBody.y() >= count * lineHeight) return length;
    // The body's box is laid out left to right, so x is the point's own.
    return std::min(length, layout.lineAt(index).xToCursor(inBody.x()));
}

// Stores the range in ascending order, so a drag backwards from 9 to 4 is kept as 4 to 9. An
// unchanged range returns early and repaints nothing. An empty key clears the selection.
void MessageRows::setSelection(const QString& key, int from, int to) {
    const std::pair<int, int> range{std::min(from, to), std::max(from, to)};
    if (key == _selection.key && range == std::pair{_selection.from, _selection.to}) return;
    // Copied before it is overwritten: the row that loses the selection must be refreshed too, and
    // only after the new selection is in place, or it would be painted as still selected.
    const QString was = _selection.key;
    _selection = {key, range.first, range.second};
    if (!was.isEmpty() && was != key) refresh(was);
    if (!key.isEmpty()) refresh(key);
}

// Reads from the message as it is now and not from a copy made when selecting. If the body has
// become shorter, mid returns only what is left, and if the message is gone the result is empty.
QString MessageRows::selectedText() const {
    if (_selection.key.isEmpty() || _selection.from == _selection.to) return {};
    for (const ChatRow& row : rows()) {
        if (row.kind == ChatRow::Kind::message && row.message->id == _selection.key) {
            return row.message->body.value_or(QString()).mid(_selection.from, _selection.to - _selection.from);
        }
    }
    return {};
}

// Returns the row's shaped texts, made anew only if the width, the direction or the shown content
// differ from the kept entry. The row must be a message row. The reference points into a hash that
// a later insert may rearrange, so use it before asking for another message's text.
const MessageRows::RowText& MessageRows::_text(const ChatRow& row, int width) const {
    const ChatMessage& message = *row.message;
    RowText& t = _texts[message.id];
    const bool rtl = _paletteSource && _paletteSource->layoutDirection() == Qt::RightToLeft;
    // Two flags join the message's hash because they alter the shaped text: first decides whether
    // there is a name and time, mine the colour of the name. A new neighbour can change first
    // without any change to the message.
    const std::size_t source = qHashMulti(row.shown, row.flags.first, row.flags.mine);
    if (t.width == width && t.rtl == rtl && t.source == source) return t;
    // The whole entry is replaced, so no group or height from the earlier state is left behind,
    // such as a quote on a message that has since been deleted.
    t = RowText{.width = width, .rtl = rtl, .source = source};
    const Qt::LayoutDirection direction = rtl ? Qt::RightToLeft : Qt::LeftToRight;
    const double content = _contentWidth(width);
    if (row.flags.first) {
        const TextStyle name = appTextStyle(_st.nameSize, {.weight = _st.nameWeight});
        const TextStyle time = appTextStyle(_st.timeSize);
        const QString nameText = senderName(message);
        const QString timeText = clockLabel(message.createdAt);
        // One unit more than measured leaves room for rounding, as the widths are narrowed to
        // float.
        t.timeWidth = float(measureText(timeText, time).width() + 1);
        // The time always gets its full width and the name gives way: with content 260, time 40
        // and a gap of 8 the name has at most 212 and is elided beyond that. In a very narrow row
        // it drops to 0, not below.
        t.nameWidth = float(std::min(measureText(nameText, name).width() + 1,
                                     std::max(0.0, content - t.timeWidth - _st.nameTimeGap)));
        t.text.append(prepareText(nameText, name, {t.nameWidth, name.lineHeight()}, {.elide = true, .direction = direction}),
                      nameGroup, row.flags.mine ? accentColour : textColour);
        // The time's box takes the name's line height and not its own, so both sit on one line
        // even though their sizes differ.
        t.text.append(prepareText(timeText, time, {t.timeWidth, name.lineHeight()}, {.direction = direction}), timeGroup,
                      mutedColour);
    }
    // _metrics tests the same condition before it reserves room for the quote, so the two must
    // change together. A reply without a preview shows no quote.
    if (!message.isDeleted() && message.replyToId && message.replyPreview) {
        const double inner = content - _st.quoteBar - 2 * _st.quotePadding;
        double h = 2 * _st.quotePadding;
        if (message.replySenderName && !message.replySenderName->isEmpty()) {
            const TextStyle s = appTextStyle(_st.quoteNameSize, {.weight = 700});
            t.text.append(prepareText(*message.replySenderName, s, {inner, s.lineHeight()},
                                      {.elide = true, .direction = direction}),
                          quoteNameGroup, accentColour);
            h += s.lineHeight();
        }
        const TextStyle preview = appTextStyle(_st.quotePreviewSize);
        // The preview takes its wrapped height up to the line limit. At a line height of 18 and a
        // limit of 2, five lines measure 90 and are cut to 36, while a single line stays at 18.
        const double shown =
            std::min(measureText(*message.replyPreview, preview, inner).height(), preview.lineHeight() * _st.quotePreviewLines);
        t.text.append(prepareText(*message.replyPreview, preview, {inner, shown},
                                  {.alignment = Qt::AlignLeading | Qt::AlignTop,
                                   .wrap = true,
                                   .maxLines = _st.quotePreviewLines,
                                   .direction = direction}),
                      quotePreviewGroup, mutedColour);
        // Includes the padding above and below, so paintRow can use it as the full height of the
        // tinted box. The gap to what follows is added in _metrics.
        t.quoteHeight = float(h + shown);
    }
    if (!message.isDeleted() && message.body && !message.body->isEmpty()) {
        t.text.append(_prepareBody(message, content, t.bodyHeight), bodyGroup);
    }
    // Counts real shapings only; a cache hit has returned long before.
    ++_shaped;
    return t;
}

// Measured on first use and then kept, as the tombstone's text is the same for each deleted
// message. A negative value means not measured yet.
double MessageRows::_tombstoneWidth() const {
    if (_tombstoneTextWidth < 0) {
        _tombstoneTextWidth = measureText(tombstoneText(), appTextStyle(_st.tombstoneSize)).width() + 1;
    }
    return _tombstoneTextWidth;
}

// One sample time of 600 seconds sets the width for all voice bubbles. Were the shown time
// measured instead, the wave would change its width as the clock runs.
double MessageRows::_voiceTimeWidth() const {
    if (_voiceClockWidth < 0) {
        const TextStyle time = appTextStyle(_st.voiceTimeSize, {.weight = _st.voiceTimeWeight});
        _voiceClockWidth = measureText(secondsClock(600), time).width() + 1;
    }
    return _voiceClockWidth;
}

// Gives the round tile with a sender's initial, painted once for each letter, pixel size and set
// of the three colours used. The reference is into the cache, which a later call may clear, so
// draw the tile before asking for another.
const QImage& MessageRows::_letterTile(const QString& letter, const QRectF& placed, const LumvanePalette& palette,
                                       double dpr) const {
    // Sized in device pixels to stay sharp on dense screens: 36 at a ratio of 1.5 makes a tile of
    // 54.
    const QSize pixels = (placed.size() * dpr).toSize();
    const QString key = QStringLiteral("%1|%2x%3|%4|%5|%6")
                            .arg(letter)
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(palette.accent.rgba())
                            .arg(palette.accent2.rgba())
                            .arg(palette.onAccent.rgba());
    auto found = _tiles.constFind(key);
    if (found != _tiles.constEnd()) return *found;
    // A palette cross-fade makes a tile a frame; they never pile up.
    if (_tiles.size() >= 64) _tiles.clear();
    QImage tile(pixels, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter below works in logical units, which is why the square uses
    // the placed size and not the pixel size.
    tile.setDevicePixelRatio(dpr);
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square(QPointF(0, 0), placed.size());
    QPainterPath circle;
    circle.addEllipse(square);
    p.setClipPath(circle);
    paintInitial(p, square, letter, palette);
    // The painter must let go of the image before the image is moved into the cache.
    p.end();
    return *_tiles.insert(key, std::move(tile));
}

// Works out the heights of a message row's parts from top to bottom: header, quote, media, body.
// Parts that the message lacks add nothing. With a group gap of 12, padding 4, a header of 22 and
// a body of 48, top is 16 and the total 16 + 22 + 48 + 4 = 90. Only for message rows, since the
// message is read without a check.
MessageRows::Metrics MessageRows::_metrics(const ChatRow& row, int width) const {
    Metrics m;
    const ChatMessage& message = *row.message;
    const double content = _contentWidth(width);
    const RowText& text = _text(row, width);
    m.top = (row.flags.first ? _st.groupGap : _st.continuedGap) + _st.innerPadding;
    if (row.flags.first) {
        const TextStyle name = appTextStyle(_st.nameSize, {.weight = _st.nameWeight});
        m.header = name.lineHeight() + _st.headerGap;
    }
    const bool hasBody = message.body && !message.body->isEmpty();
    // A deleted message keeps its header but loses quote, media and body; the tombstone's height
    // stands in the body's place.
    if (message.isDeleted()) {
        m.body = appTextStyle(_st.tombstoneSize).lineHeight() + 2 * _st.tombstonePadding;
    } else {
        if (message.replyToId && message.replyPreview) m.quote = text.quoteHeight + _st.quoteGap;
        if (message.isImage() || message.isVoice()) {
            // The gap belongs to the media only if text follows, so a picture alone does not leave
            // empty space beneath it.
            m.media = mediaSize(message, content).height() + (hasBody ? _st.mediaGap : 0);
        }
        // A message with no text, image or voice still gets one line, in which paintRow writes the
        // note about removed media.
        if (hasBody) m.body = text.bodyHeight;
        else if (!message.isImage() && !message.isVoice()) m.body = appTextStyle(_st.noteSize).lineHeight();
    }
    m.total = m.top + m.header + m.quote + m.media + m.body + _st.innerPadding;
    return m;
}

// Whole pixels, rounded up so the last fraction is not cut off: 90.25 becomes 91.
int MessageRows::rowHeight(int row, int width) const {
    const ChatRow& r = at(row);
    if (r.kind == ChatRow::Kind::olderSpinner) return int(_st.spinnerRow);
    if (r.kind == ChatRow::Kind::upload) {
        const double line = std::max(_st.uploadIcon, appTextStyle(_st.uploadTextSize).lineHeight());
        // The same sum as the card in _paintUpload, with the gap above it and the padding below it
        // added. A change to the card's parts has to be made in both places.
        return int(std::ceil(_st.uploadGap + 2 * _st.uploadPadding + line + _st.uploadBarGap + _st.uploadBar +
                             _st.innerPadding));
    }
    return int(std::ceil(_metrics(r, width).total));
}

bool MessageRows::rowInteractive(int row) const { return at(row).kind == ChatRow::Kind::message; }

// Unmirrored, like mediaRect. The top repeats the sum from _metrics, which spares shaping the text
// for it. Areas other than the two buttons give an empty rectangle.
QRectF MessageRows::areaRect(int row, int area, int width) const {
    const ChatRow& r = at(row);
    const double top = (r.flags.first ? _st.groupGap : _st.continuedGap) + _st.innerPadding;
    // The strip sits at the end edge; the more button last, the reply button before it.
    const double end = width - _st.sidePadding;
    // In a row of 400 with side padding 16 and buttons of 28 the end edge is 384: the more button
    // spans 356 to 384 and the reply button 324 to 352, with 4 between them.
    if (area == message_area::more) return {end - _st.actionSize, top, _st.actionSize, _st.actionSize};
    if (area == message_area::reply) return {end - 2 * _st.actionSize - 4, top, _st.actionSize, _st.actionSize};
    return {};
}

// Tells what lies under the pointer. The position is compared with unmirrored rectangles, so it
// must be given in the row's left-to-right coordinates. The buttons are tested before the media,
// as they are painted last and on top.
int MessageRows::rowArea(int row, QPointF pos, int width) const {
    const ChatRow& r = at(row);
    if (r.kind != ChatRow::Kind::message) return row_area::none;
    if (hasActions(r.flags) && areaRect(row, message_area::more, width).contains(pos)) return message_area::more;
    // The same condition under which paintRow draws the reply button; otherwise an unseen button
    // would take clicks.
    if (r.flags.alive && hasActions(r.flags) && areaRect(row, message_area::reply, width).contains(pos)) {
        return message_area::reply;
    }
    const QRectF media = mediaRect(row, width);
    if (media.contains(pos)) {
        if (r.message->isImage()) {
            const ChatMedia::Image* image = _media ? &_media->image(mediaAddress(*r.message)) : nullptr;
            // Only a loaded picture can be opened. While it loads, or after it has failed, its
            // frame counts as plain body.
            return image && image->state == ChatMedia::ImageState::loaded ? message_area::image : row_area::body;
        }
        const VoiceBubble* voice = _media ? _media->findVoice(r.message->id) : nullptr;
        // A failed voice message paints a note and a link in place of the player, and its whole
        // bubble acts as the link.
        if (voice && voice->failed()) return message_area::browser;
        const QRectF button(media.left() + _st.voicePadding, media.top() + _st.voicePadding, _st.voiceButton,
                            _st.voiceButton);
        if (button.contains(pos)) return message_area::play;
        const QRectF wave = waveRect(media);
        if (wave.contains(pos) && wave.width() > 0) {
            // The wave is drawn left to right on screen in either direction.
            const bool rtl = _paletteSource && _paletteSource->layoutDirection() == Qt::RightToLeft;
            // The position is mirrored in right to left but the wave is not, so the distance is
            // taken from the other end. For a wave from 100 to 300 and x = 150 this gives 50 left
            // to right and 150 right to left, a quarter and three quarters of the way.
            const double along = rtl ? wave.right() - pos.x() : pos.x() - wave.left();
            // The place to seek to is packed into the area number. If waveSteps were 100, a
            // quarter of the way would give waveBase + 25, and subtracting waveBase gives the step
            // back.
            return message_area::waveBase + int(std::lround(std::clamp(along / wave.width(), 0.0, 1.0) *
                                                            message_area::waveSteps));
        }
    }
    return row_area::body;
}

// Values from waveBase upwards are all places on the wave, so waveBase has to stay above the other
// area numbers.
bool MessageRows::areaClickable(int, int area) const {
    return area == message_area::reply || area == message_area::more || area == message_area::image ||
           area == message_area::play || area == message_area::browser || area >= message_area::waveBase;
}

QString MessageRows::areaToolTip(int row, int area) const {
    if (area == message_area::reply) return QStringLiteral("پاسخ");
    if (area == message_area::more) return QStringLiteral("بیشتر");
    // The same button plays and pauses, so its tip follows the current state. A message without a
    // VoiceBubble is not playing and gets the tip for play.
    if (area == message_area::play) {
        const VoiceBubble* voice = _media ? _media->findVoice(at(row).message->id) : nullptr;
        return voice && voice->playing() ? QStringLiteral("توقف") : QStringLiteral("پخش");
    }
    return {};
}

// Paints one of three states into the given box: the picture, a failure note or a waiting arc. The
// box comes from mediaSize, which looks at the same state, so the sizes agree.
void MessageRows::_paintImage(QPainter& p, const ChatMessage& message, const QRectF& box, const RowPaint& paint) const {
    const LumvanePalette& palette = paletteOf(_paletteSource);
    const QRectF placed = paint.place(box);
    QPainterPath frame;
    frame.addRoundedRect(placed, _st.imageRadius, _st.imageRadius);
    const ChatMedia::Image* image = _media ? &_media->image(mediaAddress(message)) : nullptr;
    if (image && image->state == ChatMedia::ImageState::loaded) {
        // A soft shadow below, the picture clipped to the frame, the outline over it.
        QPainterPath shadow;
        shadow.addRoundedRect(placed.translated(0, _st.imageShadowOffset), _st.imageRadius, _st.imageRadius);
        p.fillPath(shadow, QColor::fromRgbF(0, 0, 0, float(_st.imageShadowAlpha)));
        // The clip applies to the picture only. It is undone before the outline is drawn, which
        // would otherwise lose its outer half along the frame.
        p.save();
        p.setClipPath(frame);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(placed, image->image);
        p.restore();
        p.setPen(QPen(palette.border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(frame);
        return;
    }
    p.fillPath(frame, withAlpha(palette.text, _st.imageTintAlpha));
    if (image && image->state == ChatMedia::ImageState::failed) {
        const TextStyle s = appTextStyle(_st.imageFailedSize, {.color = palette.textMuted});
        paintText(p, placed, QStringLiteral("عکس دیگر در دسترس نیست"), s, {.alignment = Qt::AlignCenter});
        return;
    }
    // A spinner's arc in the accent colour while the picture loads.
    const double size = _st.spinnerSize;
    const QRectF arc(placed.center().x() - size / 2, placed.center().y() - size / 2, size, size);
    p.setPen(QPen(palette.accent, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree. This one starts at the top and runs 270
    // degrees clockwise, leaving the upper left quarter open.
    p.drawArc(arc, 90 * 16, -270 * 16);
}

// Paints the voice bubble, as a player or, after a failure, as a note with a link. The player also
// works without a VoiceBubble: it then shows the play icon, no progress and the message's own
// duration.
void MessageRows::_paintVoice(QPainter& p, const ChatMessage& message, const QRectF& box, const RowPaint& paint) const {
    const LumvanePalette& palette = paletteOf(_paletteSource);
    const QRectF placed = paint.place(box);
    QPainterPath frame;
    // Drawn half a unit inwards, so that an outline of width 1 fills whole pixels and does not
    // spill over the box.
    frame.addRoundedRect(placed.adjusted(0.5, 0.5, -0.5, -0.5), _st.mediaRadius, _st.mediaRadius);
    p.fillPath(frame, withAlpha(palette.accent, _st.voiceTintAlpha));
    p.setPen(QPen(withAlpha(palette.accent, _st.voiceOutlineAlpha), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(frame);

    const VoiceBubble* voice = _media ? _media->findVoice(message.id) : nullptr;
    if (voice && voice->failed()) {
        // Icon, note and link are laid one after the other, x moving on by each width plus 8. The
        // link gets what is left and is elided, down to a width of 0.
        double x = box.left() + _st.voicePadding;
        const double icon = _st.voiceFailedIcon;
        paintIcon(p, paint.place({x, box.center().y() - icon / 2, icon, icon}), QStringLiteral("mic"), palette.textMuted,
                  icon);
        x += icon + 8;
        const TextStyle note = appTextStyle(_st.voiceFailedSize, {.color = palette.textMuted});
        const QString noteText = QStringLiteral("پخش در برنامه نشد");
        const double noteWidth = measureText(noteText, note).width() + 1;
        paintText(p, paint.place({x, box.top(), noteWidth, box.height()}), noteText, note);
        x += noteWidth + 8;
        const TextStyle link = appTextStyle(_st.voiceLinkSize, {.color = palette.accent, .weight = _st.voiceLinkWeight});
        paintText(p, paint.place({x, box.top(), std::max(0.0, box.right() - _st.voicePadding - x), box.height()}),
                  QStringLiteral("باز کردن در مرورگر"), link, {.elide = true});
        return;
    }

    const bool playing = voice && voice->playing();
    const QRectF button = paint.place(
        {box.left() + _st.voicePadding, box.top() + _st.voicePadding, _st.voiceButton, _st.voiceButton});
    QPainterPath circle;
    circle.addEllipse(button);
    p.fillPath(circle, palette.accent);
    if (paint.state.overArea == message_area::play) p.fillPath(circle, withAlpha(palette.onAccent, 0.12));
    paintIcon(p, button, playing ? QStringLiteral("pause") : QStringLiteral("play_arrow"), palette.onAccent,
              _st.voiceButton * 0.55);

    // Only the wave's box is mirrored. The bars inside run from its left edge in either direction,
    // which is why rowArea has to turn the position back.
    const QRectF wave = paint.place(waveRect(box));
    const double progress = voice ? voice->progress() : 0;
    p.setBrush(Qt::NoBrush);
    for (const WaveBar& bar : waveBars(message.id, wave.width(), wave.height(), progress)) {
        p.setPen(QPen(bar.played ? palette.accent : withAlpha(palette.text, _st.waveInactiveAlpha), _st.waveBarWidth,
                      Qt::SolidLine, Qt::RoundCap));
        // Round caps reach past the ends; the line is shortened by the cap on each side.
        const double half = std::max(0.0, bar.height / 2 - _st.waveBarWidth / 2);
        const double x = wave.left() + bar.x;
        p.drawLine(QPointF(x, wave.center().y() - half), QPointF(x, wave.center().y() + half));
    }

    // A missing or negative duration shows as zero seconds.
    const QString time = voice ? voice->timeText() : secondsClock(std::max(0, message.mediaDurationSec.value_or(0)));
    const TextStyle timeStyle = appTextStyle(_st.voiceTimeSize, {.color = palette.textMuted, .weight = _st.voiceTimeWeight});
    const double timeWidth = _voiceTimeWidth();
    paintText(p, paint.place({box.right() - _st.voicePadding - timeWidth, box.top(), timeWidth, box.height()}), time,
              timeStyle, {.alignment = Qt::AlignCenter});
}

// Paints the card of a running upload: icon, text, percentage and a bar below. The parts are
// placed from the card's unmirrored rectangle, and its line height is found as in rowHeight.
void MessageRows::_paintUpload(QPainter& p, const ChatRow& row, const RowPaint& paint) const {
    const LumvanePalette& palette = paletteOf(_paletteSource);
    const double content = _contentWidth(int(paint.width()));
    const double width = std::min(content, _st.uploadWidth);
    const double line = std::max(_st.uploadIcon, appTextStyle(_st.uploadTextSize).lineHeight());
    const QRectF card(_st.sidePadding + _st.avatarColumn, _st.uploadGap, width,
                      2 * _st.uploadPadding + line + _st.uploadBarGap + _st.uploadBar);
    const QRectF placed = paint.place(card);
    QPainterPath frame;
    frame.addRoundedRect(placed.adjusted(0.5, 0.5, -0.5, -0.5), _st.mediaRadius, _st.mediaRadius);
    p.fillPath(frame, withAlpha(palette.accent, _st.uploadTintAlpha));
    p.setPen(QPen(withAlpha(palette.accent, _st.uploadOutlineAlpha), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(frame);

    const double inner = card.left() + _st.uploadPadding;
    const double innerWidth = width - 2 * _st.uploadPadding;
    const double y = card.top() + _st.uploadPadding;
    const bool voice = row.voiceUpload;
    paintIcon(p, paint.place({inner, y + (line - _st.uploadIcon) / 2, _st.uploadIcon, _st.uploadIcon}),
              voice ? QStringLiteral("mic") : QStringLiteral("image"), palette.accent, _st.uploadIcon);
    const TextStyle percentStyle =
        appTextStyle(_st.uploadPercentSize, {.color = palette.accent, .weight = _st.uploadPercentWeight});
    const QString percent = uploadPercent(row.uploadProgress);
    const double percentWidth = measureText(percent, percentStyle).width() + 1;
    const double textX = inner + _st.uploadIcon + 8;
    const TextStyle textStyle = appTextStyle(_st.uploadTextSize, {.color = palette.text, .weight = _st.uploadTextWeight});
    // The percentage is measured first and keeps its full width; the text is elided in the space
    // between it and the icon.
    paintText(p, paint.place({textX, y, std::max(0.0, inner + innerWidth - percentWidth - 8 - textX), line}),
              uploadText(voice ? QStringLiteral("VOICE") : QStringLiteral("IMAGE")), textStyle, {.elide = true});
    paintText(p, paint.place({inner + innerWidth - percentWidth, y, percentWidth, line}), percent, percentStyle);

    const QRectF track(inner, y + line + _st.uploadBarGap, innerWidth, _st.uploadBar);
    QPainterPath trackPath;
    trackPath.addRoundedRect(paint.place(track), _st.uploadBar / 2, _st.uploadBar / 2);
    p.fillPath(trackPath, palette.border);
    QRectF fill = track;
    // A progress of 0 is taken as no report yet and shows the running bar, not an empty track.
    if (row.uploadProgress > 0) {
        fill.setWidth(track.width() * std::clamp(row.uploadProgress, 0.0, 1.0));
    } else {
        // Waiting for the first report: a short bar that runs along the track.
        const double part = track.width() * _st.uploadWaitingPart;
        const double span = track.width() + part;
        // The bar comes in from before the track and leaves past its end. On a track of 200 with a
        // part of 50 the span is 250: phase 0 starts at -50, 0.5 at 75, and close to 1 it nears
        // 200. Only the fraction of the phase counts, so it may keep growing. The part outside the
        // track is cut off below.
        const double start = track.left() - part + span * (row.phase - std::floor(row.phase));
        fill = QRectF(start, track.top(), part, track.height()).intersected(track);
    }
    // At phase 0 the running bar lies wholly outside the track, and there is nothing to fill.
    if (fill.width() > 0) {
        QPainterPath bar;
        bar.addRoundedRect(paint.place(fill), _st.uploadBar / 2, _st.uploadBar / 2);
        p.fillPath(bar, palette.accent);
    }
}

// Paints one row. For a message, y moves down through the parts in the order in which _metrics
// stacked them, each step adding that part's height. Most text is not drawn on the way: its
// origins are collected and the prepared groups are drawn together, with the action strip last,
// over everything else.
void MessageRows::paintRow(QPainter& p, int row, const RowPaint& paint) const {
    const LumvanePalette& palette = paletteOf(_paletteSource);
    const ChatRow& r = at(row);
    const double width = paint.width();
    if (r.kind == ChatRow::Kind::olderSpinner) return;  // the panel lays its spinner over this row
    if (r.kind == ChatRow::Kind::upload) {
        p.setRenderHint(QPainter::Antialiasing);
        _paintUpload(p, r, paint);
        return;
    }
    const ChatMessage& message = *r.message;
    const Metrics m = _metrics(r, int(width));
    // _metrics has just shaped this message at the same width, so this is a cache hit. A group the
    // message lacks keeps its origin at zero, which does no harm as there is no text for it.
    const RowText& text = _text(r, int(width));
    // Where each of the row's prepared texts starts; they are drawn together at the end.
    std::array<QPointF, groupCount> origins{};
    p.setRenderHint(QPainter::Antialiasing);

    if (paint.state.over || paint.state.menuOpen) {
        const double gap = r.flags.first ? _st.groupGap : _st.continuedGap;
        QPainterPath path;
        // Starts below the gap, so the highlight does not touch the row above, and reaches half
        // the side padding out on both sides.
        path.addRoundedRect(QRectF(_st.sidePadding / 2, gap, width - _st.sidePadding, paint.rect.height() - gap),
                            _st.highlightRadius, _st.highlightRadius);
        p.fillPath(path, withAlpha(palette.text, _st.highlightAlpha));
    }

    const double contentX = _st.sidePadding + _st.avatarColumn;
    const double content = _contentWidth(int(width));
    double y = m.top;

    if (r.flags.first) {
        const QString name = senderName(message);
        const QRectF avatar(_st.sidePadding, y, _st.avatarSize, _st.avatarSize);
        // The letter tile, round as the avatar shows it.
        const QRectF placed = paint.place(avatar);
        // Without _media the address stays empty, and that also guards the use of _media a few
        // lines on.
        const QString avatarUrl = _media ? avatarAddress(message) : QString();
        const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        const ChatMedia::Image* picture =
            avatarUrl.isEmpty() ? nullptr : &_media->avatar(avatarUrl, int(std::ceil(_st.avatarSize * std::max(1.0, dpr))));
        if (picture && picture->state == ChatMedia::ImageState::loaded) {
            QPainterPath circle;
            circle.addEllipse(placed);
            p.save();
            p.setClipPath(circle);
            // Covering the circle, the overflow cut at its sides.
            const QSizeF size = QSizeF(picture->image.size()).scaled(placed.size(), Qt::KeepAspectRatioByExpanding);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // A picture of 200 by 100 for a circle of 36 is scaled to 72 by 36 and centred, so 18
            // are cut off on the left and on the right.
            p.drawImage(QRectF(placed.center() - QPointF(size.width() / 2, size.height() / 2), size), picture->image);
            p.restore();
        } else {
            // The letter tile, round as the avatar shows it, painted once per sender and colours.
            p.drawImage(placed.topLeft(),
                        _letterTile(message.sender ? avatarLetter(name) : QStringLiteral("؟"), placed, palette, dpr));
        }
        const double line = appTextStyle(_st.nameSize, {.weight = _st.nameWeight}).lineHeight();
        // These boxes must match the ones the name and time were prepared for in _text, since only
        // the corner is passed on and the size is taken as known.
        origins[nameGroup] = paint.place({contentX, y, text.nameWidth, line}).topLeft();
        origins[timeGroup] = paint.place({contentX + text.nameWidth + _st.nameTimeGap, y, text.timeWidth, line}).topLeft();
        y += m.header;
    }

    if (message.isDeleted()) {
        const TextStyle style = appTextStyle(_st.tombstoneSize, {.color = palette.textMuted});
        const double textWidth = _tombstoneWidth();
        // The box hugs its icon and text and is not stretched over the column, but never grows
        // wider than the column.
        const double boxWidth = std::min(content, textWidth + _st.tombstoneIcon + 8 + 2 * _st.tombstonePadding);
        const QRectF box = paint.place({contentX, y, boxWidth, m.body});
        p.setPen(QPen(palette.border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), _st.tombstoneRadius, _st.tombstoneRadius);
        const QRectF icon(contentX + _st.tombstonePadding, y + (m.body - _st.tombstoneIcon) / 2, _st.tombstoneIcon,
                          _st.tombstoneIcon);
        paintIcon(p, paint.place(icon), QStringLiteral("delete"), palette.textMuted, _st.tombstoneIcon);
        paintText(p, paint.place({icon.right() + 8, y, textWidth, m.body}), tombstoneText(), style);
    } else {
        if (m.quote > 0) {
            // m.quote includes the gap below the quote, which must stay untinted.
            const double h = m.quote - _st.quoteGap;
            QPainterPath tint;
            tint.addRoundedRect(paint.place({contentX, y, content, h}), _st.quoteRadius, _st.quoteRadius);
            p.fillPath(tint, withAlpha(palette.accent, _st.quoteTintAlpha));
            p.fillRect(paint.place({contentX, y, _st.quoteBar, h}), withAlpha(palette.accent, _st.quoteBarAlpha));
            const double ix = contentX + _st.quoteBar + _st.quotePadding;
            const double iw = content - _st.quoteBar - 2 * _st.quotePadding;
            double iy = y + _st.quotePadding;
            // The same test as in _text: only with a name does the preview start one line lower.
            if (message.replySenderName && !message.replySenderName->isEmpty()) {
                const double nameLine = appTextStyle(_st.quoteNameSize, {.weight = 700}).lineHeight();
                origins[quoteNameGroup] = paint.place({ix, iy, iw, nameLine}).topLeft();
                iy += nameLine;
            }
            origins[quotePreviewGroup] = paint.place({ix, iy, iw, y + h - _st.quotePadding - iy}).topLeft();
            y += m.quote;
        }
        if (m.media > 0) {
            const QSizeF size = mediaSize(message, content);
            const QRectF box(contentX, y, size.width(), size.height());
            if (message.isImage()) _paintImage(p, message, box, paint);
            else _paintVoice(p, message, box, paint);
            y += m.media;
        }
        if (message.body && !message.body->isEmpty()) {
            // The body is laid out left to right in its own box; the box itself is placed by the mirror.
            origins[bodyGroup] = paint.place({contentX, y, content, double(text.bodyHeight)}).topLeft();
        } else if (!message.isImage() && !message.isVoice()) {
            const TextStyle s = appTextStyle(_st.noteSize, {.color = palette.textMuted});
            paintText(p, paint.place({contentX, y, content, m.body}), removedMediaText(), s);
        }
    }

    // The prepared texts refer to these colours by position, so the order must match textColour,
    // mutedColour and accentColour.
    const std::array<QColor, 3> colours{palette.text, palette.textMuted, palette.accent};
    // An empty range does not count as selected, so a mere click keeps the quicker path with the
    // kept glyphs.
    const bool selected = message.id == _selection.key && _selection.from < _selection.to && message.body &&
                          !message.isDeleted();
    if (selected) {
        // The one row with a selection shapes its body again, for Qt to mark the selected part
        // right to left and in mixed text; every other body paints its kept glyphs.
        text.text.draw(p, std::span(origins.data(), bodyGroup), colours);
        // The draw above gets only the origins of the groups before bodyGroup, so the body is not
        // painted twice. This relies on bodyGroup being the last group.
        QTextLayout layout;
        _layoutBody(message, content, layout);
        QTextLayout::FormatRange mark;
        mark.start = _selection.from;
        // The body may have become shorter since the selection was made. Capping the end also
        // keeps the edited mark unmarked: 4 to 20 in a body of 12 marks 8 characters.
        mark.length = std::min(_selection.to, int(message.body->size())) - _selection.from;
        mark.format.setBackground(withAlpha(palette.accent, _st.selectionAlpha));
        mark.format.setForeground(palette.text);
        QVector<QTextLayout::FormatRange> ranges{mark};
        if (message.isEdited()) {
            // A plain layout knows nothing of the colour spans in the prepared text, so the mark's
            // muted colour has to be given again here.
            QTextLayout::FormatRange muted;
            muted.start = int(message.body->size());
            muted.length = int(editedMark().size());
            muted.format.setForeground(palette.textMuted);
            ranges.push_back(muted);
        }
        p.setPen(palette.text);
        layout.draw(&p, origins[bodyGroup], ranges);
    } else {
        text.text.draw(p, origins, colours);
    }

    // Asked on each paint and not only under the pointer, so that the strip can fade out. It is
    // drawn for as long as some opacity is left, even after the pointer has gone.
    const double strip = _fadeStrip(message.id, (paint.state.over || paint.state.menuOpen) && hasActions(r.flags));
    if (strip > 0) {
        p.save();
        p.setOpacity(strip);
        // Takes its place from areaRect, as rowArea does, so the painted button and the one that
        // reacts are the same.
        const auto button = [&](int area, const QString& icon, double size) {
            const QRectF rect = paint.place(areaRect(row, area, int(width)));
            if (paint.state.overArea == area) {
                QPainterPath path;
                path.addEllipse(rect);
                p.fillPath(path, withAlpha(palette.text, 0.08));
            }
            const QRectF square(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
            paintIcon(p, square, icon, palette.textMuted, size);
        };
        if (r.flags.alive) button(message_area::reply, QStringLiteral("reply"), _st.replyIcon);
        button(message_area::more, QStringLiteral("more_vert"), _st.moreIcon);
        p.restore();
    }
}

}  // namespace vell
