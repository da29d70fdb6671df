/*
 * Draws a round avatar in layers. A child ImageView shows the picture or, through its fallback,
 * the letter tile; the widget itself strokes the ring in paintEvent, its OutsetEffect paints the
 * glow, and a Dot child on top paints the presence mark. The layers read the shared style and
 * options when they paint, so a setter changes the stored option and asks for a repaint. Ring and
 * glow both follow one tween, whose steps repaint the view and decide again whether the glow is
 * still needed.
 */
#include "ui/avatar.h"

#include "ui/image_view.h"
#include "ui/mirror.h"
#include "ui/outset_effect.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/pixel_cache.h"
#include "ui/shadows.h"
#include "ui/text_style.h"

#include "core/api.h"

#include <QEvent>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <cmath>

namespace vell {

namespace {
const QString noName = QStringLiteral("؟");
}

QString avatarLetter(const QString& name) {
    if (name.isEmpty()) return noName;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    // The finder gives -1 when it has no further boundary, and then one code unit is taken. An "e"
    // followed by a combining accent gives 2, so both units stay together.
    const qsizetype end = finder.toNextBoundary();
    return name.left(end > 0 ? end : 1);
}

void paintInitial(QPainter& painter, const QRectF& square, const QString& letter, const LumvanePalette& palette,
                  const AvatarStyle& style) {
    painter.fillRect(square, accentGradient(palette, square));
    // With the default style a 32 px square gets a letter of 0.42 * 32 = 13.44 px.
    const TextStyle text = appTextStyle(style.letterScale * square.height(),
                                        {.color = palette.*style.letter, .height = 1.0, .weight = style.letterWeight});
    paintText(painter, square, letter, text, {.alignment = Qt::AlignCenter});
}

// The presence dot, above the picture; the whole view's size so it can sit on fractions.
class VellAvatar::Dot : public QWidget {
public:
    explicit Dot(VellAvatar* avatar) : QWidget(avatar), _avatar(avatar) {
        // The dot's widget covers the whole view, so without this it would take the mouse events
        // meant for the avatar.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const std::optional<QRectF> dot = _avatar->dotRect();
        if (!dot) return;
        const AvatarStyle& st = _avatar->_st;
        const LumvanePalette& palette = paletteOf(this);
        QPainter painter(this);
        // dotRect() has a value only while online() does, so the dereference relies on the early
        // return above.
        const QColor fill = *_avatar->online() ? palette.*st.online : scaleAlpha(palette.*st.offline, st.offlineAlpha);
        const QColor edge = palette.*st.dotEdgeColor;
        // Kept: painted again on every frame of a moving backdrop.
        QByteArray key("avatarDot;");
        // Fill and edge colours already carry the presence state and the palette; whatever else
        // the drawing comes to depend on must join the key.
        key << fill << edge << st.dotEdge;
        drawCached(painter, dot->topLeft(), dot->size(), key, [&](QPainter& q) {
            const QRectF at(QPointF(0, 0), dot->size());
            q.setRenderHint(QPainter::Antialiasing);
            // The fill over what lies beneath (a muted dot lets the picture through), the edge on top.
            q.setPen(Qt::NoPen);
            q.setBrush(fill);
            q.drawEllipse(at);
            // A pen is centred on its path: moving the path in by half the edge keeps the whole
            // stroke inside the dot's bounds.
            const double half = st.dotEdge / 2;
            q.setPen(QPen(edge, st.dotEdge));
            q.setBrush(Qt::NoBrush);
            q.drawEllipse(at.adjusted(half, half, -half, -half));
        });
    }

private:
    VellAvatar* _avatar;
};

// The style is kept by reference and must outlive the view. The letter and the address are read
// from _options, not from the moved-from parameter, which relies on _options being declared before
// them.
VellAvatar::VellAvatar(AvatarOptions options, const ApiClient& api, QWidget* parent, const AvatarStyle& style)
    : QWidget(parent),
      _st(style),
      _options(std::move(options)),
      _letter(avatarLetter(_options.name)),
      _url(api.resolveMediaUrl(_options.url)),
      _pictureStyle(derive(st::imageView,
                           [&](ImageViewStyle& s) {
                               s.circle = true;
                               // Must equal the inset in pictureRect(). By default it is 2.5 + 3 =
                               // 5.5, so size 32 gives a 40 px view and a 29 px circle.
                               s.inset = style.ringWidth + style.ringGap;
                           })),
      _ringShown(style.ringDuration, curves::easeInOut(), _options.ring ? 1.0 : 0.0, this, [this] {
          update();
          // Asked again at each step, since the condition for the glow ends only when a fade-out
          // reaches 0.
          _place();
          OutsetEffect::of(this)->update();
      }) {
    // Rounded up so a fractional size still fits: 30.5 + 8 = 38.5 becomes 39.
    const int side = int(std::ceil(_options.size + _st.frameExtra));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);

    _picture = new ImageView(_pictureStyle, this);
    _picture->setGeometry(rect());
    _picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    _picture->setDecodeWidth(int(std::lround(_st.decodeScale * _options.size)));
    _picture->setFallback([this](QPainter& painter, const QRectF& circle) {
        // The tile is `size` square; the picture's circle clips it.
        const QRectF square(circle.center().x() - _options.size / 2, circle.center().y() - _options.size / 2,
                            _options.size, _options.size);
        paintInitial(painter, square, _letter, paletteOf(this), _st);
    });
    // Everything the letter tile depends on but the palette.
    QByteArray tile("avatarTile;");
    // The style enters by its address, not its values, so its fields must not change in place
    // while a tile is kept under this key.
    tile += _letter.toUtf8() + ';' + QByteArray::number(quintptr(&_st)) + ';' + QByteArray::number(_options.size);
    _picture->setFallbackKey(tile);
    _picture->setUrl(_url.value_or(QString()));

    _dot = new Dot(this);
    _dot->setGeometry(rect());
    _dot->raise();

    OutsetEffect* effect = OutsetEffect::of(this);
    // Room for the glow outside the view, by default 16 + 1 + 4 = 21 px on each side.
    const double reach = _st.glowBlur + _st.glowSpread + 4;
    effect->setOutset(QMarginsF(reach, reach, reach, reach));
    _place();
    followPalette(this, [this] {
        update();
        _dot->update();
        _picture->update();
    });
}

VellAvatar::~VellAvatar() = default;

bool VellAvatar::showsPicture() const { return _picture->state() == ImageView::State::loaded; }

QSize VellAvatar::sizeHint() const { return size(); }

QRectF VellAvatar::pictureRect() const {
    const double inset = _st.ringWidth + _st.ringGap;
    return QRectF(rect()).adjusted(inset, inset, -inset, -inset);
}

std::optional<QRectF> VellAvatar::dotRect() const {
    if (!_options.online) return std::nullopt;
    // For size 32 the dot is 9.6 px wide and, left to right, starts at 30.4 in the 40 px view.
    const double d = _st.dotScale * _options.size;
    const double side = width();
    // The bottom corner at the end side, touching the frame's edges.
    return mirrored(QRectF(side - d, side - d, d, d), side, layoutDirection());
}

void VellAvatar::setOnline(std::optional<bool> online) {
    // No presence and offline compare as different, so going from one to the other still repaints
    // the dot.
    if (online == _options.online) return;
    _options.online = online;
    _dot->update();
}

void VellAvatar::setRing(bool ring) {
    if (ring == _options.ring) return;
    _options.ring = ring;
    _ringShown.setTarget(ring ? 1.0 : 0.0);
    // On turning on, the tween may still be at 0, but _options.ring already holds the glow in
    // place; on turning off, the tween's value holds it until the fade ends.
    _place();
}

// The glow is painted only while the ring shows, so a settled avatar draws without the effect.
void VellAvatar::_place() {
    OutsetEffect::of(this)->setBehindWhile(_options.ring || _ringShown.value() > 0.0, [this](QPainter& painter, const QRectF& rect) {
        const double t = _ringShown.value();
        if (t <= 0.0) return;
        const QColor glow = scaleAlpha(paletteOf(this).*_st.ring, _st.glowAlpha * t);
        // Half the width as the corner radius turns the square's shadow into a circle's.
        paintBoxShadow(painter, rect, rect.width() / 2, BoxShadow{glow, {}, _st.glowBlur, _st.glowSpread});
    });
}

void VellAvatar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // dotRect() mirrors by layout direction at paint time, so a repaint is enough to move the dot
    // to the other side.
    if (event->type() == QEvent::LayoutDirectionChange) _dot->update();
}

void VellAvatar::paintEvent(QPaintEvent*) {
    const double t = _ringShown.value();
    if (t <= 0.0) return;
    QPainter painter(this);
    const QColor ring = scaleAlpha(paletteOf(this).*_st.ring, t);
    // Shown whole it is kept: painted again on every frame of a moving backdrop.
    QByteArray key("avatarRing;");
    key << ring << _st.ringWidth;
    // During a fade the ring's alpha, and with it the key, differs from step to step; only the
    // full ring has a lasting key.
    drawCachedAtRest(painter, t < 1.0, QPointF(0, 0), QSizeF(size()), key, [&](QPainter& q) {
        q.setRenderHint(QPainter::Antialiasing);
        q.setPen(QPen(ring, _st.ringWidth));
        q.setBrush(Qt::NoBrush);
        // Half of 2.5 is 1.25, so the stroke fills the outer 2.5 px and leaves the gap to the
        // picture free.
        const double half = _st.ringWidth / 2;
        q.drawEllipse(QRectF(rect()).adjusted(half, half, -half, -half));
    });
}

}  // namespace vell
