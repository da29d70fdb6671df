#pragma once

#include "core/update_manifest.h"
#include "core/updater.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

namespace vell {

class GhostButton;
class SettingsSwitchRow;
class TextBlock;
class VellApp;

// What the update row shows for the updater's state, and what its button does.
struct UpdateRowState {
    enum class Action { none, check, install };
    QString text;
    QString button;
    Action action = Action::none;
    bool operator==(const UpdateRowState&) const = default;
};
UpdateRowState updateRowState(UpdateStatus status, const std::optional<UpdateManifest>& manifest,
                              const std::optional<QString>& error);

// The status line and its button, following the updater in place.
class UpdateRow : public QWidget {
    Q_OBJECT
public:
    explicit UpdateRow(Updater& updater, QWidget* parent = nullptr);

    TextBlock* statusLine() const { return _text; }
    GhostButton* button() const { return _button; }

private:
    void _refresh();

    Updater& _updater;
    TextBlock* _text = nullptr;
    GhostButton* _button = nullptr;
    UpdateRowState::Action _action = UpdateRowState::Action::none;
};

// "برنامه": start with the system, start in the tray, close to the tray, share the running
// game, the update row and the version footer.
class AppSection : public QWidget {
    Q_OBJECT
public:
    explicit AppSection(VellApp& app, QWidget* parent = nullptr);

    SettingsSwitchRow* autostartRow() const { return _autostart; }
    SettingsSwitchRow* startMinimizedRow() const { return _startMinimized; }
    SettingsSwitchRow* closeToTrayRow() const { return _closeToTray; }
    SettingsSwitchRow* showGameRow() const { return _showGame; }
    UpdateRow* updateRow() const { return _update; }
    TextBlock* footer() const { return _footer; }

    // Registers or removes the start at sign-in; a refusal shows its sentence and the switch
    // stays at the stored value.
    QCoro::Task<void> setAutostart(bool on);

private:
    void _refresh();

    VellApp& _app;
    SettingsSwitchRow* _autostart = nullptr;
    SettingsSwitchRow* _startMinimized = nullptr;
    SettingsSwitchRow* _closeToTray = nullptr;
    SettingsSwitchRow* _showGame = nullptr;
    UpdateRow* _update = nullptr;
    TextBlock* _footer = nullptr;
};

}  // namespace vell
