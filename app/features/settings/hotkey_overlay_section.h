#pragma once

#include "features/settings/hotkey_overlay_section_styles.h"

#include "core/hotkeys.h"
#include "core/vell_settings.h"
#include "platform/overlay_surface.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <vector>

class QBoxLayout;

namespace vell {

class AbstractButton;
class ChoiceChip;
class FlowLayout;
class GhostButton;
class KeyChip;
class SettingsSwitchRow;
class Slider;
class Switch;
class TextBlock;
class VellApp;

// The label of each action's row, also the title of its capture.
QString hotkeyActionLabel(HotkeyAction action);
// The corner chips' labels, in the order they are offered.
inline constexpr std::array<OverlayCorner, 4> overlayCornerOrder{OverlayCorner::topRight, OverlayCorner::topLeft,
                                                                 OverlayCorner::bottomRight, OverlayCorner::bottomLeft};
QString overlayCornerLabel(OverlayCorner corner);
// "نمایشگر ۱ (اصلی)  ·  ۱۹۲۰×۱۰۴۰": the display at `index` (from 0) with its work area.
QString monitorChipLabel(int index, const MonitorInfo& monitor);
// The stored scale as a percentage in Persian digits: "۱۰۰٪".
QString overlayScaleText(double scale);

// Two sections of the settings dialog over the hub's settings: the global hotkeys of the call
// actions with their capture and the administrator hint, or the in-game overlay's switches,
// display, corner, size and test display. Every notification of the settings updates the
// controls in place; nothing is rebuilt under the user.
class HotkeyOverlaySection : public QWidget {
    Q_OBJECT
public:
    enum class Page { hotkeys, overlay };

    static const QString unboundText;  // "تنظیم نشده"
    static const QString clearTip;  // "پاک کردن"
    static const QString pushToTalkNote;
    static const QString hotkeysNote;
    static const QString adminHeading;
    static const QString adminText;
    static const QString relaunchLabel;
    static const QString overlayNote;
    static const QString noMonitorsText;  // "نمایشگری پیدا نشد"
    static const QString previewLabel;  // "نمایش آزمایشی (۶ ثانیه)"
    static const QString fullscreenTip;

    explicit HotkeyOverlaySection(VellApp& app, QWidget* parent = nullptr, Page page = Page::hotkeys);

    Page page() const { return _page; }
    // Reads every value again into the controls.
    void refresh();

    // The parts, for tests.
    QWidget* bindingRow(HotkeyAction action) const { return _rows[std::size_t(action)].row; }
    KeyChip* bindingChip(HotkeyAction action) const { return _rows[std::size_t(action)].chip; }
    AbstractButton* clearButton(HotkeyAction action) const { return _rows[std::size_t(action)].clear; }
    TextBlock* pushToTalkNoteBlock() const { return _pttNote; }
    QWidget* adminBox() const { return _adminBox; }
    GhostButton* relaunchButton() const { return _relaunch; }
    SettingsSwitchRow* overlaySwitch() const { return _enabled; }
    SettingsSwitchRow* onlySpeakingSwitch() const { return _onlySpeaking; }
    const std::vector<ChoiceChip*>& monitorChips() const { return _monitorChips; }
    TextBlock* noMonitorsBlock() const { return _noMonitors; }
    ChoiceChip* cornerChip(OverlayCorner corner) const { return _cornerChips[std::size_t(corner)]; }
    Slider* scaleSlider() const { return _scale; }
    TextBlock* scaleTextBlock() const { return _scaleText; }
    GhostButton* previewButton() const { return _preview; }
    // Whether a capture is open now.
    bool capturing() const { return _capturing; }

private:
    struct BindingRow {
        QWidget* row = nullptr;
        KeyChip* chip = nullptr;
        AbstractButton* clear = nullptr;
    };

    void _buildHotkeys(QBoxLayout* column);
    void _buildOverlay(QBoxLayout* column);
    void _refreshHotkeys();
    void _refreshOverlay();
    void _refreshMonitors();
    QCoro::Task<void> _capture(HotkeyAction action);
    QCoro::Task<void> _relaunchElevated();

    VellApp& _app;
    VellSettings& _settings;
    Page _page;
    HotkeyOverlaySectionStyle _st;
    bool _capturing = false;
    bool _relaunching = false;

    std::array<BindingRow, allHotkeyActions.size()> _rows{};
    TextBlock* _pttNote = nullptr;
    QWidget* _adminBox = nullptr;
    GhostButton* _relaunch = nullptr;

    SettingsSwitchRow* _enabled = nullptr;
    SettingsSwitchRow* _onlySpeaking = nullptr;
    QWidget* _monitorRow = nullptr;
    FlowLayout* _monitorFlow = nullptr;
    std::vector<ChoiceChip*> _monitorChips;
    std::vector<MonitorInfo> _monitors;
    TextBlock* _noMonitors = nullptr;
    std::array<ChoiceChip*, 4> _cornerChips{};
    Slider* _scale = nullptr;
    TextBlock* _scaleText = nullptr;
    GhostButton* _preview = nullptr;
};

}  // namespace vell
