/*
 * Builds one of two settings pages, the call hotkeys or the in-game overlay, and keeps its
 * controls in step with the stored settings. A control does not update its neighbours itself: its
 * callback starts a task that writes to the settings, whose change notification runs refresh(),
 * which reads the values back into the controls. The page is chosen at construction and only its
 * controls are created, so the building and refreshing code branches on it. Capturing a hotkey and
 * relaunching with administrator rights are coroutines that can outlive the widget, so they hold
 * guarded pointers to it.
 */
#include "features/settings/hotkey_overlay_section.h"

#include "features/settings/hotkey_capture_dialog.h"
#include "features/settings/settings_rows.h"

#include "ui/buttons.h"
#include "ui/chips.h"
#include "ui/column.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/key_chip.h"
#include "ui/kit.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/round_icon_button.h"
#include "ui/slider.h"
#include "ui/slider_styles.h"
#include "ui/text_block.h"
#include "ui/toggles.h"

#include "core/api.h"
#include "core/text.h"
#include "core/vell_app.h"

#include "base/tasks.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vell {

namespace {

constexpr double minScale = 0.7;
constexpr double maxScale = 1.8;
// The range spans 1.1, which 11 divides into parts of 0.1. A change to either bound needs this
// count changed with it to keep round tenths.
constexpr int scaleSteps = 11;

// The rounded box the administrator hint sits in.
class HintBox : public QWidget {
public:
    explicit HintBox(const HotkeyOverlaySectionStyle& style) : _st(style) { followPalette(this); }

protected:
    void paintEvent(QPaintEvent*) override {
        const LumvanePalette& palette = paletteOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half the border goes to each side of the path, so this inset (0.5 for a border of 1)
        // keeps the outline from being cut at the widget's edge.
        const double half = _st.boxBorderWidth / 2;
        p.setPen(QPen(palette.*_st.boxBorder, _st.boxBorderWidth));
        p.setBrush(scaleAlpha(palette.*_st.boxFill, _st.boxFillAlpha));
        p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), _st.boxRadius, _st.boxRadius);
    }

private:
    HotkeyOverlaySectionStyle _st;
};

// An icon alone, in a palette role.
class IconMark : public QWidget {
public:
    IconMark(QString icon, double size, PaletteRole color) : _icon(std::move(icon)), _size(size), _color(color) {
        // Rounded up so a fractional size is not cropped: 20 stays 20, 20.5 takes 21.
        setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
        followPalette(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The role is resolved at each paint, so a palette change needs only a repaint.
        paintIcon(p, QRectF(rect()), _icon, paletteOf(this).*_color, _size);
    }

private:
    QString _icon;
    double _size;
    PaletteRole _color;
};

}  // namespace

// The switch has no default, so compilers that check enum switches can point out a new action
// without a label. The empty string is left for values outside the enum.
QString hotkeyActionLabel(HotkeyAction action) {
    switch (action) {
    case HotkeyAction::pushToTalk: return QStringLiteral("فشار برای صحبت (Push-to-talk)");
    case HotkeyAction::toggleMute: return QStringLiteral("بستن/باز کردن میکروفون");
    case HotkeyAction::toggleDeafen: return QStringLiteral("بستن/باز کردن صدا");
    case HotkeyAction::leaveCall: return QStringLiteral("ترک تماس");
    }
    return {};
}

QString overlayCornerLabel(OverlayCorner corner) {
    switch (corner) {
    case OverlayCorner::topRight: return QStringLiteral("بالا راست");
    case OverlayCorner::topLeft: return QStringLiteral("بالا چپ");
    case OverlayCorner::bottomRight: return QStringLiteral("پایین راست");
    case OverlayCorner::bottomLeft: return QStringLiteral("پایین چپ");
    }
    return {};
}

// Indexes count from 0 and labels from 1. The size is the difference of the edges, so a display
// left of the primary one, from -1920 to 0, still reads 1920 wide.
QString monitorChipLabel(int index, const MonitorInfo& monitor) {
    QString label = QStringLiteral("نمایشگر ") + toPersianDigits(QString::number(index + 1));
    if (monitor.primary) label += QStringLiteral(" (اصلی)");
    label += QStringLiteral("  ·  ");
    label += toPersianDigits(QStringLiteral("%1×%2").arg(monitor.right - monitor.left).arg(monitor.bottom - monitor.top));
    return label;
}

// Rounds instead of truncating, because products such as 1.15 * 100 fall just below the whole
// number in binary and would read 114.
QString overlayScaleText(double scale) {
    return toPersianDigits(QString::number(std::lround(scale * 100))) + QStringLiteral("٪");
}

const QString HotkeyOverlaySection::unboundText = QStringLiteral("تنظیم نشده");
const QString HotkeyOverlaySection::clearTip = QStringLiteral("پاک کردن");
// Takes the place of the push-to-talk row: _refreshHotkeys shows one or the other, depending on
// the push-to-talk mode.
const QString HotkeyOverlaySection::pushToTalkNote = QStringLiteral(
    "کلید «فشار برای صحبت» وقتی دیده می‌شود که حالتش را از بخش «صدا و میکروفون» روشن کنی.");
const QString HotkeyOverlaySection::hotkeysNote = QStringLiteral(
    "کلیدها وسط بازی هم کار می‌کنند و فقط وقتی در تماس هستی فعال‌اند. روی کیبورد فارسی هم کار می‌کنند (کلید فیزیکی "
    "ثبت می‌شود).");
const QString HotkeyOverlaySection::adminHeading = QStringLiteral("کلید وسط یک بازی کار نمی‌کند؟");
const QString HotkeyOverlaySection::adminText = QStringLiteral(
    "اگر آن بازی با دسترسی مدیر (Run as administrator) اجرا شده، ویندوز اجازه نمی‌دهد برنامه‌ای با دسترسی عادی "
    "کلیدهایش را ببیند. راهش این است که Corvantine Vell را هم با دسترسی مدیر باز کنی. برنامه بسته و دوباره باز "
    "می‌شود و ویندوز یک بار تأیید می‌خواهد.");
const QString HotkeyOverlaySection::relaunchLabel = QStringLiteral("اجرای دوباره با دسترسی مدیر");
const QString HotkeyOverlaySection::overlayNote = QStringLiteral(
    "وقتی در تماس هستی، آواتار و نام همه روی صفحه (حتی روی بازی) دیده می‌شود و دور آواتار کسی که صحبت می‌کند حلقهٔ "
    "سبز می‌افتد. کلیک و کیبورد از آن رد می‌شود و بازی را مختل نمی‌کند.");
const QString HotkeyOverlaySection::noMonitorsText = QStringLiteral("نمایشگری پیدا نشد");
const QString HotkeyOverlaySection::previewLabel = QStringLiteral("نمایش آزمایشی (۶ ثانیه)");
const QString HotkeyOverlaySection::fullscreenTip = QStringLiteral(
    "نکته: روی بازی‌هایی که «تمام‌صفحهٔ انحصاری» (Exclusive Fullscreen) هستند ویندوز اجازهٔ کشیدن چیزی را به هیچ "
    "برنامه‌ای نمی‌دهد. بازی را روی حالت Windowed یا Borderless (بدون حاشیه) بگذار.");

// Builds only the controls of the given page. The pointers of the other page stay null for the
// life of the widget, and so do the accessors that return them.
HotkeyOverlaySection::HotkeyOverlaySection(VellApp& app, QWidget* parent, Page page)
    : QWidget(parent), _app(app), _settings(app.settings()), _page(page), _st(st::hotkeyOverlaySection) {
    QVBoxLayout* blocks = column(this, {.gap = _st.gap}, {});
    if (_page == Page::hotkeys) {
        _buildHotkeys(blocks);
    } else {
        _buildOverlay(blocks);
    }
    // Taller room than the blocks need stays below them.
    addToBox(blocks, {Stretch{}});
    // Must follow the build step, since it dereferences the controls made there. The connection
    // below has this widget as its context, so it ends when the widget is destroyed.
    refresh();
    connect(&_settings, &Observable::changed, this, [this] { refresh(); });
}

// Makes one row per action, then the notes and the administrator box. Visibility and bindings are
// left to _refreshHotkeys, which the constructor calls next.
void HotkeyOverlaySection::_buildHotkeys(QBoxLayout* blocks) {
    auto* rows = new QWidget;
    QVBoxLayout* rowColumn = column(rows, {.gap = _st.rowGap}, {});
    for (HotkeyAction action : allHotkeyActions) {
        // The enum value is the index into _rows, which has as many entries as allHotkeyActions,
        // so the values must run from 0 without gaps.
        BindingRow& binding = _rows[std::size_t(action)];
        binding.row = new QWidget;
        binding.chip = new KeyChip(unboundText);
        // The action is captured by value because the callback runs long after this loop has
        // ended.
        binding.chip->setClickedCallback([this, action] { spawn(_capture(action), "settings: hotkey capture"); });
        binding.clear = new RoundIconButton({.icon = QStringLiteral("close"),
                                             .onTap = [this, action] {
                                                 // Storing no hotkey removes the binding. The chip
                                                 // and this button change later, when the settings
                                                 // notify.
                                                 spawn(_settings.setHotkey(action, std::nullopt), "settings: hotkey clear");
                                             },
                                             .tooltip = clearTip,
                                             .size = _st.clearButtonSize});
        // The chips line up whether or not a row has a binding to clear.
        QSizePolicy keep = binding.clear->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        binding.clear->setSizePolicy(keep);
        auto* label = new TextBlock(hotkeyActionLabel(action), _st.rowLabel);
        row(binding.row, {.gap = _st.rowSpacing},
            {Item{label, 1, Qt::AlignVCenter}, Item{binding.chip, 0, Qt::AlignVCenter},
             Item{binding.clear, 0, Qt::AlignVCenter}});
        addToBox(rowColumn, {binding.row});
    }
    _pttNote = settingsNote(pushToTalkNote);

    _adminBox = new HintBox(_st);
    auto* heading = new QWidget;
    row(heading, {.gap = _st.boxIconGap},
        {Item{new IconMark(QStringLiteral("shield"), _st.boxIconSize, _st.boxIcon), 0, Qt::AlignVCenter},
         Item{new TextBlock(adminHeading, _st.boxHeading), 1, Qt::AlignVCenter}});
    _relaunch = new GhostButton(relaunchLabel);
    _relaunch->setIcon(QStringLiteral("shield"));
    _relaunch->setClickedCallback([this] { spawn(_relaunchElevated(), "settings: relaunch elevated"); });
    column(_adminBox,
           {.gap = _st.boxGap, .margins = {_st.boxPadding, _st.boxPadding, _st.boxPadding, _st.boxPadding}},
           {heading, settingsNote(adminText), Item{_relaunch, 0, Qt::AlignLeading}});

    addToBox(blocks, {rows, _pttNote, settingsNote(hotkeysNote), _adminBox});
}

// Makes the overlay controls without values; _refreshOverlay fills them in. Each callback names
// just the one field its control stands for in the update it sends.
void HotkeyOverlaySection::_buildOverlay(QBoxLayout* blocks) {
    _enabled = new SettingsSwitchRow(QStringLiteral("نمایش پوشش روی بازی"), QStringLiteral("فقط وقتی در تماس هستی دیده می‌شود"));
    _enabled->setOnChanged([this](bool on) { spawn(_settings.setOverlay({.enabled = on}), "settings: overlay"); });
    _onlySpeaking = new SettingsSwitchRow(QStringLiteral("فقط کسانی که صحبت می‌کنند"),
                                          QStringLiteral("اگر خاموش باشد، همهٔ افراد حاضر در تماس دیده می‌شوند"));
    _onlySpeaking->setOnChanged([this](bool on) { spawn(_settings.setOverlay({.onlySpeaking = on}), "settings: overlay"); });

    _monitorRow = new QWidget;
    _monitorFlow = new FlowLayout(_monitorRow, _st.chipSpacing, _st.chipSpacing);
    _monitorFlow->setStartAligned(true);
    _noMonitors = settingsNote(noMonitorsText);
    // The line shares the flow with the display chips, so it appears in their place when there are
    // none.
    _monitorFlow->addWidget(_noMonitors);

    auto* corners = new QWidget;
    auto* cornerFlow = new FlowLayout(corners, _st.chipSpacing, _st.chipSpacing);
    cornerFlow->setStartAligned(true);
    for (OverlayCorner corner : overlayCornerOrder) {
        auto* chip = new ChoiceChip(overlayCornerLabel(corner));
        chip->setRequestCallback(
            [this, corner](bool) { spawn(_settings.setOverlay({.corner = corner}), "settings: overlay"); });
        // Stored by enum value but added to the flow in overlayCornerOrder, so the visible order
        // can change without touching the lookups.
        _cornerChips[std::size_t(corner)] = chip;
        cornerFlow->addWidget(chip);
    }

    _scale = new Slider(st::settingsSlider);
    _scale->setRange(minScale, maxScale);
    _scale->setSteps(scaleSteps);
    // The stored value follows the drag.
    _scale->setChangedCallback([this](double value) { spawn(_settings.setOverlay({.scale = value}), "settings: overlay"); });
    _scaleText = new TextBlock(QString(), _st.rowLabel, {.alignment = Qt::AlignCenter});
    // A fixed width keeps the slider from changing length while the text goes from two digits to
    // three, as from 90 to 100 percent.
    _scaleText->setFixedWidth(_st.scaleTextWidth);
    auto* scaleRow = new QWidget;
    row(scaleRow, {.gap = _st.rowSpacing},
        {Item{new TextBlock(QStringLiteral("اندازه"), _st.caption), 0, Qt::AlignVCenter}, Item{_scale, 1, Qt::AlignVCenter},
         Item{_scaleText, 0, Qt::AlignVCenter}});

    _preview = new GhostButton(previewLabel);
    _preview->setIcon(QStringLiteral("visibility"));
    // Goes straight to the overlay and writes no setting.
    _preview->setClickedCallback([this] { _app.overlay().preview(); });

    addToBox(blocks, {settingsNote(overlayNote), _enabled, _onlySpeaking,
                      Gap{_st.captionGap}});
    auto* monitorCaption = new TextBlock(QStringLiteral("نمایشگر"), _st.caption);
    auto* cornerCaption = new TextBlock(QStringLiteral("گوشهٔ صفحه"), _st.caption);
    addToBox(blocks, {column({monitorCaption, Gap{_st.captionGap}, _monitorRow}),
                      column({cornerCaption, Gap{_st.captionGap}, corners}), scaleRow,
                      Item{_preview, 0, Qt::AlignLeading}, settingsNote(fullscreenTip)});
}

// Only the current page's controls exist, so calling the other page's refresh would go through
// null pointers.
void HotkeyOverlaySection::refresh() {
    if (_page == Page::hotkeys) {
        _refreshHotkeys();
    } else {
        _refreshOverlay();
    }
}

void HotkeyOverlaySection::_refreshHotkeys() {
    const bool ptt = _settings.pttMode();
    for (HotkeyAction action : allHotkeyActions) {
        const BindingRow& binding = _rows[std::size_t(action)];
        const std::optional<Hotkey> hotkey = _settings.hotkeyFor(action);
        // An action without a hotkey passes none, which leaves the chip unbound, and its clear
        // button is hidden on the next line.
        binding.chip->setBinding(hotkey ? std::optional<QString>(hotkey->label()) : std::nullopt);
        binding.clear->setVisible(hotkey.has_value());
        // Only the row is hidden outside push-to-talk mode; its stored binding is kept and shows
        // again when the mode returns.
        if (action == HotkeyAction::pushToTalk) binding.row->setVisible(ptt);
    }
    _pttNote->setVisible(!ptt);
    // A failing test counts as not elevated.
    _adminBox->setVisible(!_app.runningAsAdmin());
}

// Asks for the displays on every refresh but makes new chips only when the list differs from the
// last one. Otherwise just the checked state moves, so a chip stays in place when its own click
// leads back here.
void HotkeyOverlaySection::_refreshMonitors() {
    std::vector<MonitorInfo> monitors = _app.monitors();
    if (monitors != _monitors || _monitorChips.size() != monitors.size()) {
        // A refresh can start from a click on one of these chips, so they are deleted later from
        // the event loop and not under their own callback.
        for (ChoiceChip* chip : _monitorChips) chip->deleteLater();
        _monitorChips.clear();
        for (std::size_t i = 0; i < monitors.size(); ++i) {
            auto* chip = new ChoiceChip(monitorChipLabel(int(i), monitors[i]));
            // Copied for the callback, which stores the position in the list and not an identity
            // of the display.
            const int index = int(i);
            // The chosen chip stores its index again.
            chip->setRequestCallback(
                [this, index](bool) { spawn(_settings.setOverlay({.monitor = index}), "settings: overlay"); });
            _monitorFlow->addWidget(chip);
            _monitorChips.push_back(chip);
        }
        // Moved only after the loop above has read its last entry from the list.
        _monitors = std::move(monitors);
    }
    _noMonitors->setVisible(_monitorChips.empty());
    // Without this return the clamp below would get an upper bound of -1 under a lower bound of 0,
    // which is undefined for std::clamp.
    if (_monitorChips.empty()) return;
    // A stored index past the end picks the last display: 2 with two displays connected checks
    // chip 1. The setting itself is left alone, so the earlier choice returns with its display.
    const int chosen = std::clamp(_settings.overlayMonitor(), 0, int(_monitorChips.size()) - 1);
    for (std::size_t i = 0; i < _monitorChips.size(); ++i) _monitorChips[i]->setChecked(int(i) == chosen);
}

// Reads each overlay value back into its control. It also runs during a slider drag, since each
// step of the drag is stored and the settings then notify.
void HotkeyOverlaySection::_refreshOverlay() {
    _enabled->setValue(_settings.overlayEnabled());
    _onlySpeaking->setValue(_settings.overlayOnlySpeaking());
    _refreshMonitors();
    const OverlayCorner corner = _settings.overlayCorner();
    for (OverlayCorner each : overlayCornerOrder) _cornerChips[std::size_t(each)]->setChecked(each == corner);
    const double scale = _settings.overlayScale();
    // The slider can only stand within its range, while the text tells the stored value: 2.0 puts
    // the slider at 1.8 and reads 200 percent.
    _scale->setValue(std::clamp(scale, minScale, maxScale));
    _scaleText->setText(overlayScaleText(scale));
}

// Opens the capture for one action and stores what it returns. The widget may be destroyed while
// the dialog is open, so after the await only locals and the guarded pointer are used.
QCoro::Task<void> HotkeyOverlaySection::_capture(HotkeyAction action) {
    // One capture at a time: a click on another chip meanwhile does nothing.
    if (_capturing) co_return;
    _capturing = true;
    const QPointer<HotkeyOverlaySection> self(this);
    // Taken before the await, because reading the member afterwards would go through this widget,
    // which may be gone.
    VellSettings& settings = _settings;
    std::optional<Hotkey> hotkey;
    {
        // The service keeps following the keys but reports nothing until the capture ends,
        // however it ends.
        const HotkeySuspension suspended(_app.hotkeys());
        QCoro::Task<std::optional<Hotkey>> capture = showHotkeyCaptureDialog(this, hotkeyActionLabel(action));
        hotkey = co_await std::move(capture);
    }
    if (self) self->_capturing = false;
    // A cancelled capture leaves the earlier binding as it was; removing one is the clear button's
    // work.
    if (!hotkey) co_return;
    // Stored through the settings, which outlive the dialog; the hub rebinds on their notify.
    QCoro::Task<void> store = settings.setHotkey(action, hotkey);
    co_await std::move(store);
}

// Asks the app to start again with administrator rights and shows a message if that fails. The
// flag drops further clicks until the request has come back.
QCoro::Task<void> HotkeyOverlaySection::_relaunchElevated() {
    if (_relaunching) co_return;
    _relaunching = true;
    const QPointer<HotkeyOverlaySection> self(this);
    std::optional<QString> error;
    try {
        QCoro::Task<std::optional<QString>> relaunch = _app.relaunchAsAdmin();
        error = co_await std::move(relaunch);
    } catch (...) {
        // A thrown failure becomes the same kind of text as a returned one, so both reach the
        // single toast below.
        error = failureMessage(std::current_exception());
    }
    // The widget may have been destroyed during the await, so this check comes before any member
    // is touched.
    if (!self) co_return;
    _relaunching = false;
    // The user may have gone to another page or closed the settings meanwhile, in which case the
    // message is dropped.
    if (error && isVisible()) Toast::show(this, *error, {.kind = ToastKind::error});
}

}  // namespace vell
