/*
 * Lays out and paints one participant of a voice stage, drawing everything but the volume line and
 * the menu button itself, largely through pictures cached under keys of what they show. New inputs
 * go through _apply, which hands the avatar its user and state, sets the targets of the glides and
 * measures again when something that decides the size has changed. The avatar works in the tile's
 * coordinates: _layOut gives it its place, and it asks the tile for repaints. The frame and ring
 * have two painters, paintUnder at rest and paintEvent during a glide, and both choose by
 * isSettled. Picture loads and menus are coroutines that compare a counter on resuming, to notice
 * that the tile has gone to someone else.
 */
#include "features/stage/participant_tile.h"

#include "features/stage/stage_styles.h"
#include "ui/avatar.h"
#include "ui/column.h"
#include "ui/flow_layout.h"
#include "ui/game_chip.h"
#include "ui/icon_tap_button.h"
#include "ui/icons.h"
#include "ui/live_marks.h"
#include "ui/mirror.h"
#include "ui/network_image.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/pixel_cache.h"
#include "ui/popup_menu.h"
#include "ui/quality_bars.h"
#include "ui/shadows.h"
#include "ui/run_while_shown.h"
#include "ui/slider.h"
#include "ui/text_style.h"
#include "core/api.h"
#include "base/tasks.h"

#include <QConicalGradient>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QToolTip>

#include <cmath>

namespace vell {
namespace {

const ParticipantTileStyle& tst() { return st::participantTile; }

// Derived from the general avatar style on the first call and kept, so painting a letter costs no
// new style.
const AvatarStyle& tileLetterStyle() {
    static const AvatarStyle style = derive(st::avatar, [](AvatarStyle& s) {
        s.letterScale = st::participantTile.letterScale;
        s.letterWeight = st::participantTile.letterWeight;
    });
    return style;
}

// The ring's outer diameter for a picture of `diameter`.
double ringDiameter(double diameter) { return diameter + 2 * (tst().discExtra + tst().ringWidth); }

// The ring's glides are drawn from pictures of these steps (a frame or two of a 220 ms glide).
double ringStep(double shown) { return std::round(shown * 12) / 12; }
// Steps of 0.005: a scale of 1.0234 gives round(204.68) = 205, so 1.025. Neighbouring frames of a
// grow can then share a picture.
double scaleStep(double scale) { return std::round(scale * 200) / 200; }

// The square of `half` around `centre`, out to whole logical pixels (so its pictures keep the
// position's fraction exactly).
QRectF squareAround(const QPointF& centre, double half) {
    // A centre at 30.5 with a half of 20.2 runs from 10.3 to 50.7, so the square goes from 10 to
    // 51. The centre lies 20.5 from that corner, the number the callers put in their keys.
    const QPointF corner(std::floor(centre.x() - half), std::floor(centre.y() - half));
    return QRectF(corner, QPointF(std::ceil(centre.x() + half), std::ceil(centre.y() + half)));
}

// The colours the tile's pictures are made of.
QByteArray paletteKey(const LumvanePalette& p) {
    // A picture is found again by its key, so a colour used in painting has to be covered here;
    // otherwise the old picture would stay after a change of theme.
    QByteArray key;
    key << p.background2 << p.border << p.text << p.accent << p.accent2 << p.onAccent << p.danger;
    return key;
}

// The tile's frame: the rounded box with its fill and edge, `f` of the way to speaking.
void paintFrame(QPainter& p, const QSizeF& size, const LumvanePalette& palette, double f) {
    const ParticipantTileStyle& s = tst();
    p.setRenderHint(QPainter::Antialiasing);
    // The pen straddles the path, so the box is drawn in by half of its width: a border of 2 on a
    // tile 100 wide follows a path from 1 to 99 and covers 0 to 100, with nothing cut at the edge.
    const double borderWidth = s.restBorder + (s.speakingBorder - s.restBorder) * f;
    const QRectF box = QRectF(QPointF(), size).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    // Both ends of the gradient are blended separately, from the faint text colour at f = 0 to the
    // accent pair at f = 1.
    fill.setColorAt(0, lerpColor(withAlpha(palette.*s.text, s.restFillTop), withAlpha(palette.*s.accent, s.speakingFillTop), f));
    fill.setColorAt(1, lerpColor(withAlpha(palette.*s.text, s.restFillBottom),
                                 withAlpha(palette.*s.accent2, s.speakingFillBottom), f));
    p.setBrush(fill);
    p.setPen(QPen(lerpColor(palette.*s.border, withAlpha(palette.*s.accent, s.speakingBorderAlpha), f), borderWidth));
    p.drawRoundedRect(box, s.radius, s.radius);
}

}  // namespace

// ---- TileAvatar -----------------------------------------------------------------------------

TileAvatar::TileAvatar(const ApiClient& api, QWidget* tile)
    : QObject(tile), _api(api), _tile(tile),
      _ringShown(tst().ringDuration, curves::easeOut(), 0.0, this, [this] { _repaint(); }),
      _scale(tst().scaleDuration, curves::easeOutBack(), 1.0, this, [this] { _repaint(); }) {}

// Safe to call again for the same user: an unchanged address keeps the picture, and a changed
// diameter resizes the square but leaves its corner for _layOut to set.
void TileAvatar::setUser(const VellUser& user, double diameter) {
    const QString letter = avatarLetter(user.name());
    const std::optional<QString> url = _api.resolveMediaUrl(user.avatarUrl);
    const bool resized = diameter != _diameter;
    _letter = letter;
    _diameter = diameter;
    // A new address drops the old picture at once, so the letter stands in until the new one
    // arrives. Clearing _loadedUrl lets maybeLoad start again.
    if (url != _url) {
        _url = url;
        _picture = QImage();
        _loadedUrl.clear();
    }
    if (resized) {
        // Whole pixels, rounded up so the ring fits: an outer diameter of 60.4 makes a square of
        // 61.
        const int side = int(std::ceil(ringDiameter(_diameter)));
        _geometry.setSize(QSize(side, side));
    }
    maybeLoad();
    _repaint();
}

void TileAvatar::forget() {
    // A load still running holds the earlier number and gives up its result when it resumes.
    ++_attempt;
    _url.reset();
    _loadedUrl.clear();
    _loadedSize = 0;
    _picture = QImage();
    _letter.clear();
    // Zero makes the next setUser count as resized. Without it, a new participant at the same
    // diameter would keep the empty square set below.
    _diameter = 0;
    _geometry = QRect();
    _micOff = _deafened = false;
    // Jumps rather than glides, so the next participant does not inherit a ring fading out.
    _ringShown.jumpTo(0.0);
    _scale.jumpTo(1.0);
}

void TileAvatar::setSpeaking(bool speaking) {
    _ringShown.setTarget(speaking ? 1.0 : 0.0);
    _scale.setTarget(speaking ? tst().speakingScale : 1.0);
}

void TileAvatar::setBadge(bool micOff, bool deafened) {
    // Inputs are applied for many reasons; an unchanged badge asks for no repaint.
    if (micOff == _micOff && deafened == _deafened) return;
    _micOff = micOff;
    _deafened = deafened;
    _repaint();
}

QString TileAvatar::badgeIcon() const {
    // Being deafened shows nothing by itself: it only picks the icon once the microphone is off.
    if (!_micOff) return {};
    return _deafened ? QStringLiteral("headset_off") : QStringLiteral("mic_off");
}

QRectF TileAvatar::ringRect() const {
    const double ring = ringDiameter(_diameter);
    // QRect::center() gives a whole pixel: for a square of 61 from 0 it is 30, and the added half
    // reaches the middle at 30.5. Vertically the ring sits at the top of the square, and the
    // rounding's spare fraction lies below it.
    return QRectF(_geometry.center().x() + 0.5 - ring / 2, _geometry.top(), ring, ring);
}

void TileAvatar::maybeLoad() {
    // A hidden tile loads nothing; showEvent calls again once it is shown.
    if (!_url || !_tile->isVisible()) return;
    // Decoded at twice the diameter, whole pixels.
    const int size = int(std::lround(_diameter * 2));
    // A picture asked for at this size or larger is good enough. Growing from a diameter of 48 to
    // 60 asks for 120 where 96 was loaded, so it loads again, with the old picture staying until
    // then.
    if (_loadedUrl == *_url && _loadedSize >= size) return;
    // Marked before the load finishes, so repeated calls do not start it twice. A load that fails
    // keeps the mark too, and the letter stays.
    _loadedUrl = *_url;
    _loadedSize = size;
    // The raised number also outdates an earlier load, so of two running at once only the later
    // one may set the picture.
    spawn(_load(*_url, size, ++_attempt), "stage: avatar");
}

// The address is taken by value because the coroutine outlives the call that started it.
QCoro::Task<void> TileAvatar::_load(QString url, int size, int attempt) {
    // The avatar may be destroyed during the wait, so no member may be touched after it until this
    // pointer has been checked.
    const QPointer<TileAvatar> self(this);
    const std::optional<QImage> image =
        co_await NetworkImages::shared().load(QUrl(url), QSize(size, size), NetworkImages::Fit::cover);
    if (!self || attempt != _attempt) co_return;
    // A failed load leaves a null image, for which paint() draws the letter.
    _picture = image.value_or(QImage());
    _repaint();
}

void TileAvatar::_repaint() {
    // The grow and the glow reach past the avatar's own place.
    const int reach = int(std::ceil(tst().ringGlowBlur + ringDiameter(_diameter) * (tst().speakingScale - 1)));
    _tile->update(_geometry.adjusted(-reach, -reach, reach, reach));
}

// Draws from the outside in: glow, plain border, sweep, then the disc, which covers all but a rim
// of ringWidth. It uses no cache itself, as its callers draw it into their cached pictures.
void TileAvatar::paintRingDirectly(QPainter& p, const LumvanePalette& palette, double shown, double grow) const {
    const ParticipantTileStyle& s = tst();
    const QRectF ring = ringRect();
    const QPointF centre = ring.center();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (shown > 0) {
        // Drawn before the scaling below, with the radius multiplied by hand, so the blur keeps
        // its width while the ring grows.
        paintGlow(p, centre, ring.width() / 2 * grow + 1, withAlpha(palette.*s.accent, s.ringGlowAlpha * shown),
                  blurSigma(s.ringGlowBlur));
    }
    // Moving the centre to the origin and back makes the ring grow around its middle instead of
    // away from the tile's corner.
    p.translate(centre);
    p.scale(grow, grow);
    p.translate(-centre);
    p.setBrush(palette.*s.border);
    p.drawEllipse(ring);
    if (shown > 0) {
        // The sweep starts at the top and has the accent at both ends, so no seam shows where it
        // closes.
        QConicalGradient sweep(centre, 90);
        sweep.setColorAt(0, palette.*s.accent);
        sweep.setColorAt(0.5, palette.*s.accent2);
        sweep.setColorAt(1, palette.*s.accent);
        // The sweep fades in over the border already drawn, so at a share of 0.5 both show through
        // half and half.
        p.setOpacity(shown);
        p.setBrush(sweep);
        p.drawEllipse(ring);
        p.setOpacity(1);
    }
    p.setBrush(palette.*s.disc);
    p.drawEllipse(ring.adjusted(s.ringWidth, s.ringWidth, -s.ringWidth, -s.ringWidth));
    p.restore();
}

// Says nothing about a picture still loading: it covers the two glides alone.
bool TileAvatar::isSettled() const { return !_ringShown.isRunning() && !_scale.isRunning(); }

void TileAvatar::paint(QPainter& painter, const LumvanePalette& palette, bool withRing) const {
    const ParticipantTileStyle& s = tst();
    const QRectF ring = ringRect();
    const QPointF centre = ring.center();
    // Both values are rounded before they go into the keys and the painting, so a picture matches
    // its key exactly. A share of 0.30 becomes round(3.6) / 12, a third.
    const double shown = ringStep(_ringShown.value());
    const double grow = scaleStep(scale());
    if (withRing) {
        // The ring, its glow and the disc are the same on every tile of this size; the picture
        // or letter and the badge are this tile's own.
        const double glowPad = shown > 0 ? maskPadding(blurSigma(s.ringGlowBlur)) : 0;
        // The same radius that paintRingDirectly gives the glow, plus the room its blur needs.
        // Should the two drift apart, the glow would end in a straight edge.
        const double ringHalf = ring.width() / 2 * grow + 1 + glowPad;
        QByteArray ringKey("tileRing;");
        ringKey << ring.width() << shown << grow;
        ringKey += paletteKey(palette);
        const QRectF ringBox = squareAround(centre, ringHalf);
        const QPointF ringCorner = ringBox.topLeft();
        // The centre's place within the picture, not within the tile: centres at 30.5 and 130.5
        // can share one picture, while one at 30.25 needs another.
        ringKey << centre.x() - ringCorner.x() << centre.y() - ringCorner.y();
        drawCached(painter, ringCorner, ringBox.size(), ringKey, [&](QPainter& p) {
            // The picture starts at its own corner; this shift lets the painting go on in the
            // tile's coordinates.
            p.translate(-ringCorner);
            paintRingDirectly(p, palette, shown, grow);
        });
    }

    const double faceHalf = ring.width() / 2 * grow + 1;
    QByteArray faceKey("tileFace;");
    faceKey += _letter.toUtf8();
    faceKey += paletteKey(palette);
    // What the painting below reads of this tile has to be in the key. The image's cache key tells
    // one picture from another, with 0 for none, and the direction counts because the badge
    // changes sides with it.
    faceKey << ring.width() << grow << double(_picture.isNull() ? 0 : _picture.cacheKey()) << double(_micOff)
            << double(_deafened) << double(_tile->layoutDirection());
    const QRectF faceBox = squareAround(centre, faceHalf);
    const QPointF faceCorner = faceBox.topLeft();
    faceKey << centre.x() - faceCorner.x() << centre.y() - faceCorner.y();
    drawCached(painter, faceCorner, faceBox.size(), faceKey, [&](QPainter& p) {
        p.translate(-faceCorner);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setPen(Qt::NoPen);
        p.translate(centre);
        p.scale(grow, grow);
        p.translate(-centre);
        // Undoes ringDiameter step by step: with a ringWidth of 3 and a discExtra of 2, a picture
        // of 50 has a ring of 60, and the insets lead from 60 to a disc of 54 and back to 50.
        const QRectF disc = ring.adjusted(s.ringWidth, s.ringWidth, -s.ringWidth, -s.ringWidth);
        const QRectF picture = disc.adjusted(s.discExtra, s.discExtra, -s.discExtra, -s.discExtra);
        QPainterPath circle;
        circle.addEllipse(picture);
        // Keeps the round clip to the picture; the badge sits at the corner of the ring's square
        // and would be cut by it.
        p.save();
        p.setClipPath(circle);
        if (!_picture.isNull()) {
            p.drawImage(picture, _picture);
        } else {
            paintInitial(p, picture, _letter, palette, tileLetterStyle());
        }
        p.restore();
        if (_micOff) {
            // At the bottom corner on the start side.
            const QRectF ltr(ring.left(), ring.bottom() - s.badgeSize, s.badgeSize, s.badgeSize);
            const QRectF badge = mirroredIn(ltr, ring, _tile->layoutDirection());
            // The first circle, in the disc's colour, is left as a rim of badgeBorder around the
            // red one, setting the badge off from the picture.
            p.setBrush(palette.*s.disc);
            p.drawEllipse(badge);
            p.setBrush(palette.*s.danger);
            p.drawEllipse(badge.adjusted(s.badgeBorder, s.badgeBorder, -s.badgeBorder, -s.badgeBorder));
            paintIcon(p, badge, badgeIcon(), Qt::white, s.badgeIconSize);
        }
    });
}

// ---- ParticipantTile ------------------------------------------------------------------------

namespace {

TextStyle nameStyle(const LumvanePalette& p) {
    return appTextStyle(tst().nameSize, {.color = p.*tst().text, .weight = tst().nameWeight});
}

// The parts that are the same for every tile; _layOut copies this and adds the tile's direction.
constexpr TextLayoutOptions nameLayout{.alignment = Qt::AlignHCenter | Qt::AlignTop, .wrap = true, .maxLines = 2};

// Sizes do not depend on the palette's colours.
const LumvanePalette& measurePalette() { return paletteFor(ThemeId::official); }

}  // namespace

ParticipantTile::ParticipantTile(const TileInputs& inputs, TileActions actions, const ApiClient& api, QWidget* parent)
    : QWidget(parent), _api(api), _inputs(inputs), _actions(std::move(actions)),
      _wave(st::equalizer.period, this),
      _frameShown(tst().frameDuration, curves::easeOut(), 0.0, this, [this] {
          update();
          // The glow lies outside the tile's own area, so its update() cannot repaint it; whoever
          // calls paintUnder has to hear of each step.
          Q_EMIT glowChanged();
      }),
      _volumeShown(tst().volumeFade, curves::easeOut(), 0.0, this, [this] {
          _volumeOpacity->setOpacity(_volumeShown.value());
          // At full opacity the effect is switched off, so the line is painted directly instead of
          // through an offscreen picture.
          _volumeOpacity->setEnabled(_volumeShown.value() < 1.0);
      }) {
    const ParticipantTileStyle& s = tst();
    // Nothing may fill the background: at rest the frame and ring are painted under the tile and
    // must show through.
    setAttribute(Qt::WA_TranslucentBackground);
    followPalette(this);

    _avatar = new TileAvatar(api, this);
    connect(&_wave, &Animation::valueChanged, this, [this] {
        // Small bars need no more than about 30 steps a second.
        if (_sinceWavePaint.isValid() && _sinceWavePaint.elapsed() < st::equalizer.frame.count()) return;
        // Counts from this paint. While the timer is invalid, as at first and after renew, the
        // next step of the wave paints at once.
        _sinceWavePaint.start();
        update(equalizerRect());
    });
    // Starts unwanted; _syncWave, reached through _apply below, decides whether the wave runs.
    _waveRunner = repeatWhileShown(this, _wave, false);

    _volumeLine = new QWidget(this);
    _volumeLine->setFixedHeight(int(s.volumeHeight));
    _volumeOpacity = new QGraphicsOpacityEffect(_volumeLine);
    _volumeOpacity->setOpacity(0.0);
    _volumeLine->setGraphicsEffect(_volumeOpacity);
    _volumeButton = new IconTapButton(QStringLiteral("volume_up"), s.muted);
    _volumeButton->setClickedCallback([this] {
        // Works as a mute switch without memory: from 1.6 a tap asks for 0, and once setInputs has
        // brought that 0 back, the next tap asks for 1.0, not 1.6.
        if (_actions.onVolume) _actions.onVolume(_inputs.volume == 0.0 ? 1.0 : 0.0);
    });
    _slider = new Slider(st::tileSlider);
    _slider->setRange(0, 2);
    _slider->setChangedCallback([this](double value) {
        if (_actions.onVolume) _actions.onVolume(value);
    });
    row(_volumeLine, {.gap = space::xs, .align = Qt::AlignVCenter}, {_volumeButton, Item{_slider, 1}});

    _menu = new IconTapButton(QStringLiteral("more_vert"), s.muted, this,
                              derive(st::iconTapButton, [](IconTapButtonStyle& b) {
                                  b.box = tst().menuBox;
                                  b.iconSize = tst().menuSize;
                              }));
    _menu->setToolTip(QStringLiteral("گزینه‌ها"));
    _menu->setRestOpacity(s.menuRestAlpha);
    _menu->setClickedCallback([this] { spawn(openMenu(), "stage: tile menu"); });

    // Has to come after the children are made, since it sets their icons, values and places. A
    // null pointer means nothing was applied before, so everything counts as changed.
    _apply(nullptr);
    // _apply has just set a target to glide to; the jump shows someone already speaking with the
    // full frame from the first paint.
    _frameShown.jumpTo(_inputs.speaking ? 1.0 : 0.0);
}

ParticipantTile::~ParticipantTile() = default;

void ParticipantTile::setInputs(const TileInputs& inputs) {
    if (inputs == _inputs) return;
    // _apply needs the old values to tell what changed, so they are copied before being
    // overwritten.
    const TileInputs before = _inputs;
    _inputs = inputs;
    _apply(&before);
}

void ParticipantTile::renew(const TileInputs& inputs, TileActions actions) {
    // Raised before the menu is dismissed, so openMenu finds another number whether it resumes
    // inside dismiss() or later, and drops the choice.
    ++_generation;
    if (_menuOpen) {
        _menuOpen = false;
        // PopupMenu::current() may belong to another tile, so it is dismissed only when this
        // tile's own flag was set.
        if (PopupMenu* open = PopupMenu::current()) open->dismiss();
    }
    _inputs = inputs;
    _actions = std::move(actions);
    _hover = false;
    // The tile counts as on screen again, so a setOnScreen(false) for the new participant has to
    // follow this call.
    _onScreen = true;
    _sinceWavePaint.invalidate();
    // Must come before _apply, which fills the avatar again for the new participant.
    _avatar->forget();
    _volumeShown.jumpTo(0.0);
    _volumeOpacity->setOpacity(0.0);
    _volumeOpacity->setEnabled(true);
    _apply(nullptr);
    _frameShown.jumpTo(_inputs.speaking ? 1.0 : 0.0);
}

void ParticipantTile::_apply(const TileInputs* before) {
    const ParticipantTileStyle& s = tst();
    const TileInputs& in = _inputs;
    const double a = tileAvatarSize(in.width);
    // Sets the avatar's side, which _layOut reads further down, so the order matters.
    if (!before || before->user != in.user || before->width != in.width) _avatar->setUser(in.user, a);
    _avatar->setSpeaking(in.speaking);
    _avatar->setBadge(in.micOff, in.deafened);
    const bool chipsChanged = !before || before->isMe != in.isMe || before->isLeader != in.isLeader || before->game != in.game;
    // The new chips have empty places until _layOut runs; chipsChanged makes sure that it does.
    if (chipsChanged) _rebuildChips();
    _frameShown.setTarget(in.speaking ? 1.0 : 0.0);
    _syncWave();

    // The own tile keeps the line's height, empty.
    _volumeButton->setVisible(!in.isMe);
    _slider->setVisible(!in.isMe);
    const bool silent = in.volume == 0.0;
    _volumeButton->setIcon(silent ? QStringLiteral("volume_off") : QStringLiteral("volume_up"));
    _volumeButton->setColor(silent ? s.danger : s.muted);
    // A volume outside the slider's range pins the handle at the end, while _inputs keeps the
    // value as given.
    _slider->setValue(std::clamp(in.volume, 0.0, 2.0));
    _menu->setVisible(in.hasMenu());
    // Needed here as well as on hover, because the volume and isMe also decide whether the line
    // shows.
    _syncHover();
    setAccessibleName(name());
    setAccessibleDescription(chipLabels().join(QStringLiteral("، ")));

    // A speaker, volume or quality change leaves the tile's size alone; measuring it is not free
    // with a hundred tiles.
    const bool resized = !before || before->user != in.user || before->width != in.width || chipsChanged;
    if (resized) {
        setFixedWidth(int(std::lround(in.width)));
        // _layOut is run for its placing as much as for its height, even when the minimum wins:
        // with an avatar of 64 and an extra of 100 the tile is at least 164 high, and content of
        // 180 makes it 180.
        setFixedHeight(std::max(int(std::ceil(a + s.minExtraHeight)), _layOut()));
        // Called by hand because a change of user may leave the size as it was, and then no resize
        // event comes.
        _placeMenu();
    }
    update();
}

void ParticipantTile::_rebuildChips() {
    _chips.clear();
    // The order here is the order of painting and of the accessible description: own tile, leader,
    // game.
    if (_inputs.isMe) _chips.push_back({.label = QStringLiteral("شما"), .role = tst().accent});
    if (_inputs.isLeader) {
        _chips.push_back({.label = QStringLiteral("لیدر"), .icon = QStringLiteral("star"), .color = tst().leaderColor});
    }
    if (_inputs.game) _chips.push_back({.label = *_inputs.game, .game = true});
}

int ParticipantTile::_layOut() {
    const ParticipantTileStyle& s = tst();
    const int width = int(std::lround(_inputs.width));
    // The height of 0 is unused; this rectangle only carries the left edge, the top and the width.
    // A width of 180 with a padding of 12 leaves 156.
    const QRect content(int(s.padX), int(s.padTop), width - 2 * int(s.padX), 0);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int y = content.top();

    // The avatar, centred.
    const int side = _avatar->side();
    _avatar->setTopLeft(QPoint(content.left() + (content.width() - side) / 2, y));
    y += side + int(s.nameGap);

    // The name, at most two lines, in a box as wide as the text (up to the content's width) and
    // centred.
    const QString shown = name();
    // Measured with a fixed palette; the real colour is given when the text is drawn, so a change
    // of theme needs no new layout.
    const TextStyle style = nameStyle(measurePalette());
    // Measured unwrapped first: a text 80.2 wide gets a box of 81, while one of 210 is held to a
    // content width of 156 and wraps. The height is then measured at that width.
    const int nameWidth = std::min(int(std::ceil(measureText(shown, style).width())), content.width());
    const int nameHeight = int(std::ceil(measureText(shown, style, std::max(nameWidth, 1)).height()));
    _nameRect = QRect(content.left() + (content.width() - nameWidth) / 2, y, nameWidth, nameHeight);
    TextLayoutOptions layout = nameLayout;
    layout.direction = layoutDirection();
    _nameText = prepareText(shown, style, QSizeF(_nameRect.size()), layout);
    y += nameHeight + int(s.chipsGap);

    // The chips, in centred lines (in right to left the first at the right).
    std::vector<QSize> sizes;
    for (const Chip& chip : _chips) {
        QSize size;
        if (chip.game) {
            const QSizeF natural = gameChipSize(chip.label, st::gameChip);
            size = QSize(int(std::ceil(natural.width())), int(std::ceil(natural.height())));
        } else {
            size = labelChipSize(chip.label, !chip.icon.isEmpty());
        }
        // A long game name is held to one line's width. The inner max keeps the width from going
        // negative on a tile narrower than its padding.
        size.setWidth(std::min(size.width(), std::max(content.width(), 0)));
        sizes.push_back(size);
    }
    const QRect chipsArea(content.left(), y, content.width(), 0);
    const FlowLines lines = flowLines(sizes, chipsArea, content.width(), s.chipGap, s.chipGap, rtl);
    // Each place belongs to the size at the same index, so sizes has to be filled in the order of
    // _chips.
    for (std::size_t i = 0; i < _chips.size(); ++i) _chips[i].rect = lines.rects[i];
    y += lines.height;
    y += int(s.statusGap);

    // The status line's height is reserved even when it is empty, so starting or ceasing to speak
    // does not move what lies below.
    _statusTop = y;
    y += int(s.statusHeight);
    // As wide as its controls want, centred.
    const int volumeWidth = std::min(_volumeLine->sizeHint().width(), content.width());
    _volumeLine->setGeometry(content.left() + (content.width() - volumeWidth) / 2, y, volumeWidth, int(s.volumeHeight));
    y += int(s.volumeHeight);
    return y + int(s.padBottom);
}

QStringList ParticipantTile::chipLabels() const {
    QStringList labels;
    for (const Chip& chip : _chips) labels << chip.label;
    return labels;
}

QRect ParticipantTile::_statusRect() const {
    const ParticipantTileStyle& s = tst();
    return QRect(int(s.padX), _statusTop, width() - 2 * int(s.padX), int(s.statusHeight));
}

// Centred in the status line (the same in either direction, as a centred box places it).
static QRect centredIn(const QRect& line, QSize size) {
    // The division drops the remainder: a height of 15 in a line of 24 leaves 4 above and 5 below.
    return QRect(QPoint(line.left() + (line.width() - size.width()) / 2, line.top() + (line.height() - size.height()) / 2),
                 size);
}

QRect ParticipantTile::equalizerRect() const { return centredIn(_statusRect(), equalizerSize()); }

bool ParticipantTile::showsQuality() const {
    // The bars share the status line with the equaliser, which goes first, and they appear on the
    // own tile alone, with at least one bar lit.
    return !_inputs.speaking && _inputs.isMe && litBars(_inputs.quality) > 0;
}

QRect ParticipantTile::qualityRect() const {
    const int side = int(std::ceil(tst().qualitySize));
    return centredIn(_statusRect(), QSize(side, side));
}

bool ParticipantTile::isEqualizing() const { return _wave.isRepeating(); }

void ParticipantTile::_syncWave() {
    // Must be called after either value changes: a speaker scrolled out of sight has no running
    // wave.
    _waveRunner->setWanted(_inputs.speaking && _onScreen);
}

void ParticipantTile::setOnScreen(bool onScreen) {
    if (onScreen == _onScreen) return;
    _onScreen = onScreen;
    _syncWave();
}

IconTapButton* ParticipantTile::menuButton() const { return _inputs.hasMenu() ? _menu : nullptr; }

QCoro::Task<void> ParticipantTile::openMenu() {
    if (!_inputs.hasMenu()) co_return;
    const QPointer<ParticipantTile> self(this);
    // The items are fixed when the menu opens; inputs that change meanwhile do not alter it.
    std::vector<PopupMenuItem> items = tileMenuItems(_inputs);
    const QPoint at = _menu->geometry().bottomLeft();
    const int generation = _generation;
    _menuOpen = true;
    const std::optional<QVariant> chosen = co_await PopupMenu::choose(this, at, std::move(items), st::tileMenu);
    // Checked before anything else, as the tile may have been destroyed while the menu was open.
    if (!self) co_return;
    // After a renewal the flag may already stand for a menu opened for the new participant, so it
    // is left alone.
    if (generation == _generation) _menuOpen = false;
    // Renewed for someone else meanwhile: the choice was about the one before.
    if (!chosen || generation != _generation) co_return;
    const std::optional<TileChoice> choice = parseTileChoice(chosen->toString());
    if (!choice) co_return;
    // The actions are read now, not when the menu opened, so callbacks replaced by setActions in
    // the meantime are the ones called. Each may be unset.
    switch (choice->action) {
        case TileChoice::Action::kick:
            if (_actions.onKick) _actions.onKick();
            break;
        case TileChoice::Action::transfer:
            if (_actions.onTransfer) _actions.onTransfer();
            break;
        case TileChoice::Action::move:
            if (_actions.onMove) _actions.onMove(choice->roomId);
            break;
    }
}

void ParticipantTile::_syncHover() {
    // A volume other than 1.0 keeps the line in sight without the pointer: someone turned down to
    // 0.4 stays visibly so.
    const bool visible = !_inputs.isMe && (_hover || _inputs.volume != 1.0);
    _volumeShown.setTarget(visible ? 1.0 : 0.0);
    _menu->setRestOpacity(_hover ? 1.0 : tst().menuRestAlpha);
}

void ParticipantTile::enterEvent(QEnterEvent*) {
    _hover = true;
    _syncHover();
}

void ParticipantTile::leaveEvent(QEvent*) {
    _hover = false;
    _syncHover();
}

// Makes up for the load that maybeLoad skipped if the user was set while the tile was hidden.
void ParticipantTile::showEvent(QShowEvent*) { _avatar->maybeLoad(); }

bool ParticipantTile::event(QEvent* event) {
    // The painted quality bars carry their tooltip as the widget did.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (showsQuality() && qualityRect().contains(help->pos())) {
            // With the rectangle given, the tooltip goes away as soon as the pointer leaves the
            // bars.
            QToolTip::showText(help->globalPos(), qualityTooltip(_inputs.quality), this, qualityRect());
        } else {
            QToolTip::hideText();
            // An ignored tooltip event is passed on to the parent widget, which may have help of
            // its own.
            event->ignore();
        }
        return true;
    }
    // The prepared name and the chips' places hold for one direction, so both are made again when
    // it flips. The width check waits for inputs with a real width.
    if (event->type() == QEvent::LayoutDirectionChange && _inputs.width > 0) {
        _layOut();
        _placeMenu();
        update();
    }
    return QWidget::event(event);
}

void ParticipantTile::resizeEvent(QResizeEvent*) { _placeMenu(); }

void ParticipantTile::_placeMenu() {
    const ParticipantTileStyle& s = tst();
    // The content's top start corner, moved further to the start and up.
    const QRectF ltr(s.padX - s.menuShiftX, s.padTop - s.menuShiftY, s.menuBox, s.menuBox);
    _menu->setGeometry(mirrored(ltr, width(), layoutDirection()).toRect());
    _menu->raise();
}

// The size _apply has fixed is also the hint, so a layout asks for exactly that.
QSize ParticipantTile::sizeHint() const { return size(); }

bool ParticipantTile::isSettled() const {
    // The exact test against 0 and 1 matters to paintUnder, which knows only a resting and a
    // speaking picture once this is true.
    return !_frameShown.isRunning() && _avatar->isSettled() && (_frameShown.value() == 0 || _frameShown.value() == 1);
}

double ParticipantTile::underReach() { return maskPadding(blurSigma(tst().glowBlur)) - tst().glowSpread; }

void ParticipantTile::paintUnder(QPainter& p, const LumvanePalette& palette) const {
    const ParticipantTileStyle& s = tst();
    const double f = _frameShown.value();
    // The painter here is the parent's, so the tile's place in it is added; within the pictures,
    // coordinates start at the tile's own corner again.
    const QPointF at = geometry().topLeft();
    const double reach = underReach();
    const QRectF tileBox(QPointF(reach, reach), size());
    if (!isSettled()) {
        // Every tile of a size has the same glow: one picture at full strength, drawn at the
        // tile's share of it. The tile paints its own frame and ring while they glide.
        if (f <= 0) return;
        QByteArray key("tileGlow;");
        key << palette.*s.accent;
        drawCached(p, at - QPointF(reach, reach), tileBox.size() + QSizeF(2 * reach, 2 * reach), key, [&](QPainter& q) {
            paintBoxShadow(q, tileBox, s.radius, BoxShadow{withAlpha(palette.*s.accent, s.glowAlpha), {}, s.glowBlur, s.glowSpread});
        }, f);
        return;
    }
    // At rest the glow, the frame and the ring are one picture, the same for every tile of this
    // size speaking (or not): one copy per tile instead of four.
    const bool speaking = f == 1;
    // Without a glow the picture is just the tile's size; speaking adds the reach on each side.
    const double margin = speaking ? reach : 0;
    const QRectF ring = _avatar->ringRect();
    QByteArray key("tileUnder;");
    key << double(speaking) << ring.x() << ring.y() << ring.width() << _avatar->scale() << _avatar->ringShown();
    key += paletteKey(palette);
    drawCached(p, at - QPointF(margin, margin), size() + QSizeF(2 * margin, 2 * margin), key, [&](QPainter& q) {
        q.translate(margin, margin);
        if (speaking) {
            paintBoxShadow(q, QRectF(QPointF(), size()), s.radius,
                           BoxShadow{withAlpha(palette.*s.accent, s.glowAlpha), {}, s.glowBlur, s.glowSpread});
        }
        paintFrame(q, size(), palette, f);
        // The tile clips what it paints itself: the ring's glow stays inside it.
        q.setClipRect(QRectF(QPointF(), size()));
        // Rounded just as paint() rounds it for the picture or letter, so the two painters agree
        // on the size.
        _avatar->paintRingDirectly(q, palette, _avatar->ringShown(), scaleStep(_avatar->scale()));
    });
}

void ParticipantTile::paintEvent(QPaintEvent* event) {
    const ParticipantTileStyle& s = tst();
    const LumvanePalette& palette = paletteOf(this);
    QPainter p(this);
    // At rest the tiles' field has painted the frame and the ring under the tile.
    const bool settled = isSettled();
    if (!settled) {
        // The frames at rest and speaking are pictures of this size; a glide fades one into the other.
        const double f = _frameShown.value();
        const QSizeF box = size();
        // The resting frame comes first with the speaking one over it: at f = 0.25 they are drawn
        // at 0.75 and 0.25. At either end one of them has no opacity and is skipped.
        for (const bool speaking : {false, true}) {
            const double opacity = speaking ? f : 1 - f;
            if (opacity <= 0) continue;
            QByteArray key("tileFrame;");
            key << double(speaking);
            key += paletteKey(palette);
            drawCached(p, QPointF(), box, key, [&](QPainter& q) { paintFrame(q, box, palette, speaking ? 1 : 0); }, opacity);
        }
    }
    // A repaint under the equaliser or the volume line leaves the avatar, its ring and glow alone.
    const int reach = int(std::ceil(s.ringGlowBlur + _avatar->side() * (s.speakingScale - 1)));
    if (event->rect().intersects(_avatar->geometry().adjusted(-reach, -reach, reach, reach))) {
        // The ring is left out at rest because paintUnder has drawn it already; a second one would
        // lie over the first.
        _avatar->paint(p, palette, !settled);
    }
    if (event->rect().intersects(_nameRect)) _nameText.draw(p, QPointF(_nameRect.topLeft()), palette.*s.text);
    for (const Chip& chip : _chips) {
        if (!event->rect().intersects(chip.rect)) continue;
        // Kept as pictures: a chip's rounded fill is enough spans for the engine to hand it to
        // its thread pool on every repaint.
        const QColor color = chip.game ? palette.*st::gameChip.color : chip.role ? palette.*chip.role : chip.color;
        // The separator keeps label and icon apart, so "ab" with "c" and "a" with "bc" get
        // different keys. The colour goes in as resolved, which covers fixed colours and palette
        // roles alike.
        QByteArray key("tileChip;");
        key += chip.label.toUtf8();
        key += ';';
        key += chip.icon.toUtf8();
        key << color << double(chip.game) << double(layoutDirection());
        const QRectF box(QPointF(0, 0), QSizeF(chip.rect.size()));
        drawCached(p, QPointF(chip.rect.topLeft()), box.size(), key, [&](QPainter& q) {
            if (chip.game) {
                paintGameChip(q, box, chip.label, palette, layoutDirection(), st::gameChip);
            } else {
                paintLabelChip(q, box, chip.label, color, chip.icon, layoutDirection());
            }
        });
    }
    if (_inputs.speaking) {
        // The wave asks for this rectangle alone, so on its steps the tests above skip whatever
        // does not touch it.
        if (event->rect().intersects(equalizerRect())) paintEqualizer(p, QRectF(equalizerRect()), _wave.value(), palette.*s.accent);
    } else if (showsQuality()) {
        paintQualityBars(p, QPointF(qualityRect().topLeft()), tst().qualitySize, _inputs.quality, palette, layoutDirection());
    }
}

}  // namespace vell
