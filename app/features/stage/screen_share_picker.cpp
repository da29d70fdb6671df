/*
 * Builds the dialog in which a user picks a screen or window and a capture quality, then hands
 * both to the voice controller. Sources arrive through load(), become tiles in _rebuildSources(),
 * and clicks land in the choice fields. _sync() copies those fields onto the widgets, so a change
 * is written to the fields first and followed by _sync(). load() and start() are coroutines that
 * can outlive the dialog, so each holds a QPointer and tests it after its await before touching
 * members. showScreenSharePicker() opens the dialog, sets off the first load and waits for the
 * close.
 */
#include "features/stage/screen_share_picker.h"

#include "features/stage/stage_styles.h"
#include "ui/chips.h"
#include "ui/buttons.h"
#include "ui/column.h"
#include "ui/flow_layout.h"
#include "ui/icon_tap_button.h"
#include "ui/icons.h"
#include "ui/kit.h"
#include "ui/mirror.h"
#include "ui/modal_host.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/progress.h"
#include "ui/round_icon_button.h"
#include "ui/text_block.h"
#include "ui/thin_scroll.h"
#include "ui/video_view.h"
#include "core/text.h"
#include "base/tasks.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>

#include <algorithm>
#include <cmath>

namespace vell {

QString qualityLabel(int height, bool fps60) {
    QString label = toPersianDigits(height) + u'p';
    // Both conditions must hold: 720 with fps60 set still reads as the plain height and "p".
    if (height >= 1080 && fps60) label += QStringLiteral(" · ۶۰ فریم");
    return label;
}

// Walks the ladder, not the limits, so the order is fixed, a repeated limit gives one entry and
// heights off the ladder drop out: limits {1080, 360, 720} give {720, 1080}. Empty limits give an
// empty list and so no chips.
std::vector<int> qualityChoices(const ScreenShareLimits& limits) {
    std::vector<int> out;
    for (int height : shareLadder) {
        if (std::find(limits.heights.begin(), limits.heights.end(), height) != limits.heights.end()) out.push_back(height);
    }
    return out;
}

int firstShareHeight(const ScreenShareLimits& limits) {
    // max_element on an empty range returns end(), which must not be dereferenced, so empty limits
    // are answered first. Limits {480, 720} give 720.
    if (limits.heights.empty()) return 480;
    return *std::max_element(limits.heights.begin(), limits.heights.end());
}

}  // namespace vell

namespace vell {
namespace {

const SharePickerStyle& kst() { return st::sharePicker; }
const SourceTileStyle& tst() { return st::sourceTile; }

// The style names a palette member instead of a colour, so p.*kst().text resolves against
// whichever palette is passed in. The titles take this function itself, not its result.
TextStyle sectionTitle(const LumvanePalette& p) {
    return appTextStyle(kst().sectionSize, {.color = p.*kst().text, .weight = kst().sectionWeight});
}

// A null image means either no bytes or bytes that could not be read; setSource() tells the two
// apart by looking at the bytes again.
QImage decode(const QByteArray& bytes) {
    QImage image;
    if (!bytes.isEmpty()) image.loadFromData(bytes);
    return image;
}

}  // namespace

// ---- SourceTile -----------------------------------------------------------------------------

SourceTile::SourceTile(CaptureSource source, QWidget* parent)
    : AbstractButton(parent), _chosenShown(tst().duration, curves::easeOut(), 0.0, this, [this] { update(); }) {
    followPalette(this);
    setSource(source);
}

void SourceTile::setSource(const CaptureSource& source) {
    // Compared before _source is overwritten, since afterwards the two would always be equal. A
    // changed name alone costs no decoding.
    const bool newPicture = source.thumbnail != _source.thumbnail;
    _source = source;
    if (newPicture) {
        // The old picture stays until the new one has decoded.
        const QImage image = decode(_source.thumbnail);
        // Three outcomes: a decoded picture replaces the old one, empty bytes clear it so the
        // placeholder icon is painted, and unreadable bytes leave it alone.
        if (!image.isNull() || _source.thumbnail.isEmpty()) _thumbnail = image;
    }
    setFixedSize(sizeHint());
    update();
}

void SourceTile::setChosen(bool chosen) {
    // The flag flips at once and sets the weight of the name, while the tween runs between 0 and 1
    // and carries the border and fill in paintEvent().
    _chosen = chosen;
    _chosenShown.setTarget(chosen ? 1.0 : 0.0);
}

// Depends on the style alone, so tiles are equal in size whatever their names. Room for two name
// lines is reserved even for a short name. With width 200 and pad 10 the inner width is 180 and
// the 16:9 thumbnail 101.25 high; the sum is rounded up so that the last line is not cut.
QSize SourceTile::sizeHint() const {
    const SourceTileStyle& s = tst();
    const double inner = s.width - 2 * s.pad;
    const double thumb = inner * 9.0 / 16.0;
    const double caption = 2 * appTextStyle(s.nameSize).lineHeight();
    return {int(s.width), int(std::ceil(2 * s.pad + thumb + s.captionGap + caption))};
}

void SourceTile::onStateChanged(State, Source) { update(); }

void SourceTile::paintEvent(QPaintEvent*) {
    const SourceTileStyle& s = tst();
    const LumvanePalette& palette = paletteOf(this);
    const double f = _chosenShown.value();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // With a rest border of 1 and a chosen border of 3, f = 0.5 gives 2. A pen is centred on its
    // path, so the card is inset by half the border to keep the outer half inside the widget.
    const double border = s.restBorder + (s.chosenBorder - s.restBorder) * f;
    const QRectF card = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    // Hovering doubles the rest alpha. It belongs to the rest end of the blend, so it fades out as
    // f nears 1.
    p.setBrush(lerpColor(withAlpha(palette.*s.text, s.restFillAlpha + (isOver() ? s.restFillAlpha : 0)),
                         withAlpha(palette.*s.accent, s.chosenFillAlpha), f));
    p.setPen(QPen(lerpColor(palette.*s.border, palette.*s.accent, f), border));
    p.drawRoundedRect(card, s.radius, s.radius);

    const double inner = width() - 2 * s.pad;
    const QRectF thumb(s.pad, s.pad, inner, inner * 9.0 / 16.0);
    QPainterPath clip;
    clip.addRoundedRect(thumb, s.thumbRadius, s.thumbRadius);
    // The clip rounds the thumbnail's corners. It has to be undone by restore(), or the caption
    // below would be clipped away.
    p.save();
    p.setClipPath(clip);
    p.fillRect(thumb, Qt::black);
    if (!_thumbnail.isNull()) {
        p.drawImage(letterBox(_thumbnail.size(), thumb), _thumbnail);
    } else {
        paintIcon(p, thumb, QStringLiteral("desktop_windows"), palette.*s.muted, s.iconSize);
    }
    p.restore();

    const double top = thumb.bottom() + s.captionGap;
    // The mark switches colour halfway through the tween instead of blending with it.
    const QColor mark = f > 0.5 ? palette.*s.accent : palette.*s.muted;
    const QRectF iconBox(s.pad, top, s.captionIcon, appTextStyle(s.nameSize).lineHeight());
    const QString icon = _source.type == CaptureSource::Type::screen ? QStringLiteral("desktop_windows") : QStringLiteral("web_asset");
    // Boxes are computed left to right and mirrored only when painted. The name box below starts
    // from iconBox.right(), so iconBox itself must stay unmirrored.
    paintIcon(p, mirrored(iconBox, width(), layoutDirection()), icon, mark, s.captionIcon);
    const QRectF name(iconBox.right() + s.captionGap, top, width() - iconBox.right() - s.captionGap - s.pad, height() - top - s.pad / 2);
    paintText(p, mirrored(name, width(), layoutDirection()), _source.name,
              appTextStyle(s.nameSize, {.color = palette.*s.text, .weight = _chosen ? s.nameWeightChosen : s.nameWeight}),
              {.alignment = Qt::AlignLeading | Qt::AlignTop, .wrap = true, .maxLines = 2});
    if (isFocusVisible()) paintFocusRing(p, QRectF(rect()), s.radius, palette.*s.accent);
}

// ---- ScreenSharePicker ----------------------------------------------------------------------

ScreenSharePicker::ScreenSharePicker(VoiceController& voice, CaptureSourceLister& lister, QWidget* parent)
    : QWidget(parent), _voice(voice), _lister(lister), _height(firstShareHeight(voice.shareLimits())) {
    const SharePickerStyle& s = kst();
    followPalette(this);
    setMaximumSize(int(s.maxWidth), int(s.maxHeight));

    auto* icon = new IconTapButton(QStringLiteral("screen_share"), s.accent, nullptr,
                                   derive(st::iconTapButton, [](IconTapButtonStyle& b) {
                                       b.iconSize = kst().titleIconSize;
                                       b.box = kst().titleIconSize;
                                   }));
    // Used as a picture only: it has no handler, and disabling it keeps it from acting as a
    // button.
    icon->setDisabled(true);
    auto* title = new TextBlock(QStringLiteral("اشتراک صفحه"), [](const LumvanePalette& p) {
        return appTextStyle(kst().titleSize, {.color = p.*kst().text, .weight = kst().titleWeight});
    }, {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true});
    // Built without a tap handler; _sync() gives and takes it as loading ends and starts.
    _refresh = new RoundIconButton({.icon = QStringLiteral("refresh"), .tooltip = QStringLiteral("تازه‌سازی"), .size = s.headerButton});
    auto* close = new RoundIconButton({.icon = QStringLiteral("close"), .onTap = [this] { _close(); },
                                       .tooltip = QStringLiteral("بستن"), .size = s.headerButton});
    auto* hint = new TextBlock(QStringLiteral("یک مانیتور یا پنجرهٔ یک برنامه را انتخاب کن. صدای بازی/برنامه ارسال نمی‌شود؛ "
                                              "بقیه فقط تصویر را می‌بینند."),
                               st::prose.withSize(s.hintSize).withHeight(s.hintHeight));

    // The source area: loading, an error, or the two sections.
    auto* area = new QWidget;
    _area = new QStackedLayout(area);
    _loadingBox = new QWidget;
    _loadingBox->setFixedHeight(int(s.loadingHeight));
    column(_loadingBox, {}, {Stretch{}, Item{new Spinner(st::progressRing.size), 0, Qt::AlignHCenter}, Stretch{}});
    _errorBox = new QWidget;
    _errorBox->setFixedHeight(int(s.errorHeight));
    _errorText = new TextBlock({}, st::error.withSize(s.errorSize).withWeight(500), {.alignment = Qt::AlignCenter, .wrap = true});
    column(_errorBox, {}, {Stretch{}, _errorText, Stretch{}});
    _scroll = new QScrollArea;
    // The content follows the viewport's width, so the flow layouts wrap their tiles to it and no
    // sideways scrolling is needed.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useThinScrollBar(_scroll);
    auto* lists = new QWidget;
    _screensTitle = new TextBlock(QStringLiteral("مانیتورها"), sectionTitle);
    _windowsTitle = new TextBlock(QStringLiteral("پنجرهٔ برنامه‌ها"), sectionTitle);
    _screensBox = new QWidget;
    _screens = new FlowLayout(_screensBox, s.tileGap, s.tileGap);
    _screens->setContentsMargins(QMargins());
    _windowsBox = new QWidget;
    _windows = new FlowLayout(_windowsBox, s.tileGap, s.tileGap);
    _windows->setContentsMargins(QMargins());
    column(lists, {}, {_screensTitle, Gap{int(s.sectionGap)}, _screensBox, Gap{int(s.sectionsGap)}, _windowsTitle,
                       Gap{int(s.sectionGap)}, _windowsBox, Stretch{}});
    _scroll->setWidget(lists);
    // Must come after setWidget(), which turns the background fill on.
    lists->setAutoFillBackground(false);  // the card shows through
    _area->addWidget(_loadingBox);
    _area->addWidget(_errorBox);
    _area->addWidget(_scroll);

    auto* qualityTitle = new TextBlock(QStringLiteral("کیفیت"), st::captionStrong.withWeight(s.qualityTitleWeight));
    auto* chipsBox = new QWidget;
    auto* chips = new FlowLayout(chipsBox, s.chipGapX, s.chipGapY);
    chips->setContentsMargins(QMargins());
    // The limits are read once, here and for the initial _height, so the chips of an open dialog
    // do not change with them.
    const bool fps60 = voice.shareLimits().maxFps >= 60;
    for (int height : qualityChoices(voice.shareLimits())) {
        auto* chip = new ChoiceChip(qualityLabel(height, fps60), st::qualityChip);
        // The requested state is ignored: chooseHeight() stores the height and _sync() checks the
        // matching chip. Tapping the checked chip therefore leaves it checked, as in a radio
        // group.
        chip->setRequestCallback([this, height](bool) { chooseHeight(height); });
        // _chips holds bare pointers, so the height travels on the chip for _sync() to compare
        // with _height.
        chip->setProperty("shareHeight", height);
        chips->addWidget(chip);
        _chips.push_back(chip);
    }

    auto* cancel = new GhostButton(QStringLiteral("انصراف"));
    cancel->setButtonHeight(s.buttonHeight);
    cancel->setClickedCallback([this] { _close(); });
    _startButton = new PrimaryButton(QStringLiteral("شروع اشتراک"));
    _startButton->setIcon(QStringLiteral("screen_share"));
    _startButton->setButtonHeight(s.buttonHeight);
    auto* buttons = row({Item{cancel, 1}, Item{_startButton, 2}}, {.gap = s.buttonGap});

    const int padX = int(s.padX), padY = int(s.padY);
    column(this, {.margins = {padX, padY, padX, padY}},
           {row({icon, Item{title, 1}, _refresh, close}, {.gap = space::sm, .align = Qt::AlignVCenter}), Gap{int(s.hintGap)},
            hint, Gap{int(s.sourcesGap)}, Item{area, 1}, Gap{int(s.qualityGap)}, qualityTitle, Gap{int(s.qualityTitleGap)},
            chipsBox, Gap{int(s.buttonsGap)}, buttons});
    // Has to stay last, since it dereferences the buttons, boxes and titles created above.
    _sync();
}

// Returns null for an unknown id. The pointer is good only until the next _rebuildSources(), which
// replaces the tiles.
SourceTile* ScreenSharePicker::tile(const QString& sourceId) const {
    for (SourceTile* tile : _tiles)
        if (tile->source().id == sourceId) return tile;
    return nullptr;
}

QCoro::Task<void> ScreenSharePicker::load() {
    const QPointer<ScreenSharePicker> self(this);
    // Only the newest call may write its result. If call 1 still waits when call 2 begins, call 1
    // wakes with 1 != 2 and leaves, and _loading stays set for call 2.
    const int attempt = ++_loadAttempt;
    _loading = true;
    _error.reset();
    _sync();
    // No value marks a failed read, while an empty vector is a successful read that found nothing.
    // The catch block touches no member, because the dialog may already be gone there.
    std::optional<std::vector<CaptureSource>> read;
    try {
        QSize box(kst().thumbWidth, kst().thumbHeight);
        read = co_await _lister.list(box);
    } catch (const std::exception& e) {
        qWarning("screen share: the sources could not be read: %s", e.what());
    }
    // The order matters: _loadAttempt is a member and may be read only once self is known to be
    // alive.
    if (!self || attempt != _loadAttempt) co_return;
    _loading = false;
    if (!read) {
        // The previous list and choice stay.
        _error = QStringLiteral("فهرست صفحه‌ها خوانده نشد؛ دوباره امتحان کن");
        _sync();
        co_return;
    }
    _sources = std::move(*read);
    // Runs only while nothing is chosen, so a refresh does not move the user's pick. The first
    // screen becomes the default; with windows alone the choice stays empty and the start button
    // does nothing.
    if (!_selectedId) {
        for (const CaptureSource& source : _sources) {
            if (source.type == CaptureSource::Type::screen) {
                _selectedId = source.id;
                break;
            }
        }
    }
    // New tiles begin unchosen, so _sync() must follow to mark the selected one.
    _rebuildSources();
    _sync();
}

QCoro::Task<void> ScreenSharePicker::start() {
    // _starting is set before the await, so a second tap during a pending start ends here.
    if (!_selectedId || _starting) co_return;
    const QPointer<ScreenSharePicker> self(this);
    _starting = true;
    _sync();
    // Copied into the coroutine's frame, because choose() can replace the field, or the dialog can
    // be deleted, during the wait.
    const QString source = *_selectedId;
    const int height = _height;
    // Closing the dialog meanwhile does not cancel the start; its result is then not shown.
    VoiceController& voice = _voice;
    const std::optional<QString> failure = co_await voice.startScreenShare(height, source);
    if (!self) co_return;
    // The controller answers with a message on failure and with nothing on success. On success
    // _starting stays true, which keeps the button busy while the dialog closes; the failure path
    // below clears it to allow another try.
    if (!failure) {
        Q_EMIT started();
        _close();
        co_return;
    }
    _starting = false;
    _sync();
    Toast::show(this, *failure, {.kind = ToastKind::error});
}

void ScreenSharePicker::choose(const QString& sourceId) {
    _selectedId = sourceId;
    _sync();
}

void ScreenSharePicker::chooseHeight(int height) {
    _height = height;
    _sync();
}

void ScreenSharePicker::_rebuildSources() {
    // deleteLater() lets a tile finish an event it may be handling. The list is cleared at once,
    // so tile() and _sync() do not meet the old tiles.
    for (SourceTile* tile : _tiles) tile->deleteLater();
    _tiles.clear();
    for (const CaptureSource& source : _sources) {
        auto* tile = new SourceTile(source);
        // The callback keeps its own copy of the id, since source refers into _sources, which the
        // next load replaces.
        const QString id = source.id;
        tile->setClickedCallback([this, id] { choose(id); });
        (source.type == CaptureSource::Type::screen ? _screens : _windows)->addWidget(tile);
        _tiles.push_back(tile);
    }
}

// Writes the state onto the widgets in full on each call, so callers need not know what a change
// affects. Loading wins over an error, and an error over the list.
void ScreenSharePicker::_sync() {
    // An empty function while loading keeps the button from starting a second read.
    _refresh->setOnTap(_loading ? std::function<void()>() : [this] { spawn(load(), "screen share: refresh"); });
    if (_loading) {
        _area->setCurrentWidget(_loadingBox);
    } else if (_error) {
        _errorText->setText(*_error);
        _area->setCurrentWidget(_errorBox);
    } else {
        _area->setCurrentWidget(_scroll);
    }
    // A section's title and box hide together, so a list without screens shows the windows alone.
    const auto has = [this](CaptureSource::Type type) {
        return std::any_of(_sources.begin(), _sources.end(), [type](const CaptureSource& s) { return s.type == type; });
    };
    _screensTitle->setVisible(has(CaptureSource::Type::screen));
    _screensBox->setVisible(has(CaptureSource::Type::screen));
    _windowsTitle->setVisible(has(CaptureSource::Type::window));
    _windowsBox->setVisible(has(CaptureSource::Type::window));
    for (SourceTile* tile : _tiles) tile->setChosen(_selectedId && tile->source().id == *_selectedId);
    for (ChoiceChip* chip : _chips) chip->setChecked(chip->property("shareHeight").toInt() == _height);
    _startButton->setClickedCallback(_selectedId ? std::function<void()>([this] { spawn(start(), "screen share: start"); })
                                                 : std::function<void()>());
    _startButton->setBusy(_starting);
}

void ScreenSharePicker::_close() {
    // Outside a host the lookup gives null and closing does nothing.
    if (ModalHost* host = ModalHost::containing(this)) host->dismiss();
}

QSize ScreenSharePicker::sizeHint() const { return {int(kst().maxWidth), int(kst().maxHeight)}; }

void ScreenSharePicker::paintEvent(QPaintEvent*) {
    const SharePickerStyle& s = kst();
    const LumvanePalette& palette = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(solidSurface(palette));
    p.setPen(QPen(palette.*s.border, 1));
    // The half-pixel inset centres the 1-pixel pen within a pixel row, which keeps the outline
    // sharp.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), s.radius, s.radius);
}

QCoro::Task<void> showScreenSharePicker(QWidget* context, VoiceController& voice, CaptureSourceLister& lister) {
    auto* picker = new ScreenSharePicker(voice, lister);
    const SharePickerStyle& s = kst();
    const int margin = int(s.margin);
    picker->resize(int(s.maxWidth), int(s.maxHeight));
    // The dialog is opened first, the load is spawned beside it, and only then is the answer
    // awaited. Awaiting at once would hold back the load until the dialog had closed. The answer
    // itself is dropped, as the picker reports through the controller.
    QCoro::Task<std::optional<QVariant>> asked = ModalHost::ask(
        context, picker,
        ModalOptions{.barrier = QColor::fromRgbF(0, 0, 0, s.barrierAlpha), .inset = {margin, margin, margin, margin}});
    spawn(picker->load(), "screen share: sources");
    co_await std::move(asked);
}

}  // namespace vell
