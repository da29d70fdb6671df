/*
 * Builds the sub-headings, the notes and the switch row that settings sections are put together
 * from. The row stores no value or text of its own: its getters read the switch and the text
 * blocks, and the owner writes the current value back with setValue.
 */
#include "features/settings/settings_rows.h"

#include "ui/column.h"
#include "ui/text_block.h"
#include "ui/toggles.h"

namespace vell {

// The caller gets the holder, whose layout margin makes the top gap, and not the text block
// itself.
QWidget* settingsTitle(const QString& text, QWidget* parent) {
    const SettingsRowStyle& s = st::settingsRow;
    auto* holder = new QWidget(parent);
    column(holder, {.margins = {0, s.titleTopGap, 0, 0}}, {new TextBlock(text, s.heading)});
    return holder;
}

TextBlock* settingsNote(const QString& text, QWidget* parent) {
    return new TextBlock(text, st::settingsRow.note, {.alignment = Qt::AlignLeading | Qt::AlignTop, .wrap = true}, parent);
}

SettingsSwitchRow::SettingsSwitchRow(const QString& title, const QString& subtitle, QWidget* parent,
                                     const SettingsRowStyle& style)
    : QWidget(parent) {
    _title = new TextBlock(title, style.title);
    _subtitle = new TextBlock(subtitle, style.subtitle);
    // A hidden block takes no height in the column, so a row without a subtitle has no blank line.
    _subtitle->setVisible(!subtitle.isEmpty());
    _switch = new Switch;
    auto* texts = new QWidget;
    column(texts, {.gap = style.textGap}, {_title, _subtitle});
    row(this, {.gap = style.switchGap}, {Item{texts, 1}, Item{_switch, 0, Qt::AlignVCenter}});
}

void SettingsSwitchRow::setValue(bool value) { _switch->setChecked(value); }

bool SettingsSwitchRow::value() const { return _switch->isChecked(); }

void SettingsSwitchRow::setSubtitle(const QString& subtitle) {
    if (_subtitle->text() == subtitle) return;
    _subtitle->setText(subtitle);
    _subtitle->setVisible(!subtitle.isEmpty());
}

QString SettingsSwitchRow::subtitle() const { return _subtitle->text(); }

QString SettingsSwitchRow::title() const { return _title->text(); }

// An empty action must take the else branch: wrapped in the lambda it would count as a callback,
// and a tap would throw std::bad_function_call.
void SettingsSwitchRow::setOnChanged(Changed changed) {
    if (changed) {
        _switch->setRequestCallback([changed = std::move(changed)](bool wanted) { changed(wanted); });
    } else {
        _switch->setRequestCallback({});
    }
}

bool SettingsSwitchRow::isInteractive() const { return !_switch->isDisabled(); }

}  // namespace vell
