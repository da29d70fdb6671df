/*
 * Shows the share in focus during a call: another's video, or, for the user's own share, a notice
 * with a stop button. sync() carries the controller's state to the widgets, from the shown share
 * to the chips, and ends by laying them out. Taps go the other way: they ask the controller to
 * focus or stop a share and leave the widgets to the next sync(). The spotlight connects to no
 * controller signal here, so later changes reach it through further calls of sync(). The
 * full-screen view instead listens to the controller and closes itself.
 */
#include "features/stage/screen_spotlight.h"

#include "features/stage/screen_share_picker.h"
#include "features/stage/stage_styles.h"
#include "ui/chips.h"
#include "ui/column.h"
#include "ui/dialog_frame.h"
#include "ui/icon_tap_button.h"
#include "ui/icons.h"
#include "ui/mirror.h"
#include "ui/modal_host.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/round_icon_button.h"
#include "ui/shadows.h"
#include "ui/text_block.h"
#include "ui/video_view.h"
#include "base/tasks.h"

#include <QHBoxLayout>
#include <QPainter>

namespace vell {
namespace {

const ScreenSpotlightStyle& pst() { return st::screenSpotlight; }

// Built once on first use and kept. Only the clip radius differs from the common video style; it
// equals the radius paintEvent() draws the frame with, so the corners line up.
const VideoViewStyle& spotlightVideo() {
    static const VideoViewStyle style = derive(st::videoView, [](VideoViewStyle& v) { v.clipRadius = pst().radius; });
    return style;
}

// The share's name over the video: white on black, with the share icon.
class SharePill : public QWidget {
public:
    SharePill() { setAttribute(Qt::WA_TranslucentBackground); }
    // The pill sizes itself to its text, measured with the style it is painted in. With padding
    // 10, icon 16, gap 6 and a text 50.4 wide the sum is 92.4, rounded up to 93 so that the label
    // is not elided for a fraction of a pixel.
    void setText(const QString& text) {
        _text = text;
        const QSizeF label = measureText(_text, _style());
        setFixedSize(int(std::ceil(2 * pst().pillPadX + pst().pillIconSize + pst().pillGap + label.width())),
                     int(std::ceil(2 * pst().pillPadY + _style().lineHeight())));
        update();
    }
    QString text() const { return _text; }

protected:
    void paintEvent(QPaintEvent*) override {
        const ScreenSpotlightStyle& s = pst();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, s.pillAlpha));
        // A radius of half the height makes both ends semicircles.
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        const QRectF icon(s.pillPadX, (box.height() - s.pillIconSize) / 2, s.pillIconSize, s.pillIconSize);
        paintIcon(p, mirroredIn(icon, box, layoutDirection()), QStringLiteral("screen_share"),
                  QColor::fromRgbF(1, 1, 1, s.pillIconAlpha), s.pillIconSize);
        // Takes the width left after the icon. Like the icon it is placed left to right and
        // mirrored only for painting, so icon.right() must come from the unmirrored box.
        const QRectF label(icon.right() + s.pillGap, 0, box.width() - icon.right() - s.pillGap - s.pillPadX, box.height());
        paintText(p, mirroredIn(label, box, layoutDirection()), _text, _style(), {.elide = true});
    }

private:
    static TextStyle _style() {
        return appTextStyle(pst().pillTextSize, {.color = QColor(Qt::white), .weight = pst().pillTextWeight});
    }
    QString _text;
};

// Another's share over the whole window; closes when that share or the call ends.
class FullScreenShare : public QWidget {
public:
    // Keeps its own copy of the share, since the controller's list can change while the view is
    // open.
    FullScreenShare(VoiceController& voice, ScreenShare share) : _voice(voice), _share(std::move(share)) {
        _video = new VideoView(_share.track, this);
        _close = new RoundIconButton({.icon = QStringLiteral("close"),
                                      .onTap = [this] {
                                          if (ModalHost* host = ModalHost::containing(this)) host->dismiss();
                                      },
                                      .tooltip = QStringLiteral("بستن"),
                                      .size = pst().closeButton},
                                     this);
        // With this as the context object, the connection ends when the view is destroyed.
        connect(&_voice, &Observable::changed, this, [this] { _check(); });
    }
    VideoView* video() const { return _video; }

protected:
    // The two children have no layout and are placed by hand. At width 1000, with an inset of 16
    // and a button 40 wide, the button starts at 944. It is raised because the video covers the
    // whole area.
    void resizeEvent(QResizeEvent*) override {
        _video->setGeometry(rect());
        const QSize b = _close->sizeHint();
        const int inset = int(pst().closeInset);
        // The right edge, as a fixed side.
        _close->setGeometry(width() - inset - b.width(), inset, b.width(), b.height());
        _close->raise();
    }

private:
    void _check() {
        const auto& shares = _voice.shares();
        // An idle call counts as ended even if the list still has entries.
        const bool live = _voice.status() != VoiceStatus::idle &&
                          std::any_of(shares.begin(), shares.end(), [this](const ScreenShare& s) {
                              // The participant and the track must both match. Someone who stops
                              // and shares again with a new track is a different share, so the
                              // view closes instead of showing the old track.
                              return s.participantId == _share.participantId && s.track == _share.track;
                          });
        if (live) return;
        // Let go of the track at once: the view may outlive the share until it is deleted.
        _video->setTrack({});
        _share.track.reset();
        if (ModalHost* host = ModalHost::containing(this)) host->dismiss();
    }

    VoiceController& _voice;
    ScreenShare _share;  // holds the track while the view shows it
    VideoView* _video;
    RoundIconButton* _close;
};

}  // namespace

ScreenSpotlight::ScreenSpotlight(VoiceController& voice, QWidget* parent) : QWidget(parent), _voice(voice) {
    const ScreenSpotlightStyle& s = pst();
    setAttribute(Qt::WA_TranslucentBackground);
    followPalette(this);
    // Parent of the video, the own-share notice and the bar, so hiding it hides all three.
    _frame = new QWidget(this);
    _frame->setAttribute(Qt::WA_TranslucentBackground);
    // Starts without a track; sync() supplies one when another's share is in focus.
    _video = new VideoView({}, _frame, spotlightVideo());

    _own = new QWidget(_frame);
    auto* icon = new IconTapButton(QStringLiteral("screen_share"), s.accent, nullptr,
                                   derive(st::iconTapButton, [](IconTapButtonStyle& b) {
                                       b.iconSize = pst().ownIconSize;
                                       b.box = pst().ownIconSize;
                                   }));
    icon->setDisabled(true);
    auto* title = new TextBlock(QStringLiteral("صفحهٔ تو در حال اشتراک است"), [](const LumvanePalette& p) {
        return appTextStyle(pst().ownTitleSize, {.color = p.text, .weight = pst().ownTitleWeight});
    }, {.alignment = Qt::AlignHCenter | Qt::AlignTop, .wrap = true});
    _ownQuality = new TextBlock({}, st::caption.withSize(s.ownQualitySize), {.alignment = Qt::AlignHCenter | Qt::AlignTop});
    auto* stop = new DialogButton(QStringLiteral("توقف اشتراک"), derive(st::dialogDangerButton, [](DialogButtonStyle& b) {
        b.radius = pst().stopRadius;
        b.height = pst().stopHeight;
        b.labelSize = pst().stopTextSize;
        b.labelWeight = pst().stopTextWeight;
    }));
    // A click handler cannot await, so the stop is spawned. The notice goes away only when a later
    // sync() finds the share gone.
    stop->setClickedCallback([this] { spawn(_voice.stopScreenShare(), "spotlight: stop share"); });
    column(_own, {}, {Stretch{}, Item{icon, 0, Qt::AlignHCenter}, Gap{int(s.ownIconGap)}, title, Gap{int(s.ownQualityGap)},
                      _ownQuality, Gap{int(s.ownButtonGap)}, Item{stop, 0, Qt::AlignHCenter}, Stretch{}});

    _bar = new QWidget(_frame);
    _bar->setAttribute(Qt::WA_TranslucentBackground);
    auto* pill = new SharePill;
    // SharePill is local to this file, so the member is used through a static_cast in pillText()
    // and sync(). That holds only as long as nothing but a SharePill is stored here.
    _pillBox = pill;
    _chips = new QWidget;
    auto* chipRow = new QHBoxLayout(_chips);
    chipRow->setContentsMargins(QMargins());
    chipRow->setSpacing(s.chipGap);
    _fullScreen = new RoundIconButton({.icon = QStringLiteral("fullscreen"),
                                       .onTap = [this] {
                                           // _shown is tested at the moment of the tap, since the
                                           // share may have changed since the button was made. The
                                           // user's own share is not opened.
                                           if (_shown && !_shown->isLocal) openFullScreen(this, _voice, *_shown);
                                       },
                                       .tooltip = QStringLiteral("تمام‌صفحه"),
                                       .size = s.fullScreenButton});
    row(_bar, {.align = Qt::AlignVCenter}, {pill, Gap{int(s.chipsGap)}, _chips, Stretch{}, _fullScreen});
    // Needs the widgets above to exist, so it comes last.
    sync();
}

QString ScreenSpotlight::pillText() const { return static_cast<SharePill*>(_pillBox)->text(); }

QStringList ScreenSpotlight::chipLabels() const {
    QStringList labels;
    for (const auto& [id, chip] : _chipList) labels << chip->label();
    return labels;
}

// Null for an unknown participant, and for everyone while fewer than two shares exist, as there
// are no chips then.
ChoiceChip* ScreenSpotlight::chip(const QString& participantId) const {
    for (const auto& [id, chip] : _chipList) {
        if (id == participantId) return chip;
    }
    return nullptr;
}

void ScreenSpotlight::sync() {
    // Stored because the full-screen button and paintEvent() read it between calls.
    _shown = _voice.spotlightShare();
    const bool any = _shown.has_value();
    _frame->setVisible(any);
    // Returns before the chips and pill are touched; they keep their old content under the hidden
    // frame until a share is shown again.
    if (!any) {
        _video->setTrack({});  // lets go of a track that ended
        return;
    }
    const bool local = _shown->isLocal;
    _video->setVisible(!local);
    // The user's own share gets no track, so its picture is not rendered here and the notice
    // stands in its place.
    _video->setTrack(local ? nullptr : _shown->track);
    _own->setVisible(local);
    if (local) _ownQuality->setText(QStringLiteral("کیفیت ") + qualityLabel(_voice.shareHeight()));
    static_cast<SharePill*>(_pillBox)->setText(local ? QStringLiteral("صفحهٔ تو") : QStringLiteral("صفحهٔ ") + _shown->label);
    _fullScreen->setVisible(!local);

    // One chip per share when there are several, rebuilt when the list changes.
    const auto& shares = _voice.shares();
    // Stays empty for fewer than two shares. When [a, b] shrinks to [a], ids is empty against two
    // chips, so the lists differ, the chips are removed and the loop below breaks before making
    // new ones.
    std::vector<QString> ids;
    if (shares.size() >= 2) {
        for (const ScreenShare& share : shares) ids.push_back(share.participantId);
    }
    bool same = ids.size() == _chipList.size();
    // same is tested first, so lists of unequal length are never indexed. Order counts too: [a, b]
    // against [b, a] rebuilds.
    for (std::size_t i = 0; same && i < ids.size(); ++i) same = _chipList[i].first == ids[i];
    if (!same) {
        // deleteLater() matters if a chip's own tap leads back here through focusShare(): deleting
        // it directly would destroy it while its handler runs.
        for (auto& [id, chip] : _chipList) chip->deleteLater();
        _chipList.clear();
        for (const ScreenShare& share : shares) {
            if (shares.size() < 2) break;
            auto* chip = new ChoiceChip(share.isLocal ? QStringLiteral("من") : share.label, st::spotlightChip);
            const QString id = share.participantId;
            // The requested state is ignored; the check mark follows the controller's choice at
            // the next sync().
            chip->setRequestCallback([this, id](bool) { _voice.focusShare(id); });
            _chips->layout()->addWidget(chip);
            _chipList.emplace_back(id, chip);
        }
    }
    // Done on each call, not just after a rebuild, because the focus can move while the list stays
    // the same.
    for (auto& [id, chip] : _chipList) chip->setChecked(id == _shown->participantId);
    _chips->setVisible(!_chipList.empty());
    // The new pill text or chips may change the height the bar asks for, so the layout is run
    // again.
    _place();
}

QWidget* ScreenSpotlight::openFullScreen(QWidget* context, VoiceController& voice, const ScreenShare& share) {
    auto* view = new FullScreenShare(voice, share);
    const int inset = int(pst().fullScreenInset);
    const QSize window = context->window()->size();
    // Sized once from the window at opening: 1280 by 800 with an inset of 10 gives 1260 by 780,
    // the same margin the host is given below.
    view->setFixedSize(window - QSize(2 * inset, 2 * inset));
    ModalHost::open(context, view, {}, ModalOptions{.barrier = QColor(Qt::black), .inset = {inset, inset, inset, inset}});
    return view;
}

void ScreenSpotlight::resizeEvent(QResizeEvent*) { _place(); }

// _frame is placed in the spotlight's coordinates, but its children in the frame's own, hence
// rect() and not geometry() for them. A frame 800 wide with a bar inset of 12 leaves a bar of 776.
// The bar overlaps the video and has to be raised above it.
void ScreenSpotlight::_place() {
    const ScreenSpotlightStyle& s = pst();
    const QRect frame = rect().adjusted(int(s.insetX), int(s.top), -int(s.insetX), -int(s.bottom));
    _frame->setGeometry(frame);
    _video->setGeometry(_frame->rect());
    _own->setGeometry(_frame->rect());
    const int barHeight = _bar->sizeHint().height();
    _bar->setGeometry(int(s.barInsetX), int(s.barTop), frame.width() - 2 * int(s.barInsetX), barHeight);
    _bar->raise();
}

// The shadow is painted here and not by _frame because it spreads beyond the frame, where a
// child's painting would be cut off. With no share shown nothing is drawn.
void ScreenSpotlight::paintEvent(QPaintEvent*) {
    if (!_shown) return;
    const ScreenSpotlightStyle& s = pst();
    const LumvanePalette& palette = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(_frame->geometry());
    paintBoxShadow(p, frame, s.radius, BoxShadow{QColor::fromRgbF(0, 0, 0, s.shadowAlpha), {0, s.shadowOffsetY}, s.shadowBlur, 0});
    p.setBrush(QColor::fromRgbF(0, 0, 0, s.fillAlpha));
    p.setPen(QPen(palette.*s.border, 1));
    p.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), s.radius, s.radius);
}

}  // namespace vell
