/*
 * Builds the joined call's view and keeps it in step with the voice controller. Each change signal
 * from the controller, each new set of options and each first showing leads to VoiceStage::_sync,
 * which derives one StageView from controller, options and games and hands its parts to the
 * header, banner, spotlight, tiles and main area. The control bar listens to the controller itself
 * and refreshes its own buttons. While the stage is hidden, _sync only marks it stale, and
 * showEvent catches up. Tile width depends on the scroll area's width, so a resize of that area
 * can run _sync again.
 */
#include "features/stage/voice_stage.h"

#include "features/stage/participant_tile.h"
#include "features/stage/screen_spotlight.h"
#include "features/stage/stage_styles.h"
#include "ui/column.h"
#include "ui/dialog_frame.h"
#include "ui/flow_layout.h"
#include "ui/glass.h"
#include "ui/icon_tap_button.h"
#include "ui/keyed_children.h"
#include "ui/live_marks.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/pixel_cache.h"
#include "ui/progress.h"
#include "ui/quality_bars.h"
#include "ui/round_icon_button.h"
#include "ui/shadows.h"
#include "ui/text_block.h"
#include "ui/thin_scroll.h"
#include "core/text.h"
#include "base/tasks.h"

#include <QEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vell {
namespace {

const VoiceStageStyle& sst() { return st::voiceStage; }

// The style stores pointers to palette members, not colours, so the colour is looked up in
// whichever palette is passed in and a theme change needs no new style.
TextStyle headerTitle(const LumvanePalette& p) {
    return appTextStyle(sst().titleSize, {.color = p.*sst().text, .weight = sst().titleWeight});
}

// The microphone banner's box: danger-tinted, edged in danger.
class BannerBox : public QWidget {
public:
    BannerBox() { followPalette(this); }

protected:
    void paintEvent(QPaintEvent*) override {
        const VoiceStageStyle& s = sst();
        const LumvanePalette& palette = paletteOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor danger = palette.*s.danger;
        p.setBrush(withAlpha(danger, s.bannerFillAlpha));
        p.setPen(QPen(withAlpha(danger, s.bannerBorderAlpha), 1));
        // A pen one pixel wide is centred on its path, so the half-pixel inset keeps the whole
        // stroke inside the widget: a box 200 wide is outlined from 0.5 to 199.5.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), s.bannerRadius, s.bannerRadius);
    }
};

const LabelChipStyle& countPillStyle() {
    // Derived once, on the first call, and kept until the program ends, so the returned reference
    // stays valid for every caller.
    static const LabelChipStyle style = derive(st::labelChip, [](LabelChipStyle& c) {
        c.fillAlpha = sst().pillAlpha;
        c.padX = sst().pillPadX;
        c.padY = sst().pillPadY;
        c.iconSize = sst().pillIconSize;
        c.iconGap = sst().pillGap;
        c.labelSize = sst().pillTextSize;
        c.labelWeight = sst().pillTextWeight;
    });
    return style;
}

const LabelChipStyle& chatChipStyle() {
    // Starts from the count pill, so a change to the pill's padding or text carries over to the
    // chat chip; just the fill's opacity differs.
    static const LabelChipStyle style = derive(countPillStyle(), [](LabelChipStyle& c) { c.fillAlpha = sst().chatChipAlpha; });
    return style;
}

const ProgressStyle& connectingRing() {
    static const ProgressStyle style = derive(st::progressRing, [](ProgressStyle& r) {
        r.size = sst().connectingRing;
        r.stroke = sst().connectingStroke;
        r.color = sst().accent;
        r.track = sst().accent;
        // Track and arc share the accent colour; at 15% opacity the track stays a faint circle
        // behind the arc.
        r.trackAlpha = 0.15;
    });
    return style;
}

}  // namespace

// ---- TileField ------------------------------------------------------------------------------

TileField::TileField(QWidget* parent) : QWidget(parent) {
    _flow = new FlowLayout(this, sst().tilesGapX, sst().tilesGapY);
    _flow->setContentsMargins(int(sst().tilesInsetX), int(sst().tilesTop), int(sst().tilesInsetX), int(sst().tilesBottom));
    followPalette(this);
}

// Read from the layout on each call, so there is no second list to keep in step with it. Items
// that are not participant tiles are skipped, as the cast gives null for them.
std::vector<ParticipantTile*> TileField::tiles() const {
    std::vector<ParticipantTile*> out;
    for (int i = 0; i < _flow->count(); ++i) {
        if (auto* tile = qobject_cast<ParticipantTile*>(_flow->itemAt(i)->widget())) out.push_back(tile);
    }
    return out;
}

// Call once for each tile made, not when a spare tile is renewed: the connection lasts as long as
// the tile, and a second one would repeat every repaint request. The connection ends with the
// tile, so the captured pointer is not used after it.
void TileField::watch(ParticipantTile* tile) {
    connect(tile, &ParticipantTile::glowChanged, this, [this, tile] {
        const int reach = int(std::ceil(ParticipantTile::underReach()));
        // The glow is painted by the field outside the tile's box, so the tile's own repaint would
        // not refresh it. The reach is rounded up so that no strip is left stale: a reach of 11.2
        // repaints 12 pixels on each side.
        update(tile->geometry().adjusted(-reach, -reach, reach, reach));
    });
}

// Qt paints a parent before its children, so glows drawn here lie beneath all the tiles,
// neighbours included, and cannot cover a name or picture.
void TileField::paintEvent(QPaintEvent* event) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter p(this);
    const double reach = ParticipantTile::underReach();
    for (ParticipantTile* tile : tiles()) {
        if (tile->isHidden()) continue;
        const QRectF around = QRectF(tile->geometry()).adjusted(-reach, -reach, reach, reach);
        // A tile whose glow does not touch the repainted area is skipped, so one person's changing
        // glow does not redraw everyone's.
        if (event->rect().intersects(around.toAlignedRect())) tile->paintUnder(p, palette);
    }
}

// ---- Header ---------------------------------------------------------------------------------

StageHeaderView::StageHeaderView(QWidget* parent) : QWidget(parent) {
    const VoiceStageStyle& s = sst();
    _dot = new PulseDot(stageAmber, false);
    _title = new TextBlock({}, headerTitle, {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .wrap = true, .maxLines = 2});
    _subtitle = new TextBlock({}, st::fine.withSize(s.subtitleSize), {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true});
    // Room titles often carry an emoji, whose colour glyph is costly to draw on every frame.
    _title->setPaintCached(true);
    _subtitle->setPaintCached(true);
    _noise = new IconTapButton(QStringLiteral("graphic_eq"), s.success, nullptr,
                               derive(st::iconTapButton, [](IconTapButtonStyle& b) {
                                   b.iconSize = sst().noiseIconSize;
                                   b.box = sst().noiseIconSize + space::xxs;
                               }));
    // Used as a plain mark: it has no callback, and being disabled it does not act as a button.
    _noise->setDisabled(true);
    _noise->setToolTip(QStringLiteral("حذف نویز میکروفون فعال است"));
    _quality = new QualityBars(ConnectionQuality::unknown, s.qualitySize);
    _count = new LabelChip(QStringLiteral("۰"), s.text, QStringLiteral("people"), nullptr, countPillStyle());
    _chat = new LabelChip(QStringLiteral("چت روم"), s.accent, QStringLiteral("chat_bubble_outline"), nullptr, chatChipStyle());
    auto* texts = column({_title, _subtitle}, {});
    row(this, {.gap = int(s.headerGap), .margins = {int(s.headerInsetX), int(s.headerTop), int(s.headerInsetX), int(s.headerBottom)},
               .align = Qt::AlignVCenter},
        {_dot, texts, Stretch{}, _noise, _quality, _count, _chat});
}

// This overload hides QWidget::show() for callers that hold a StageHeaderView, so a plain show()
// does not compile through that type; use setVisible(true) instead.
void StageHeaderView::show(const StageHeader& header, ConnectionQuality quality, std::function<void()> onOpenChat) {
    // The palette's own colour at paint time: this runs before the stage is placed in its scope.
    if (header.busy) {
        _dot->setColor(stageAmber);
    } else {
        _dot->setColor(sst().success);
    }
    _dot->setActive(!header.busy);
    _title->setText(header.title);
    _subtitle->setText(header.subtitle);
    _noise->setVisible(header.noiseMark);
    _quality->setQuality(quality);
    _count->setLabel(toPersianDigits(header.count));
    _chat->setVisible(header.chatChip);
    setChatAction(std::move(onOpenChat));
}

// Kept apart from show() so that the owner's new callback can be put in place without refreshing
// the rest of the header.
void StageHeaderView::setChatAction(std::function<void()> onOpenChat) { _chat->setClickedCallback(std::move(onOpenChat)); }

// ---- Control bar ----------------------------------------------------------------------------

StageControlBar::StageControlBar(VoiceController& voice, std::function<void()> onLeave, std::function<void()> onShare,
                                 QWidget* parent)
    : QWidget(parent), _voice(voice), _onLeave(std::move(onLeave)), _onShare(std::move(onShare)) {
    const VoiceStageStyle& s = sst();
    // All four buttons are made once, here, and later just shown or hidden. That is why looking up
    // any of these kinds with at() cannot throw.
    for (ControlKind kind : {ControlKind::microphone, ControlKind::headset, ControlKind::share, ControlKind::leave}) {
        RoundIconButtonOptions options{.icon = QStringLiteral("mic"), .onTap = [this, kind] { _tap(kind); }, .size = s.buttonSize};
        if (kind == ControlKind::leave) options.danger = options.filled = true;
        _buttons[kind] = new RoundIconButton(options);
    }
    // The colour function reads _pttTalking when the style is evaluated, so sync() must set the
    // flag before it asks for a repaint.
    _ptt = new TextBlock({}, [this](const LumvanePalette& p) {
        return appTextStyle(sst().pttSize, {.color = _pttTalking ? p.*sst().success : p.*sst().muted, .weight = sst().pttWeight});
    }, {.alignment = Qt::AlignCenter});
    row(this, {.gap = int(s.buttonGap), .align = Qt::AlignVCenter},
        {_buttons[ControlKind::microphone], _buttons[ControlKind::headset], Gap{int(s.pttGap)}, _ptt,
         _buttons[ControlKind::share], _buttons[ControlKind::leave]});
    connect(&_voice, &Observable::changed, this, [this] { sync(); });
    sync();
}

void StageControlBar::setActions(std::function<void()> onLeave, std::function<void()> onShare) {
    // Compared before the moves below, which would leave the argument unusable. Only the presence
    // of the share action matters to what is shown; a missing leave action falls back to the
    // controller in _tap and changes no button.
    const bool shareChanged = bool(onShare) != bool(_onShare);
    _onLeave = std::move(onLeave);
    _onShare = std::move(onShare);
    if (shareChanged) sync();
}

// Null for a button that sync() has hidden. isHidden() looks at the button's own state, so this
// also works before the window is on screen.
RoundIconButton* StageControlBar::button(ControlKind kind) const {
    RoundIconButton* b = _buttons.at(kind);
    return b->isHidden() ? nullptr : b;
}

// Takes the list of offered buttons from the model, updates those and hides the rest. Call it
// after a change to anything that list depends on: the controller's state or whether a share
// action exists.
void StageControlBar::sync() {
    std::map<ControlKind, bool> shown;
    for (const ControlButton& c : controlButtons(_voice, bool(_onShare))) {
        RoundIconButton* b = _buttons.at(c.kind);
        b->setIcon(c.icon);
        b->setTooltip(c.tooltip);
        b->setActive(c.active);
        shown[c.kind] = true;
    }
    // A kind missing from the offered list gets a default entry of false from operator[], which
    // hides its button.
    for (auto& [kind, b] : _buttons) b->setVisible(shown[kind]);
    // The namespace is spelled out because the member pttLabel() would otherwise hide the free
    // function.
    const std::optional<PttLabel> label = vell::pttLabel(_voice);
    _ptt->setVisible(bool(label));
    if (label) {
        _pttTalking = label->talking;
        _ptt->setText(label->text);
        // Talking can start or stop while the text stays the same, so the repaint for the new
        // colour is requested explicitly.
        _ptt->update();
    }
    adjustSize();
}

// The controller's operations are started as background tasks, so a tap returns at once and the
// bar changes when the controller signals its new state.
void StageControlBar::_tap(ControlKind kind) {
    switch (kind) {
        case ControlKind::microphone:
            spawn(_voice.toggleMute(), "stage: mute");
            break;
        case ControlKind::headset:
            spawn(_voice.toggleDeafen(), "stage: deafen");
            break;
        case ControlKind::share:
            // Stopping comes first: during a share the tap ends it, even when the owner offers no
            // action to start one.
            if (_voice.sharing()) {
                spawn(_voice.stopScreenShare(), "stage: stop share");
            } else if (_onShare) {
                _onShare();
            }
            break;
        case ControlKind::leave:
            // The owner's action replaces the controller's leave and does not add to it, so an
            // owner that passes one must end the call itself.
            if (_onLeave) {
                _onLeave();
            } else {
                spawn(_voice.leave(), "stage: leave");
            }
            break;
    }
}

// ---- VoiceStage -----------------------------------------------------------------------------

VoiceStage::VoiceStage(VoiceController& voice, const ApiClient& api, StageOptions options, QWidget* parent)
    : QWidget(parent), _voice(voice), _api(api), _options(std::move(options)), _games(tileGames(_options.members)) {
    const VoiceStageStyle& s = sst();
    _header = new StageHeaderView;

    // An outer holder carries the insets around the box, so hiding the holder removes the banner
    // and its spacing together.
    _banner = new QWidget;
    auto* box = new BannerBox;
    auto* micIcon = new IconTapButton(QStringLiteral("mic_off"), s.danger, nullptr,
                                      derive(st::iconTapButton, [](IconTapButtonStyle& b) {
                                          b.iconSize = sst().bannerIconSize;
                                          b.box = sst().bannerIconSize + space::xxs;
                                      }));
    micIcon->setDisabled(true);
    _bannerText = new TextBlock({}, [](const LumvanePalette& p) {
        return appTextStyle(sst().bannerTextSize,
                            {.color = p.*sst().text, .height = sst().bannerTextHeight, .weight = sst().bannerTextWeight});
    });
    _retry = new DialogButton(QStringLiteral("تلاش دوباره"), st::dialogDangerButton);
    _retry->setClickedCallback([this] { spawn(_voice.retryMic(), "stage: retry microphone"); });
    const int pad = int(s.bannerPad);
    // The vertical padding is half the horizontal one by integer division: a pad of 13 gives 6
    // above and below.
    row(box, {.gap = space::sm, .margins = {pad, pad / 2, pad, pad / 2}, .align = Qt::AlignVCenter},
        {micIcon, Item{_bannerText, 1}, _retry});
    column(_banner, {.margins = {int(s.bannerInsetX), int(s.bannerInsetY), int(s.bannerInsetX), int(s.bannerInsetY)}}, {box});

    _spotlight = new ScreenSpotlight(voice);

    _connecting = new QWidget;
    auto* ring = new Spinner(connectingRing());
    auto* connectingTitle = new TextBlock(QStringLiteral("در حال برقراری تماس"), [](const LumvanePalette& p) {
        return appTextStyle(sst().connectingTitleSize, {.color = p.*sst().text, .weight = sst().connectingTitleWeight});
    }, {.alignment = Qt::AlignHCenter | Qt::AlignTop, .wrap = true});
    auto* connectingHint = new TextBlock(QStringLiteral("اتصال به سرور و آماده‌سازی میکروفون…"),
                                         st::caption.withSize(s.connectingHintSize),
                                         {.alignment = Qt::AlignHCenter | Qt::AlignTop, .wrap = true});
    column(_connecting, {}, {Stretch{}, Item{ring, 0, Qt::AlignHCenter}, Gap{int(s.connectingGap)}, connectingTitle,
                             Gap{int(s.connectingHintGap)}, connectingHint, Stretch{}});

    _empty = new QWidget;
    column(_empty, {}, {Stretch{}, new TextBlock(QStringLiteral("هنوز کسی در تماس نیست"), st::muted.withSize(s.emptyTextSize),
                                                  {.alignment = Qt::AlignHCenter | Qt::AlignTop, .wrap = true}),
                        Stretch{}});

    _scroll = new QScrollArea;
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport can change width apart from the stage, and the tiles are fitted to that width,
    // so its resizes are watched in eventFilter.
    _scroll->viewport()->installEventFilter(this);
    useThinScrollBar(_scroll);
    _field = new TileField;
    _scroll->setWidget(_field);
    // Must follow setWidget(), which turns automatic background filling on for the widget it is
    // given.
    _field->setAutoFillBackground(false);  // the stage's panel shows through
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _updateOnScreen(); });
    _tiles = std::make_unique<KeyedChildren<TileInputs>>(
        _field->flow(), KeyedChildren<TileInputs>::Hooks{
                            .key = [](const TileInputs& t) { return t.user.id; },
                            .create =
                                [this](const TileInputs& t) {
                                    if (ParticipantTile* kept = _spare) {
                                        // Cleared first so that two people joining in one pass
                                        // cannot both get this tile.
                                        _spare = nullptr;
                                        // The actions are replaced along with the inputs, since
                                        // the old ones carry the id of the person who left. The
                                        // tile is already watched by the field from when it was
                                        // made.
                                        kept->renew(t, _actionsFor(t.user.id));
                                        kept->show();
                                        return static_cast<QWidget*>(kept);
                                    }
                                    auto* tile = new ParticipantTile(t, _actionsFor(t.user.id), _api);
                                    _field->watch(tile);
                                    return static_cast<QWidget*>(tile);
                                },
                            .update = [](QWidget* w, const TileInputs& t) { static_cast<ParticipantTile*>(w)->setInputs(t); },
                            .drop = [this](QWidget* w) { _keepSpare(static_cast<ParticipantTile*>(w)); },
                        });

    _main = new QWidget;
    _mainStack = new QStackedLayout(_main);
    _mainStack->addWidget(_connecting);
    _mainStack->addWidget(_scroll);
    _mainStack->addWidget(_empty);

    // The column is laid out in a child the stage resizes itself: a change inside (the count
    // chip's width on every join or leave) then relays the stage only, not every layout up to the
    // window, unless it changes what the stage asks of its parent.
    _body = new QWidget(this);
    // The spotlight and the main area split the remaining height by their shares; header and
    // banner take no share of it.
    column(_body, {}, {_header, _banner, Item{_spotlight, int(s.spotlightShare)}, Item{_main, int(s.tilesShare)}});

    _bar = new StageControlBar(voice, _options.onLeave, _options.onShareScreen);
    _barPanel = new GlassPanel(_bar, {.padding = {s.barPadX, s.barPadY, s.barPadX, s.barPadY}, .radius = s.barRadius,
                                      .strong = true, .noBlur = true}, this);
    // Connected after the bar was built, and the bar connects in its own constructor. Qt runs
    // slots in connection order, so on a change the bar has its new size before _sync measures and
    // places it.
    connect(&_voice, &Observable::changed, this, [this] { _sync(); });
    // A stage under construction is not visible yet, so this call just marks it stale; the first
    // showEvent fills it.
    _sync();
}

// Defined here because the header only declares KeyedChildren, and destroying the unique_ptr needs
// the complete type.
VoiceStage::~VoiceStage() = default;

void VoiceStage::setOptions(StageOptions options) {
    // The owner passes its options again on every change of its own; the same channel and
    // the same actions offered change nothing shown, so the new callbacks are only kept.
    const bool same = options.rooms == _options.rooms && options.members == _options.members &&
                      options.canManage == _options.canManage && bool(options.onOpenChat) == bool(_options.onOpenChat) &&
                      bool(options.onLeave) == bool(_options.onLeave) &&
                      bool(options.onShareScreen) == bool(_options.onShareScreen);
    _options = std::move(options);
    // Rebuilt before _sync() runs below, which passes it to stageView.
    if (!same) _games = tileGames(_options.members);
    // Passed on in both cases, because the callbacks may be new even when nothing shown changes.
    // It precedes _sync() so that a share button that comes or goes is counted in the bar's size.
    _bar->setActions(_options.onLeave, _options.onShareScreen);
    if (!same) {
        _sync();
    } else if (!_stale) {
        _header->setChatAction(_options.onOpenChat);
    }
}

ParticipantTile* VoiceStage::tile(const QString& participantId) const {
    return static_cast<ParticipantTile*>(_tiles->widget(participantId));
}

void VoiceStage::_keepSpare(ParticipantTile* tile) {
    tile->hide();
    // One tile of someone who left is kept for the next who joins (making one costs more than
    // the rest of a join). It is offered from the next turn of the event loop on: it may be
    // running the handler that changed the list, and renewing it would replace that handler.
    if (_spare || _spareSoon) return tile->deleteLater();
    // If three people leave in one turn, the first tile is parked here and the other two are
    // deleted; a turn later the parked one becomes the spare. Both members are QPointers, so a
    // tile destroyed in between reads as null.
    _spareSoon = tile;
    // The stage is the timer's context, so the call is dropped if the stage is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (!_spare) _spare = _spareSoon;
        else if (_spareSoon) _spareSoon->deleteLater();
        _spareSoon = nullptr;
    });
}

// The id is copied into each action, so an action stays bound to the person it was made for. Each
// checks that the stage still exists before using the controller; the controller itself is held by
// plain pointer and must outlive the stage.
TileActions VoiceStage::_actionsFor(const QString& id) {
    const QPointer<VoiceStage> self(this);
    VoiceController* voice = &_voice;
    return TileActions{
        .onVolume = [voice, self, id](double v) { if (self) voice->setParticipantVolume(id, v); },
        .onKick = [voice, self, id] { if (self) voice->kick(id); },
        .onTransfer = [voice, self, id] { if (self) voice->transferLeader(id); },
        .onMove = [voice, self, id](QString room) { if (self) voice->moveParticipant(id, room); },
    };
}

void VoiceStage::_sync() {
    // A hidden stage catches up when it is shown.
    if (!isVisible()) {
        _stale = true;
        return;
    }
    // Cleared only past the visibility check, so a skipped update is not forgotten.
    _stale = false;
    const VoiceStageStyle& s = sst();
    StageView view = stageView(_voice, _options, _games);
    // The area does not scroll sideways, so a tile wider than it (one tile in a narrow window)
    // would be cut at its edge: such tiles take the area's width instead.
    _naturalTileWidth = view.tiles.empty() ? 0 : view.tiles.front().width;
    _fittedTileWidth = _naturalTileWidth;
    // With insets of 20, a viewport 300 wide leaves room for 260, so a tile of 320 shrinks to 260;
    // in a viewport 500 wide it keeps 320. Without a known room the natural width stands.
    if (const double room = _tilesRoom(); room > 0) _fittedTileWidth = std::min(_naturalTileWidth, room);
    for (TileInputs& tile : view.tiles) tile.width = _fittedTileWidth;
    // Needs both the new view and the previous one, so it must come before the new view replaces
    // _view.
    keepSharedRooms(view, _view);
    _view = std::move(view);
    _header->show(_view.header, _voice.connectionQuality(), _options.onOpenChat);
    _banner->setVisible(bool(_view.micBanner));
    if (_view.micBanner) _bannerText->setText(*_view.micBanner);
    _spotlight->setVisible(_view.spotlight);
    _spotlight->sync();
    _field->flow()->setContentsMargins(int(s.tilesInsetX), int(s.tilesTop), int(s.tilesInsetX),
                                       int(_view.spotlight ? s.tilesBottomSpotlight : s.tilesBottom));
    // Runs after the widths were fitted, so tiles are created and updated with their final width.
    _tiles->reconcile(_view.tiles);
    switch (_view.main) {
        case StageMain::connecting: _mainStack->setCurrentWidget(_connecting); break;
        case StageMain::tiles: _mainStack->setCurrentWidget(_scroll); break;
        case StageMain::empty: _mainStack->setCurrentWidget(_empty); break;
    }
    _barPanel->setVisible(_view.controlBar);
    // After the tiles and the bar's visibility are settled, the bar is placed and the tiles'
    // on-screen state is worked out again, since both may have changed.
    _placeBar();
    _updateOnScreen();
}

void VoiceStage::showEvent(QShowEvent*) {
    if (_stale) _sync();
}

void VoiceStage::resizeEvent(QResizeEvent*) {
    // The column is in no layout of the stage, so its size has to be set by hand on every resize.
    _body->setGeometry(rect());
    _placeBar();
    _updateOnScreen();
}

// The stage has no layout of its own and would give the parent no useful hint, so this and the
// next three methods answer with the column's values.
QSize VoiceStage::sizeHint() const { return _body->sizeHint(); }

QSize VoiceStage::minimumSizeHint() const { return _body->minimumSizeHint(); }

bool VoiceStage::hasHeightForWidth() const { return _body->hasHeightForWidth(); }

int VoiceStage::heightForWidth(int width) const { return _body->heightForWidth(width); }

bool VoiceStage::event(QEvent* event) {
    // The column was laid out again: the parent hears of it only if the stage's hints changed.
    if (event->type() == QEvent::LayoutRequest) {
        const Hints now{_body->sizeHint(), _body->minimumSizeHint(), _body->hasHeightForWidth()};
        if (now != _hints) {
            // Stored before the parent is told, so that a further layout request with the same
            // hints passes without another round.
            _hints = now;
            updateGeometry();
        }
    }
    return QWidget::event(event);
}

// Gives the width left for a tile, or 0 while the viewport has not been sized, when its width
// would be a meaningless default. The result is negative if the viewport is narrower than its
// insets, so callers use it only when it is above zero.
double VoiceStage::_tilesRoom() const {
    if (!_scroll->viewport()->testAttribute(Qt::WA_Resized)) return 0;
    return std::floor(_scroll->viewport()->width() - 2 * sst().tilesInsetX);
}

bool VoiceStage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _scroll->viewport() && event->type() == QEvent::Resize && isVisible()) {
        const double room = _tilesRoom();
        // Must match the fitting in _sync(), because the comparison below relies on it.
        const double fitted = room > 0 ? std::min(_naturalTileWidth, room) : _naturalTileWidth;
        // A full sync runs only if the tiles' width would change: with tiles of 320, narrowing the
        // room from 900 to 800 does nothing, while narrowing it to 300 does.
        if (fitted != _fittedTileWidth) _sync();
    }
    // The base returns false, so the viewport still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

// Centres the panel above the lower edge. In a stage of 800 by 600, a panel of 300 by 60 with a
// bottom gap of 16 lands at x 250 and y 524.
void VoiceStage::_placeBar() {
    _barPanel->adjustSize();
    const QSize size = _barPanel->sizeHint();
    _barPanel->setGeometry((width() - size.width()) / 2, height() - int(sst().barBottom) - size.height(), size.width(),
                           size.height());
    // Keeps the panel above the column, which is its sibling and fills the whole stage.
    _barPanel->raise();
}

// Tells each tile whether it can be seen. It must run after anything that moves tiles or the
// viewport, hence the calls on scroll, resize and sync.
void VoiceStage::_updateOnScreen() {
    const QRect viewport = _scroll->viewport()->rect();
    for (ParticipantTile* tile : _field->tiles()) {
        // Mapping to the viewport takes the scroll offset into account: scrolled by 300, a tile
        // 180 high at 150 in the field spans -150 to 30 and still counts as on screen.
        const QRect inViewport(tile->mapTo(_scroll->viewport(), QPoint(0, 0)), tile->size());
        tile->setOnScreen(viewport.intersects(inViewport));
    }
}

}  // namespace vell
