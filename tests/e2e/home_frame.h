#pragma once

// The home screen of one signed-in user over the development service, in its own window:
// the whole hub (fakes for the desktop layers), a palette scope, the overlay host and a backdrop,
// and dialogs that the test answers.
#include "features/home/vell_home.h"

#include "ui/animation.h"
#include "ui/overlay_host.h"
#include "ui/static_backdrop.h"
#include "ui/text_style.h"
#include "core/vell_app.h"

#include "devservice_ports.h"
#include "support/fake_platform.h"
#include "support/run_task.h"
#include "support/themed_host.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <deque>

namespace vell::test {

// What the home screen's dialogs answer, in order, and what they were asked.
struct ScriptedDialogs {
    std::deque<std::optional<QString>> names;   // the create dialog's answers
    std::deque<bool> confirmations;             // the confirmation's answers
    std::deque<QString> codes;                  // typed into the join dialog
    QStringList confirmTitles;
    QStringList confirmMessages;
    QStringList joinErrors;                     // what the join dialog would show

    HomeDialogs dialogs() {
        HomeDialogs d = HomeDialogs::standard();
        d.createChannel = [this](QWidget*) -> QCoro::Task<std::optional<QString>> {
            std::optional<QString> name;
            if (!names.empty()) {
                name = names.front();
                names.pop_front();
            }
            co_return name;
        };
        d.confirm = [this](QWidget*, QString action, QString message, QString title) -> QCoro::Task<bool> {
            EXPECT_EQ(action, QStringLiteral("ترک کانال"));
            confirmTitles << title;
            confirmMessages << message;
            bool answer = false;
            if (!confirmations.empty()) {
                answer = confirmations.front();
                confirmations.pop_front();
            }
            co_return answer;
        };
        // As the join dialog does: it stays open on a failure and closes with the channel.
        d.joinByCode = [this](QWidget*, HomeDialogs::JoinFunction join) -> QCoro::Task<std::optional<VoiceChannel>> {
            while (!codes.empty()) {
                const QString code = codes.front();
                codes.pop_front();
                try {
                    co_return co_await join(code);
                } catch (const ApiException& error) {
                    joinErrors << error.message;
                }
            }
            co_return std::nullopt;
        };
        return d;
    }
};

struct HomeFrame {
    FakeMediaEngine engine;
    FakeSoundOutput sounds;
    FakeAutostart autostart;
    FakeOverlaySurface surface;
    FakeInstallerLauncher installer;
    FakeProcessLister processes;
    FakeDuckingStore ducking;
    FakeKeyState keys;
    FakeElevation elevation;
    FakeBrowser browser;
    MemoryPreferenceStore preferences;
    ScriptedDialogs answers;
    bool kitConfirmation = false;  // the kit's confirmation dialog instead of a scripted answer
    std::unique_ptr<VellApp> app;
    ThemedHost host;
    StaticBackdrop* backdrop = nullptr;
    VellHome* home = nullptr;

    // `realtimeHost` tells users apart: each host name is a connection of its own.
    HomeFrame(const Ports& ports, const QString& realtimeHost = QStringLiteral("127.0.0.1")) {
        registerAppFonts();
        QApplication::setLayoutDirection(Qt::RightToLeft);
        host.setLayoutDirection(Qt::RightToLeft);
        app = std::make_unique<VellApp>(Platform{
            .preferences = preferences,
            .clock = Clock::system(),
            .browser = browser,
            .tokenProtection = [] { return std::make_unique<FakeTokenProtection>(); },
            .apiBase = QStringLiteral("http://127.0.0.1:%1").arg(ports.rest),
            .realtimeAddress = QUrl(QStringLiteral("http://%1:%2").arg(realtimeHost).arg(ports.realtime)),
            .mediaEngine = &engine,
            .sounds = sounds,
            .autostart = autostart,
            .overlaySurface = &surface,
            .installer = &installer,
            .processes = &processes,
            .ducking = &ducking,
            .keys = keys,
            .elevation = elevation,
            .osVersion = [] { return QStringLiteral("test-os 1"); },
        });
        OverlayHost::install(&host);
        backdrop = new StaticBackdrop(&host);
        host.resize(1180, 760);
    }
    ~HomeFrame() {
        delete home;
        if (app) app->dispose();
        drainEvents();
    }

    void signIn(const QString& phone) {
        runTask(app->session().setTokens(runTask(app->api().verifyOtp(phone, QStringLiteral("24680")))));
        app->start();
    }
    QString myId() const { return app->session().profile() ? app->session().profile()->id : QString(); }

    // The app flow's step into home: the screen over the backdrop, filling the window.
    VellHome& open() {
        HomeDialogs dialogs = answers.dialogs();
        if (kitConfirmation) dialogs.confirm = HomeDialogs::standard().confirm;
        home = new VellHome(*app, [] () -> QCoro::Task<void> { co_return; },
                            VellHomeOptions{.foreground = [] { return true; }, .dialogs = dialogs}, &host);
        resize(host.size());
        backdrop->show();
        home->show();
        host.show();
        waitUntil([&] { return home->view() != VellHome::View::loading; });
        return *home;
    }
    void resize(QSize size) {
        host.resize(size);
        backdrop->setGeometry(0, 0, size.width(), size.height());
        if (home) home->setGeometry(0, 0, size.width(), size.height());
        drainEvents();
    }
    HomeModel& model() { return home->model(); }
    bool hasChannel(const QString& id) const {
        for (const VoiceChannel& c : home->model().channels()) {
            if (c.id == id) return true;
        }
        return false;
    }
    bool detailOf(const QString& id) { return model().detail() && model().detail()->channel.id == id; }
};

}  // namespace vell::test
