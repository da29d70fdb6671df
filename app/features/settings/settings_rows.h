#pragma once

#include "features/settings/settings_styles.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace vell {

class Switch;
class TextBlock;

// A sub-heading inside a section: bold, in `accent`.
QWidget* settingsTitle(const QString& text, QWidget* parent = nullptr);
// A muted note between a section's views.
TextBlock* settingsNote(const QString& text, QWidget* parent = nullptr);

// One preference row: the title over a muted subtitle at the start, taking the free width, and
// a switch at the end. The switch shows what the owner last set; a tap only asks through the
// change action, and without one the switch is disabled.
class SettingsSwitchRow : public QWidget {
    Q_OBJECT
public:
    using Changed = std::function<void(bool)>;

    SettingsSwitchRow(const QString& title, const QString& subtitle, QWidget* parent = nullptr,
                      const SettingsRowStyle& style = st::settingsRow);

    // Never reported back through the change action.
    void setValue(bool value);
    bool value() const;
    void setSubtitle(const QString& subtitle);
    QString subtitle() const;
    QString title() const;
    // None disables the switch.
    void setOnChanged(Changed changed);
    bool isInteractive() const;
    Switch* toggle() const { return _switch; }

private:
    TextBlock* _title = nullptr;
    TextBlock* _subtitle = nullptr;
    Switch* _switch = nullptr;
};

}  // namespace vell
