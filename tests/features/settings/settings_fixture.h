/*
 * Drives the settings dialog in tests through a real window and app object. SetUp shows a themed
 * host window with an overlay layer and builds the app on the fake platform; open() then spawns
 * the dialog's task and finds the dialog widget in that overlay. Tests that need a session call
 * signIn() before open(). TearDown closes the dialog first, then destroys the window, then
 * disposes of the app.
 */
#pragma once

// The settings dialog over the hub on fake platform layers and a scripted service, in a right
// to left window under a palette scope.
#include "features/settings/settings_dialog.h"
#include "ui/animation.h"
#include "ui/text_style.h"
#include "ui/kit.h"
#include "ui/modal_host.h"
#include "ui/overlay_host.h"

#include "core/vell_app.h"
#include "platform/file_dialog.h"

#include "support/access_tokens.h"
#include "support/fake_platform.h"
#include "support/renders.h"
#include "support/run_task.h"
#include "support/themed_host.h"

#include "base/tasks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonObject>

#include <memory>

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace vell::test {

// Answers the open-file dialog with a path (none: cancelled).
class AnsweringFileDialog final : public FileDialog {
public:
    QCoro::Task<std::optional<QString>> openFile(TypeGroup) override {
        ++asked;
        // Returns a copy, so the same answer serves repeated requests until a test changes it.
        co_return std::optional<QString>(answer);
    }
    std::optional<QString> answer;
    int asked = 0;
};

class SettingsTest : public ::testing::Test, public FakePlatform {
protected:
    void SetUp() override {
        ASSERT_TRUE(registerAppFonts());
        QApplication::setLayoutDirection(Qt::RightToLeft);
        Animation::setInstantForTests(true);
        http.on("GET", "/profile/me", ScriptedReply::json(200, QJsonObject{{"id", "me"}, {"username", "arash"}, {"displayName", "آرش"}}));
        host = std::make_unique<ThemedHost>();
        host->setLayoutDirection(Qt::RightToLeft);
        host->resize(1180, 760);
        OverlayHost::install(host.get());
        host->show();
        QApplication::setActiveWindow(host.get());
        Platform bundle = platform();
        // Must be set before the app is built from the bundle; it sends update checks to the
        // scripted service.
        bundle.updater.manifestUrl = http.baseUrl() + QStringLiteral("/desktop/vell-latest.json");
        app = std::make_unique<VellApp>(bundle);
    }
    void TearDown() override {
        closeDialog();
        // The window goes before the app because the dialog inside it was given a reference to the
        // app. Left to member destruction, the order would be the opposite, as app is declared
        // after host.
        host.reset();
        if (app) app->dispose();
        app.reset();
        drainEvents();
        Animation::setInstantForTests(false);
    }

    void signIn() {
        runTask(app->session().setTokens(TokenPair{longLivedAccessToken(), QStringLiteral("refresh")}));
        drainEvents();
    }

    // Opens the dialog on `section`; `signedOut` counts the sign-out action's runs.
    SettingsDialog* open(int section = 0) {
        closed = false;
        // The lambda captures nothing: the task and the flag are parameters, so the coroutine
        // frame holds the task itself and a reference to `closed`, which turns true once the
        // dialog's task finishes.
        spawn([](QCoro::Task<void> task, bool& done) -> QCoro::Task<void> {
            co_await std::move(task);
            done = true;
        }(openSettingsDialog(host.get(), *app, [this]() -> QCoro::Task<void> {
              ++signOuts;
              co_return;
          }, section, {.files = &files}), closed));
        QCoreApplication::processEvents();
        return dialog();
    }
    // Skips modals that are closed but still listed in the overlay, so a dialog that was just
    // closed counts as gone. Returns null when none is open.
    SettingsDialog* dialog() const {
        for (QWidget* entry : OverlayHost::of(host.get())->entries(OverlayLayer::dialogs)) {
            if (auto* modal = qobject_cast<ModalHost*>(entry); modal && !modal->isClosed()) {
                if (auto* d = modal->content()->findChild<SettingsDialog*>()) return d;
            }
        }
        return nullptr;
    }
    void closeDialog() {
        if (SettingsDialog* d = dialog()) d->close();
        drainEvents();
    }
    // The toast on screen now: its text, or empty.
    static QString toastText() {
        ToastView* toast = Toast::current();
        return toast ? toast->message() : QString();
    }

    std::unique_ptr<ThemedHost> host;
    std::unique_ptr<VellApp> app;
    AnsweringFileDialog files;
    bool closed = false;
    int signOuts = 0;
};

}  // namespace vell::test
