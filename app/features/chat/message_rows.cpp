#include "features/chat/message_rows.h"

#include "core/palette.h"
#include "core/text.h"
#include "ui/avatar.h"
#include "ui/icons.h"
#include "ui/palette_scope.h"
#include "ui/text_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

#include <cmath>

namespace vell {

std::vector<ChatRow> MessageRows::build(const std::vector<ChatMessage>& messages, const ChatViewer& viewer,
                                        bool loadingMore) {
    std::vector<ChatRow> rows;
    rows.reserve(messages.size() + 1);
    if (loadingMore) rows.push_back({ChatRow::Kind::olderSpinner, {}, {}});
    for (std::size_t i = 0; i < messages.size(); ++i) {
        rows.push_back({ChatRow::Kind::message, messages[i], messageFlags(messages, i, viewer)});
    }
    return rows;
}

QString MessageRows::keyOf(const ChatRow& row) const {
    return row.kind == ChatRow::Kind::olderSpinner ? olderSpinnerKey : row.message.id;
}

double MessageRows::_contentWidth(int width) const {
    return std::max(40.0, width - 2 * _st.sidePadding - _st.avatarColumn - _st.actionsColumn);
}

const MessageRows::Body& MessageRows::_body(const ChatRow& row, double width) const {
    Body& body = _bodies[row.message.id];
    const QString text = row.message.body.value_or(QString());
    const bool edited = row.message.isEdited();
    const int w = int(std::floor(width));
    if (body.layout && body.width == w && body.text == text && body.edited == edited) return body;
    body.width = w;
    body.text = text;
    body.edited = edited;
    const QString shown = edited ? text + editedMark() : text;
    auto layout = std::make_shared<QTextLayout>(shown, appTextStyle(_st.bodySize).font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The message takes its direction from its own text: Persian right to left and aligned to
    // the right, an English message left to right, in either interface direction.
    const bool rtl = shown.isRightToLeft();
    option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);  // each line is placed below
    layout->setTextOption(option);
    if (edited) {
        QTextLayout::FormatRange mark;
        mark.start = int(text.size());
        mark.length = int(editedMark().size());
        mark.format.setFont(appTextStyle(_st.editedSize).font());
        layout->setFormats({mark});
    }
    const double lineHeight = _st.bodySize * _st.bodyHeight;
    layout->beginLayout();
    double y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        // Lines sit at a fixed pitch, the ascent centred in it.
        const double x = rtl ? width - line.naturalTextWidth() : 0;
        line.setPosition(QPointF(x, y + (lineHeight - line.height()) / 2));
        y += lineHeight;
    }
    layout->endLayout();
    body.layout = std::move(layout);
    body.height = y;
    ++_shaped;
    return body;
}

double MessageRows::_quoteHeight(const ChatMessage& message, double width) const {
    const double inner = width - _st.quoteBar - 2 * _st.quotePadding;
    double h = 2 * _st.quotePadding;
    if (message.replySenderName && !message.replySenderName->isEmpty()) {
        h += appTextStyle(_st.quoteNameSize).lineHeight();
    }
    const TextStyle preview = appTextStyle(_st.quotePreviewSize);
    const double full = measureText(*message.replyPreview, preview, inner).height();
    h += std::min(full, preview.lineHeight() * _st.quotePreviewLines);
    return h;
}

MessageRows::Metrics MessageRows::_metrics(const ChatRow& row, int width) const {
    Metrics m;
    const ChatMessage& message = row.message;
    const double content = _contentWidth(width);
    m.top = (row.flags.first ? _st.groupGap : _st.continuedGap) + _st.innerPadding;
    if (row.flags.first) {
        const TextStyle name = appTextStyle(_st.nameSize, {.weight = _st.nameWeight});
        m.header = name.lineHeight() + _st.headerGap;
    }
    const bool hasBody = message.body && !message.body->isEmpty();
    if (message.isDeleted()) {
        m.body = appTextStyle(_st.tombstoneSize).lineHeight() + 2 * _st.tombstonePadding;
    } else {
        if (message.replyToId && message.replyPreview) m.quote = _quoteHeight(message, content) + _st.quoteGap;
        if (message.isImage()) m.media = _st.imageHeight + (hasBody ? _st.mediaGap : 0);
        else if (message.isVoice()) m.media = _st.voiceHeight + (hasBody ? _st.mediaGap : 0);
        if (hasBody) m.body = _body(row, content).height;
        else if (!message.isImage() && !message.isVoice()) m.body = appTextStyle(_st.noteSize).lineHeight();
    }
    m.total = m.top + m.header + m.quote + m.media + m.body + _st.innerPadding;
    return m;
}

int MessageRows::rowHeight(int row, int width) const {
    const ChatRow& r = at(row);
    if (r.kind == ChatRow::Kind::olderSpinner) return int(_st.spinnerRow);
    return int(std::ceil(_metrics(r, width).total));
}

bool MessageRows::rowInteractive(int row) const { return at(row).kind == ChatRow::Kind::message; }

QRectF MessageRows::areaRect(int row, int area, int width) const {
    const ChatRow& r = at(row);
    const double top = (r.flags.first ? _st.groupGap : _st.continuedGap) + _st.innerPadding;
    // The strip sits at the end edge; the more button last, the reply button before it.
    const double end = width - _st.sidePadding;
    if (area == message_area::more) return {end - _st.actionSize, top, _st.actionSize, _st.actionSize};
    if (area == message_area::reply) return {end - 2 * _st.actionSize - 4, top, _st.actionSize, _st.actionSize};
    return {};
}

int MessageRows::rowArea(int row, QPointF pos, int width) const {
    const ChatRow& r = at(row);
    if (r.kind != ChatRow::Kind::message) return row_area::none;
    if (hasActions(r.flags) && areaRect(row, message_area::more, width).contains(pos)) return message_area::more;
    if (r.flags.alive && hasActions(r.flags) && areaRect(row, message_area::reply, width).contains(pos)) {
        return message_area::reply;
    }
    return row_area::body;
}

bool MessageRows::areaClickable(int, int area) const {
    return area == message_area::reply || area == message_area::more;
}

QString MessageRows::areaToolTip(int, int area) const {
    if (area == message_area::reply) return QStringLiteral("پاسخ");
    if (area == message_area::more) return QStringLiteral("بیشتر");
    return {};
}

void MessageRows::paintRow(QPainter& p, int row, const RowPaint& paint) const {
    const LumvanePalette& palette = paletteOf(_paletteSource);
    const ChatRow& r = at(row);
    const double width = paint.width();
    if (r.kind == ChatRow::Kind::olderSpinner) return;  // the panel lays its spinner over this row
    const ChatMessage& message = r.message;
    const Metrics m = _metrics(r, int(width));
    p.setRenderHint(QPainter::Antialiasing);

    if (paint.state.over || paint.state.menuOpen) {
        const double gap = r.flags.first ? _st.groupGap : _st.continuedGap;
        QPainterPath path;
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
        QPainterPath circle;
        circle.addEllipse(placed);
        p.save();
        p.setClipPath(circle);
        paintInitial(p, placed, message.sender ? avatarLetter(name) : QStringLiteral("؟"), palette);
        p.restore();
        const TextStyle nameStyle = appTextStyle(_st.nameSize, {.color = r.flags.mine ? palette.accent : palette.text,
                                                                .weight = _st.nameWeight});
        const TextStyle timeStyle = appTextStyle(_st.timeSize, {.color = palette.textMuted});
        const QString time = clockLabel(message.createdAt);
        const double timeWidth = measureText(time, timeStyle).width() + 1;
        const double nameWidth = std::min(measureText(name, nameStyle).width() + 1,
                                          std::max(0.0, content - timeWidth - _st.nameTimeGap));
        paintText(p, paint.place({contentX, y, nameWidth, nameStyle.lineHeight()}), name, nameStyle,
                  {.elide = true});
        paintText(p, paint.place({contentX + nameWidth + _st.nameTimeGap, y, timeWidth, nameStyle.lineHeight()}), time,
                  timeStyle);
        y += m.header;
    }

    if (message.isDeleted()) {
        const TextStyle style = appTextStyle(_st.tombstoneSize, {.color = palette.textMuted});
        const double textWidth = measureText(tombstoneText(), style).width() + 1;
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
            const double h = m.quote - _st.quoteGap;
            QPainterPath tint;
            tint.addRoundedRect(paint.place({contentX, y, content, h}), _st.quoteRadius, _st.quoteRadius);
            p.fillPath(tint, withAlpha(palette.accent, _st.quoteTintAlpha));
            p.fillRect(paint.place({contentX, y, _st.quoteBar, h}), withAlpha(palette.accent, _st.quoteBarAlpha));
            const double ix = contentX + _st.quoteBar + _st.quotePadding;
            const double iw = content - _st.quoteBar - 2 * _st.quotePadding;
            double iy = y + _st.quotePadding;
            if (message.replySenderName && !message.replySenderName->isEmpty()) {
                const TextStyle s = appTextStyle(_st.quoteNameSize, {.color = palette.accent, .weight = 700});
                paintText(p, paint.place({ix, iy, iw, s.lineHeight()}), *message.replySenderName, s, {.elide = true});
                iy += s.lineHeight();
            }
            const TextStyle s = appTextStyle(_st.quotePreviewSize, {.color = palette.textMuted});
            paintText(p, paint.place({ix, iy, iw, y + h - _st.quotePadding - iy}), *message.replyPreview, s,
                      {.alignment = Qt::AlignLeading | Qt::AlignTop, .wrap = true, .maxLines = _st.quotePreviewLines});
            y += m.quote;
        }
        if (m.media > 0) {
            // Stands in for the image and voice bubbles: a tinted card with the kind's icon.
            const double h = message.isImage() ? _st.imageHeight : _st.voiceHeight;
            const QRectF card = paint.place({contentX, y, std::min(content, _st.mediaWidth), h});
            QPainterPath path;
            path.addRoundedRect(card, _st.mediaRadius, _st.mediaRadius);
            p.fillPath(path, withAlpha(palette.text, 0.06));
            const double icon = 22;
            paintIcon(p, QRectF(card.center().x() - icon / 2, card.center().y() - icon / 2, icon, icon),
                      message.isImage() ? QStringLiteral("image") : QStringLiteral("play_arrow"), palette.textMuted, icon);
            y += m.media;
        }
        if (message.body && !message.body->isEmpty()) {
            const Body& body = _body(r, content);
            const QRectF area = paint.place({contentX, y, content, body.height});
            QVector<QTextLayout::FormatRange> colours;
            if (body.edited) {
                QTextLayout::FormatRange mark;
                mark.start = int(body.text.size());
                mark.length = int(editedMark().size());
                mark.format.setForeground(palette.textMuted);
                colours.push_back(mark);
            }
            p.setPen(palette.text);
            // The layout is left to right in its own box; the box itself is placed by the mirror.
            body.layout->draw(&p, area.topLeft(), colours);
        } else if (!message.isImage() && !message.isVoice()) {
            const TextStyle s = appTextStyle(_st.noteSize, {.color = palette.textMuted});
            paintText(p, paint.place({contentX, y, content, m.body}), removedMediaText(), s);
        }
    }

    if ((paint.state.over || paint.state.menuOpen) && hasActions(r.flags)) {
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
    }
}

}  // namespace vell
