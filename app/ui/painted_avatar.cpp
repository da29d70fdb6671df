/*
 * Paints round avatars with a ring, glow and presence dot, and supplies their pictures.
 * drawAvatar() is the cached way in: it builds a key from what shapes the pixels and has
 * paintAvatar() fill a missing entry, or calls it directly while the ring is part-way.
 * AvatarPictures keeps one map entry per resolved address: the first request stores a null image
 * and starts a coroutine, which on success replaces it and emits loaded().
 */
#include "ui/painted_avatar.h"

#include "ui/mirror.h"
#include "ui/network_image.h"
#include "ui/pixel_cache.h"
#include "ui/shadows.h"
#include "core/api.h"
#include "core/palette.h"
#include "base/tasks.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace vell {

void paintAvatar(QPainter& p, const QRectF& frame, const PaintedAvatar& avatar, const LumvanePalette& palette,
                 Qt::LayoutDirection direction, const AvatarStyle& st) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double ring = std::clamp(avatar.ring, 0.0, 1.0);
    if (ring > 0) {
        const QColor glow = scaleAlpha(palette.*st.ring, st.glowAlpha * ring);
        paintBoxShadow(p, frame, frame.width() / 2, BoxShadow{glow, {}, st.glowBlur, st.glowSpread});
    }
    const double inset = st.ringWidth + st.ringGap;
    // Inset by the ring's room even when no ring shows, so the picture keeps its size as the ring
    // comes and goes.
    const QRectF circle = frame.adjusted(inset, inset, -inset, -inset);
    QPainterPath clip;
    clip.addEllipse(circle);
    // A nested save, so the circular clip is gone again before the ring and the dot, which lie
    // outside the circle.
    p.save();
    p.setClipPath(clip);
    if (avatar.picture && !avatar.picture->isNull()) {
        // Covers the circle: the picture's middle, cut to a square.
        const QSize size = avatar.picture->size();
        const int side = std::min(size.width(), size.height());
        // A 300 by 200 picture gives a side of 200 taken from x 50, y 0.
        p.drawImage(circle, *avatar.picture, QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side));
    } else {
        const double tile = frame.width() - st.frameExtra;
        paintInitial(p, QRectF(circle.center().x() - tile / 2, circle.center().y() - tile / 2, tile, tile),
                     avatar.letter, palette, st);
    }
    p.restore();
    if (ring > 0) {
        // A pen is centred on its path, so half its width of inset keeps the stroke inside the
        // frame.
        const double half = st.ringWidth / 2;
        p.setPen(QPen(scaleAlpha(palette.*st.ring, ring), st.ringWidth));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(frame.adjusted(half, half, -half, -half));
    }
    if (avatar.online) {
        const double d = st.dotScale * (frame.width() - st.frameExtra);
        // Laid out as if the frame began at the origin, because mirroring needs only the width;
        // the frame is square, so its width serves for the height too.
        const QRectF ltr(frame.width() - d, frame.width() - d, d, d);
        // Mirrored inside the frame, then placed where the frame is.
        const QRectF dot = mirrored(ltr, frame.width(), direction).translated(frame.topLeft());
        p.setPen(Qt::NoPen);
        p.setBrush(*avatar.online ? palette.*st.online : scaleAlpha(palette.*st.offline, st.offlineAlpha));
        p.drawEllipse(dot);
        const double half = st.dotEdge / 2;
        p.setPen(QPen(palette.*st.dotEdgeColor, st.dotEdge));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(dot.adjusted(half, half, -half, -half));
    }
    p.restore();
}

void drawAvatar(QPainter& p, const QRectF& frame, const QRectF& box, const PaintedAvatar& avatar,
                const LumvanePalette& palette, Qt::LayoutDirection direction, const AvatarStyle& st) {
    if (avatar.ring > 0 && avatar.ring < 1) {
        paintAvatar(p, frame, avatar, palette, direction, st);
        return;
    }
    // A repaint beside it (a scroll bar's strip, a count) leaves it as it is.
    if (p.hasClipping() && !p.clipBoundingRect().intersects(box)) return;
    // Whatever changes the pixels must be in this key, or an outdated picture is drawn. The
    // position enters only as the frame's offset within the box, so scrolling a row keeps its key.
    QByteArray key("avatar;");
    key += avatar.letter.toUtf8();
    key += ';';
    key += QByteArray::number(avatar.picture ? avatar.picture->cacheKey() : 0);
    key += avatar.online ? (*avatar.online ? ";on" : ";off") : ";none";
    key += direction == Qt::RightToLeft ? ";rtl" : ";ltr";
    key << palette.*st.ring << palette.accent << palette.accent2 << palette.*st.letter << palette.*st.online
        << palette.*st.offline << palette.*st.dotEdgeColor << avatar.ring << frame.width() << frame.x() - box.x()
        << frame.y() - box.y() << st.frameExtra << st.ringWidth << st.ringGap << st.glowAlpha << st.glowBlur
        << st.glowSpread << st.letterScale << st.letterWeight << st.dotScale << st.dotEdge << st.offlineAlpha;
    drawCached(p, box.topLeft(), box.size(), key, [&](QPainter& q) {
        q.translate(-box.topLeft());
        paintAvatar(q, frame, avatar, palette, direction, st);
    });
}

AvatarPictures::AvatarPictures(const ApiClient& api, double size, QObject* parent, const AvatarStyle& style)
    : QObject(parent), _api(api) {
    const int side = int(std::lround(style.decodeScale * size));
    _decode = QSize(side, side);
}

const QImage* AvatarPictures::picture(const std::optional<QString>& url) const {
    const std::optional<QString> resolved = _api.resolveMediaUrl(url);
    if (!resolved || !NetworkImages::isAllowed(QUrl(*resolved))) return nullptr;
    const auto it = _pictures.constFind(*resolved);
    // A null entry means loading or failed; both answer none without starting another load.
    if (it != _pictures.constEnd()) return it->isNull() ? nullptr : &*it;
    // Stored before the load starts, so repaints meanwhile do not start it again. An insertion can
    // move the hash's values, so a pointer returned earlier must not be kept across calls.
    _pictures.insert(*resolved, QImage());
    QPointer<AvatarPictures> self(const_cast<AvatarPictures*>(this));
    // State goes in as parameters, which the coroutine frame copies; captures would die with the
    // temporary lambda at the first suspension.
    spawn([](QPointer<AvatarPictures> self, QString address, QSize fit) -> QCoro::Task<void> {
        const std::optional<QImage> image =
            co_await NetworkImages::shared().load(QUrl(address), fit, NetworkImages::Fit::cover);
        // The owner may have been destroyed during the wait, so it is checked before use.
        if (!self || !image) co_return;
        self->_pictures.insert(address, *image);
        Q_EMIT self->loaded(address);
    }(self, *resolved, _decode), "avatar pictures: load");
    return nullptr;
}

}  // namespace vell
