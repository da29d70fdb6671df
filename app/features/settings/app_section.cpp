/*
 * Turns the updater's state and the stored settings into the rows of one settings page.
 * updateRowState maps status, manifest and error to two texts and an action; UpdateRow applies
 * that result at construction and on the updater's changed signal, swapping the button's callback
 * to suit. The switches of AppSection start tasks that write to the settings, whose changed signal
 * copies the stored values back into the switches. The updater, app and settings are held by
 * reference and must outlive these widgets.
 */
#include "features/settings/app_section.h"

#include "features/settings/settings_rows.h"
#include "features/settings/settings_styles.h"
#include "ui/buttons.h"
#include "ui/column.h"
#include "ui/kit.h"
#include "ui/text_block.h"

#include "core/api.h"
#include "core/vell_app.h"
#include "platform/autostart.h"

#include "base/tasks.h"

#include "build_config.h"

#include <QPointer>

namespace vell {

UpdateRowState updateRowState(UpdateStatus status, const std::optional<UpdateManifest>& manifest,
                              const std::optional<QString>& error) {
    using Action = UpdateRowState::Action;
    const QString check = QStringLiteral("بررسی به‌روزرسانی");
    const QString install = QStringLiteral("نصب نسخهٔ جدید");
    // An empty optional compares unequal to the string, so no error and any other error both give
    // the automatic-update sentence. "uptodate" arrives through the error argument, yet here it
    // selects a normal idle text.
    const QString idleText = error == QStringLiteral("uptodate") ? QStringLiteral("نسخهٔ تو به‌روز است")
                                                                 : QStringLiteral("به‌روزرسانی خودکار فعال است");
    switch (status) {
    case UpdateStatus::available:
        return {QStringLiteral("نسخهٔ ") + (manifest ? manifest->version : QString()) + QStringLiteral(" آماده است"), install,
                Action::install};
    case UpdateStatus::downloading:
        return {QStringLiteral("در حال دانلود…"), check, Action::check};
    case UpdateStatus::ready:
    case UpdateStatus::installing:
        return {QStringLiteral("در حال نصب…"), check, Action::check};
    case UpdateStatus::error:
        // A failed check leaves no version to install: offer the check again, not a button
        // that would do nothing.
        if (!manifest) return {QStringLiteral("به‌روزرسانی انجام نشد"), check, Action::check};
        return {QStringLiteral("به‌روزرسانی انجام نشد"), install, Action::install};
    // Action none makes the row drop its callback, so this button cannot start a second check
    // while one runs.
    case UpdateStatus::checking:
        return {idleText, QStringLiteral("در حال بررسی…"), Action::none};
    case UpdateStatus::idle:
        break;
    }
    return {idleText, check, Action::check};
}

// ---------------------------------------------------------------------------------------------
// UpdateRow

UpdateRow::UpdateRow(Updater& updater, QWidget* parent) : QWidget(parent), _updater(updater) {
    _text = new TextBlock(QString(), st::body);
    _button = new GhostButton(QString());
    row(this, {.gap = space::m}, {Item{_text, 1, Qt::AlignVCenter}, Item{_button, 0, Qt::AlignVCenter}});
    // The signal reports later changes only; the direct call after it fills the row, created with
    // empty texts, from the present state.
    connect(&updater, &Observable::changed, this, &UpdateRow::_refresh);
    _refresh();
}

void UpdateRow::_refresh() {
    const UpdateRowState state = updateRowState(_updater.status(), _updater.manifest(), _updater.error());
    _text->setText(state.text);
    _button->setLabel(state.button);
    // The texts are set each time, the callback only when the action changed or the callback's
    // presence disagrees with it. From downloading to installing the action stays check and a
    // callback is present, so true equals true and this returns.
    if (state.action == _action && _button->hasClickedCallback() == (state.action != UpdateRowState::Action::none)) return;
    _action = state.action;
    Updater* updater = &_updater;
    const QPointer<UpdateRow> self(this);
    switch (state.action) {
    case UpdateRowState::Action::none:
        _button->setClickedCallback({});
        break;
    case UpdateRowState::Action::check:
        _button->setClickedCallback([updater] { spawn(updater->check(true), "settings: update check"); });
        break;
    case UpdateRowState::Action::install:
        _button->setClickedCallback([updater, self] {
            // The lambda captures nothing and takes its values as parameters: a coroutine copies
            // parameters into its frame, while captures stay in the lambda object, which is
            // destroyed at the end of this statement even if updateNow is still pending.
            spawn([](Updater* u, QPointer<UpdateRow> row) -> QCoro::Task<void> {
                const std::optional<QString> notice = co_await u->updateNow();
                // The row can be destroyed or hidden during the wait; the guarded pointer is then
                // null or the visibility test fails, and the notice is dropped.
                if (notice && row && row->isVisible()) Toast::show(row, *notice, {.kind = ToastKind::info});
            }(updater, self), "settings: update");
        });
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// AppSection

AppSection::AppSection(VellApp& app, QWidget* parent) : QWidget(parent), _app(app) {
    VellSettings& settings = app.settings();
    _autostart = new SettingsSwitchRow(QStringLiteral("اجرا با روشن شدن ویندوز"),
                                       QStringLiteral("برنامه بی‌صدا در سینی سیستم شروع می‌شود"));
    _autostart->setOnChanged([this](bool on) { spawn(setAutostart(on), "settings: autostart"); });
    _startMinimized = new SettingsSwitchRow(QStringLiteral("شروع در سینی (بدون باز شدن پنجره)"),
                                            QStringLiteral("فقط وقتی با ویندوز شروع می‌شود"));
    _startMinimized->setOnChanged([&settings](bool on) { spawn(settings.setStartMinimized(on), "settings: start minimized"); });
    _closeToTray = new SettingsSwitchRow(QStringLiteral("بستن پنجره = ماندن در پس‌زمینه"),
                                         QStringLiteral("تماس قطع نمی‌شود؛ از آیکون کنار ساعت دوباره باز کن"));
    _closeToTray->setOnChanged([&settings](bool on) { spawn(settings.setCloseToTray(on), "settings: close to tray"); });
    _showGame = new SettingsSwitchRow(QStringLiteral("نمایش بازیِ در حال اجرا برای دیگران"),
                                      QStringLiteral("اگر خاموش کنی، دوستانت نمی‌بینند چه بازی‌ای می‌کنی"));
    _showGame->setOnChanged([&settings](bool on) { spawn(settings.setShowGame(on), "settings: show game"); });
    _update = new UpdateRow(app.updater());
    _footer = new TextBlock(QStringLiteral("Corvantine Vell  v") + QString::fromLatin1(build::clientVersion), st::feedback.footer,
                            {.alignment = Qt::AlignHCenter | Qt::AlignTop, .direction = Qt::LeftToRight});
    column(this, {.gap = st::settingsDialog.viewGap},
           {settingsTitle(QStringLiteral("رفتار برنامه")), _autostart, _startMinimized, _closeToTray, _showGame,
            settingsTitle(QStringLiteral("به‌روزرسانی")), _update, Gap{space::xl}, _footer});
    connect(&settings, &Observable::changed, this, &AppSection::_refresh);
    _refresh();
}

void AppSection::_refresh() {
    VellSettings& settings = _app.settings();
    _autostart->setValue(settings.autostart());
    _startMinimized->setValue(settings.startMinimized());
    _closeToTray->setValue(settings.closeToTray());
    _showGame->setValue(settings.showGame());
}

// The section can be destroyed while the settings call waits, so the settings reference and a
// guarded pointer are taken before the await. Afterwards members are reached only through that
// pointer, once it has been tested.
QCoro::Task<void> AppSection::setAutostart(bool on) {
    const QPointer<AppSection> self(this);
    VellSettings& settings = _app.settings();
    std::optional<QString> failure;
    // Both handlers only record a sentence, so one path below serves every failure and no
    // exception from this call reaches spawn.
    try {
        co_await settings.setAutostart(on);
    } catch (const AutostartError& e) {
        failure = e.text;
    } catch (...) {
        failure = failureMessage(std::current_exception());
    }
    if (!failure || !self) co_return;
    // Nothing was stored: the switch keeps showing the stored value.
    self->_autostart->setValue(settings.autostart());
    // The switch is put back even in a hidden section; only the message needs a visible one.
    if (self->isVisible()) Toast::show(self, *failure, {.kind = ToastKind::error});
}

}  // namespace vell
