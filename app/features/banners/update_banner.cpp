/*
 * Shows one floating update card whose content and visibility follow the updater's state. Each
 * change the updater reports runs _sync, which decides whether the card is wanted, refills it
 * while it is, and starts the coming or going of the card. _fill writes texts and section
 * visibility, _place then anchors the card by its new height, and _applyMotion turns the
 * animation's value into opacity, offset and the widget's mask. The flag _wanted is shared by
 * these steps: it picks the motion curve and decides whether the card is hidden when the animation
 * ends. The updater is held by reference and must outlive the banner.
 */
#include "features/banners/update_banner.h"

#include "features/banners/banner_styles.h"
#include "ui/buttons.h"
#include "ui/column.h"
#include "ui/glass.h"
#include "ui/icons.h"
#include "ui/kit.h"
#include "ui/outset_effect.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/text_block.h"
#include "core/palette.h"
#include "core/text.h"
#include "base/tasks.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace vell {

// Without a manifest there is nothing to show, and _fill relies on that: it dereferences the
// manifest without a test of its own. The switch has no default, so a compiler that checks enum
// switches can point here when a status is added.
bool updateCardShown(UpdateStatus status, bool hasManifest, bool dismissed) {
    if (!hasManifest || dismissed) return false;
    switch (status) {
    case UpdateStatus::available:
    case UpdateStatus::downloading:
    case UpdateStatus::ready:
    case UpdateStatus::installing:
    case UpdateStatus::error: return true;
    case UpdateStatus::idle:
    case UpdateStatus::checking: return false;
    }
    return false;
}

// Ready and installing share one sentence that leaves the version out. Available breaks out to the
// last return together with idle and checking, two statuses for which updateCardShown keeps the
// card away.
QString updateHeadline(UpdateStatus status, const QString& version) {
    const QString shown = toPersianDigits(version);
    switch (status) {
    case UpdateStatus::downloading: return QStringLiteral("در حال دانلود نسخه‌ی ") + shown + QStringLiteral("…");
    case UpdateStatus::ready:
    case UpdateStatus::installing: return QStringLiteral("در حال نصب؛ برنامه خودش دوباره باز می‌شود");
    case UpdateStatus::error: return QStringLiteral("به‌روزرسانی انجام نشد");
    case UpdateStatus::available:
    case UpdateStatus::idle:
    case UpdateStatus::checking: break;
    }
    return QStringLiteral("نسخه‌ی ") + shown + QStringLiteral(" آماده است");
}

// An empty optional equals neither code, so a failure without a code gets the general sentence, as
// does a code not listed here.
QString updateErrorLine(const std::optional<QString>& code) {
    if (code == QStringLiteral("bad-signature") || code == QStringLiteral("bad-hash")) {
        return QStringLiteral("فایل به‌روزرسانی معتبر نبود و نصب نشد. بعداً دوباره امتحان کن.");
    }
    return QStringLiteral("دانلود به‌روزرسانی ناموفق بود. دوباره امتحان کن.");
}

QString updatePercent(double progress) {
    const int percent = int(std::lround(std::clamp(progress, 0.0, 1.0) * 100));
    return toPersianDigits(percent) + QStringLiteral("٪");
}

const QString UpdateBanner::updateLabel = QStringLiteral("به‌روزرسانی");
const QString UpdateBanner::retryLabel = QStringLiteral("تلاش دوباره");
const QString UpdateBanner::laterLabel = QStringLiteral("بعداً");

namespace {

// Both buttons take their height from the same style value, 42, so they line up in their shared
// row.
const ButtonStyle updateButtonStyle = derive(st::primaryButton, [](ButtonStyle& s) { s.height = st::updateBanner.buttonHeight; });
const ButtonStyle laterButtonStyle = derive(st::ghostButton, [](ButtonStyle& s) { s.height = st::updateBanner.buttonHeight; });

// The icon on its gradient tile.
class IconTile : public QWidget {
public:
    IconTile() {
        const int side = int(st::updateBanner.tileSize);
        setFixedSize(side, side);
        followPalette(this);
    }
    void setIcon(const QString& icon) {
        // _fill sets the icon on every change of the updater, also for each step of a download; an
        // unchanged icon costs no repaint.
        if (icon == _icon) return;
        _icon = icon;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const UpdateBannerStyle& st = st::updateBanner;
        const LumvanePalette& palette = paletteOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        QPainterPath path;
        path.addRoundedRect(box, st.tileRadius, st.tileRadius);
        p.fillPath(path, accentGradient(palette, box));
        paintIcon(p, box, _icon, palette.*st.onTile, st.tileIconSize);
    }

private:
    QString _icon;
};

// A note with its accent dot before it.
class NoteDot : public QWidget {
public:
    NoteDot() {
        const UpdateBannerStyle& st = st::updateBanner;
        // The widget is about as tall as one line of note text, so the dot sits beside the first
        // line when a note wraps: 12.5 * 1.55 = 19.375 is rounded up to 20, and the 6 wide dot
        // starts at (20 - 6) / 2 = 7.
        setFixedSize(int(st.noteDot), int(std::ceil(st.noteSize * 1.55)));
        followPalette(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const double d = st::updateBanner.noteDot;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(paletteOf(this).*st::updateBanner.dot);
        p.drawEllipse(QRectF(0, (height() - d) / 2, d, d));
    }
};

// Takes the palette as an argument instead of holding a colour, so the same function gives the
// right style for whichever palette it is asked with.
TextStyle noteStyle(const LumvanePalette& p) { return appTextStyle(st::updateBanner.noteSize, {.color = p.*st::updateBanner.muted}); }

}  // namespace

// The download bar: a rounded track with the fill gliding to each new fraction.
class UpdateBanner::Bar : public QWidget {
public:
    Bar() : _value(st::updateBanner.barDuration, curves::easeOut(), 0, this, [this] { update(); }) {
        setFixedHeight(int(st::updateBanner.barHeight));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        followPalette(this);
    }
    // With glide the shown value moves to the new fraction over barDuration; without it the bar
    // stands there at once. _fill uses the jump when the bar is about to appear, so that it does
    // not run from an old value.
    void setValue(double value, bool glide) {
        if (glide) {
            _value.setTarget(value);
        } else {
            _value.jumpTo(value);
        }
        update();
    }
    double value() const { return _value.value(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const UpdateBannerStyle& st = st::updateBanner;
        const LumvanePalette& palette = paletteOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF track(rect());
        const double r = track.height() / 2;
        p.setBrush(palette.*st.track);
        p.drawRoundedRect(track, r, r);
        const double fraction = std::clamp(_value.value(), 0.0, 1.0);
        // At zero only the track is painted. This test must come before the minimum width below,
        // which would otherwise draw a full round dot for no progress.
        if (fraction <= 0) return;
        // Fills from the physical left, as the card's place is.
        const QRectF fill(track.left(), track.top(), std::max(track.height(), track.width() * fraction), track.height());
        p.setBrush(palette.*st.bar);
        p.drawRoundedRect(fill, r, r);
    }

private:
    Tween _value;
};

UpdateBanner::UpdateBanner(Updater& updater, QWidget* parent)
    : QWidget(parent), _updater(updater), _switch(st::updateBanner.switchDuration) {
    const UpdateBannerStyle& st = st::updateBanner;
    setAttribute(Qt::WA_NoSystemBackground);

    // The slot is not in a layout of the banner; _place sets its geometry by hand. The banner
    // itself covers the whole layer.
    _slot = new QWidget(this);
    _slot->setFixedWidth(int(st.width));
    auto* content = new QWidget;
    auto* tile = new IconTile;
    _tile = tile;
    _headline = new TextBlock({}, [](const LumvanePalette& p) {
        return appTextStyle(st::updateBanner.headlineSize,
                            {.color = p.*st::updateBanner.headline, .weight = st::updateBanner.headlineWeight});
    }, {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .wrap = true});

    _notesBox = new QWidget;
    auto* notes = column(_notesBox, {.gap = int(st.noteGap)}, {});
    // The note lines are made once, maxNotes of them, and _fill reuses them by index. Notes of the
    // manifest beyond the third have no line and are not shown.
    for (int i = 0; i < st.maxNotes; ++i) {
        auto* text = new TextBlock({}, noteStyle);
        auto* line = new QWidget;
        row(line, {.gap = int(st.noteDotGap)}, {Item{new NoteDot, 0, Qt::AlignTop}, Item{text, 1}});
        notes->addWidget(line);
        _notes.push_back(text);
    }
    _error = new TextBlock({}, [](const LumvanePalette& p) {
        return appTextStyle(st::updateBanner.lineSize, {.color = p.*st::updateBanner.muted});
    });

    _progressBox = new QWidget;
    _bar = new Bar;
    _percent = new TextBlock({}, [](const LumvanePalette& p) {
        return appTextStyle(st::updateBanner.percentSize, {.color = p.*st::updateBanner.muted});
    }, {.alignment = Qt::AlignLeading | Qt::AlignTop});
    column(_progressBox, {.gap = int(st.percentGap)}, {_bar, _percent});

    _buttons = new QWidget;
    _update = new PrimaryButton(updateLabel, updateButtonStyle);
    _update->setIcon(QStringLiteral("download"));
    _later = new GhostButton(laterLabel, laterButtonStyle);
    _later->setFixedWidth(int(st.laterWidth));
    row(_buttons, {.gap = int(st.buttonGap)}, {Item{_update, 1}, _later});
    QPointer<UpdateBanner> self(this);
    _update->setClickedCallback([self] {
        if (!self) return;
        // The lambda captures nothing and gets the pointer as a parameter, because a parameter is
        // kept in the coroutine's frame while a capture would die with the temporary lambda at the
        // first suspension. The banner can be destroyed during the wait, so it is tested again
        // before the toast.
        spawn([](QPointer<UpdateBanner> banner) -> QCoro::Task<void> {
            const std::optional<QString> refusal = co_await banner->_updater.updateNow();
            // This system installs updates its own way: say so.
            if (refusal && banner) Toast::show(banner, *refusal, {.kind = ToastKind::info});
        }(self), "update now");
    });
    _later->setClickedCallback([self] {
        if (self) self->_updater.dismiss();
    });

    column(content, {.gap = int(st.sectionGap)},
           {row({tile, Gap{int(st.headlineGap)}, Item{_headline, 1}}), _notesBox, _error, _progressBox, _buttons});
    _glass = new GlassPanel(content, {.padding = st.padding, .radius = st.radius, .strong = true,
                                      .glow = std::nullopt});
    column(_slot, {}, {_glass});
    _slot->hide();

    connect(&_switch, &Animation::valueChanged, this, [this] { _applyMotion(); });
    // The animation ends in both directions, so _wanted tells them apart: the slot is hidden only
    // after leaving. Hiding it earlier would cut off the way out.
    connect(&_switch, &Animation::finished, this, [this] {
        if (!_wanted) _slot->hide();
        _applyMotion();
    });
    auto recolor = [this] {
        QColor glow = paletteOf(this).*st::updateBanner.glow;
        glow.setAlphaF(float(st::updateBanner.glowAlpha));
        _glass->outerShadow()->setShadows(GlassPanel::shadowsFor(paletteOf(this), glow));
    };
    followPalette(this, recolor);
    connect(&_updater, &Observable::changed, this, [this] { _sync(); });
    recolor();
    // The changed signal reports only what happens from now on, so an offer the updater already
    // holds is picked up here. It has to come last, since _sync writes to the widgets built above.
    _sync();
}

UpdateBanner::~UpdateBanner() = default;

QWidget* UpdateBanner::card() const { return _slot; }
QString UpdateBanner::headline() const { return _headline->text(); }

QStringList UpdateBanner::notes() const {
    QStringList shown;
    // The box is tested first because _fill sets the lines by the manifest alone: in the
    // downloading status a line can be unhidden inside a hidden box.
    if (_notesBox->isHidden()) return shown;
    for (TextBlock* note : _notes) {
        if (!note->parentWidget()->isHidden()) shown << note->text();
    }
    return shown;
}

QString UpdateBanner::errorLine() const { return _error->isHidden() ? QString() : _error->text(); }
bool UpdateBanner::showsProgress() const { return !_progressBox->isHidden(); }
QString UpdateBanner::percentText() const { return _percent->text(); }
double UpdateBanner::barValue() const { return _bar->value(); }
bool UpdateBanner::showsButtons() const { return !_buttons->isHidden(); }

void UpdateBanner::_sync() {
    const bool wanted = updateCardShown(_updater.status(), _updater.manifest().has_value(), _updater.dismissed());
    // While the card leaves it keeps what it showed last.
    if (wanted) _fill();
    // Most updater changes, such as download progress, end here: the content is refreshed above
    // and the running motion is left alone.
    if (wanted == _wanted) return;
    // Set before _place and _applyMotion, which read it to choose the curve for the new direction.
    _wanted = wanted;
    if (wanted) {
        _slot->show();
        _place();
        _switch.forward();
    } else {
        _switch.reverse();
    }
    _applyMotion();
}

// Needs a manifest, so it is called only when updateCardShown has agreed. The sections are
// switched by status: notes with available, the error line with error, the bar with downloading,
// the buttons with available or error.
void UpdateBanner::_fill() {
    const UpdateStatus status = _updater.status();
    const UpdateManifest& manifest = *_updater.manifest();
    static_cast<IconTile*>(_tile)->setIcon(status == UpdateStatus::error ? QStringLiteral("error")
                                                                         : QStringLiteral("system_update"));
    _headline->setText(updateHeadline(status, manifest.version));

    const bool notes = status == UpdateStatus::available && !manifest.notes.isEmpty();
    for (std::size_t i = 0; i < _notes.size(); ++i) {
        const bool has = qsizetype(i) < manifest.notes.size();
        _notes[i]->setText(has ? manifest.notes[qsizetype(i)] : QString());
        _notes[i]->parentWidget()->setVisible(has);
    }
    _notesBox->setVisible(notes);

    _error->setVisible(status == UpdateStatus::error);
    if (status == UpdateStatus::error) _error->setText(updateErrorLine(_updater.error()));

    const bool downloading = status == UpdateStatus::downloading;
    // Has to run before the box is made visible below, since the hidden box is how the start of a
    // download is recognized. isHidden reads the box's own flag, so it also works while the slot
    // around it is hidden.
    if (downloading && _progressBox->isHidden()) _bar->setValue(_updater.progress(), false);
    if (downloading) _bar->setValue(_updater.progress(), true);
    _percent->setText(updatePercent(_updater.progress()));
    _progressBox->setVisible(downloading);

    const bool buttons = status == UpdateStatus::available || status == UpdateStatus::error;
    _buttons->setVisible(buttons);
    _update->setLabel(status == UpdateStatus::error ? retryLabel : updateLabel);
    // The sections shown have changed the card's height, so its top edge must be worked out anew.
    _place();
}

void UpdateBanner::_place() {
    const UpdateBannerStyle& st = st::updateBanner;
    // The height has to be asked for at the fixed width, because a wrapped headline or note makes
    // the card taller.
    const int height = _slot->layout()->hasHeightForWidth() ? _slot->layout()->heightForWidth(int(st.width))
                                                             : _slot->sizeHint().height();
    // The bottom edge stays put and the card grows upward: in a layer 800 high, a card 200 high
    // with margin 20 starts at 800 - 20 - 200 = 580.
    _slot->setGeometry(int(st.margin), this->height() - int(st.margin) - height, int(st.width), height);
    _applyMotion();
}

void UpdateBanner::_applyMotion() {
    const UpdateBannerStyle& st = st::updateBanner;
    const double t = _switch.value();
    // In with a slight overshoot; out along the same path, slowly first.
    const double p = _wanted ? curves::easeOutBack().valueForProgress(t) : 1.0 - curves::easeIn().valueForProgress(1.0 - t);
    // At p = 0 a card of 340 by 200 stands 51 further left and 50 lower; at p = 1 it is in place.
    // The overshoot takes p above 1, which carries the offset slightly past its end, while the
    // opacity below is clamped.
    const QPointF offset(-(1.0 - p) * st.slideX * _slot->width(), (1.0 - p) * st.slideY * _slot->height());
    if (OutsetEffect* effect = _glass->outerShadow()->effect()) {
        effect->setMotion(this, std::clamp(p, 0.0, 1.0), offset);
    }
    // Only the card takes the pointer; the stage under the rest of the layer gets it.
    if (_slot->isHidden() || t <= 0) {
        // One pixel outside the widget, not an empty region: setting an empty mask in Qt removes
        // the mask, and the invisible layer would then take every click.
        setMask(QRegion(-2, -2, 1, 1));
    } else {
        const int reach = int(st.shadowReach);
        // The mask follows the moving card and also clips painting, so it is grown by shadowReach
        // to leave the shadow uncut.
        setMask(QRegion(_slot->geometry().translated(offset.toPoint()).adjusted(-reach, -reach, reach, reach)));
    }
}

// The slot is placed from the bottom edge, so a new layer height moves it.
void UpdateBanner::resizeEvent(QResizeEvent*) { _place(); }

}  // namespace vell
