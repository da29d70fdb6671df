/*
 * Builds an app, a home model, a theme and a window on top of scripted HTTP replies for one
 * channel, c1. The reply handlers read the fixture's fields when a request arrives, so a change to
 * rooms, members or owner shows from the next load on. A test sets those fields, calls open(),
 * builds its panel on the returned model and passes it to host(). Both host() and setTheme() need
 * what open() creates.
 */
#pragma once

// The home state over a scripted service with one channel whose detail a test writes, and a
// right-to-left window under a palette for the panel being tested.
#include "features/home/home_model.h"

#include "ui/animation.h"
#include "ui/glass.h"
#include "ui/overlay_host.h"
#include "ui/palette_scope.h"
#include "ui/static_backdrop.h"
#include "ui/text_style.h"
#include "core/theme_controller.h"
#include "core/vell_app.h"

#include "support/access_tokens.h"
#include "support/fake_platform.h"
#include "support/renders.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <map>
#include <memory>

namespace vell::test {

inline QJsonObject roomJson(const QString& id, const QString& name, const char* kind, bool isPrivate = false,
                            const QString& emoji = {}) {
    QJsonObject room{{"id", id}, {"name", name}, {"kind", kind}, {"isPrivate", isPrivate}};
    // An empty emoji leaves the key out of the reply altogether, which is how a room without one
    // looks to the model.
    if (!emoji.isEmpty()) room["emoji"] = emoji;
    return room;
}

inline QJsonObject memberJson(const QString& id, const QString& name, const char* role = "MEMBER",
                              bool online = false, const QString& game = {}) {
    // The username repeats the id, so a name on screen that equals the id points to the wrong
    // field being shown.
    QJsonObject member{{"id", id}, {"username", id}, {"displayName", name}, {"role", role}, {"isOnline", online}};
    if (!game.isEmpty()) member["activity"] = game;
    return member;
}

struct PanelHome : FakePlatform {
    QString me = QStringLiteral("me");
    QString owner = QStringLiteral("me");
    QJsonArray rooms;
    QJsonArray members;
    std::map<QByteArray, int> failures;  // "METHOD path" -> the status it answers with
    std::unique_ptr<VellApp> app;
    std::unique_ptr<HomeModel> model;
    MemoryPreferenceStore themePreferences;
    std::unique_ptr<ThemeController> theme;
    std::unique_ptr<QWidget> window;

    PanelHome() {
        registerAppFonts();
        QApplication::setLayoutDirection(Qt::RightToLeft);
        // This switch is global, so the destructor turns it off again for the tests that follow.
        Animation::setInstantForTests(true);
        http.on("GET", "/profile/me", [this](const RecordedRequest&) {
            return ScriptedReply::json(200, QJsonObject{{"id", me}, {"username", me}, {"displayName", "خودم"}});
        });
        http.on("GET", "/channels", [this](const RecordedRequest&) {
            return ScriptedReply::json(200, QJsonArray{channel()});
        });
        http.on("GET", "/channels/c1", [this](const RecordedRequest&) {
            QJsonObject detail = channel();
            detail["rooms"] = rooms;
            detail["members"] = members;
            return ScriptedReply::json(200, detail);
        });
        http.onAnyOther([this](const RecordedRequest& request) {
            const QByteArray key = request.method + ' ' + request.path();
            // Checked before the successful answers below, so an entry can refuse a creation or a
            // token. Paths with a handler of their own, such as /channels/c1, do not come through
            // here.
            if (failures.count(key)) {
                return ScriptedReply::json(failures[key], QJsonObject{{"message", QStringLiteral("سرور نپذیرفت")}});
            }
            if (request.path().endsWith("/token")) {
                return ScriptedReply::json(200, QJsonObject{{"url", "ws://127.0.0.1:7880"}, {"token", "media"}});
            }
            if (request.method == "POST" && request.path() == "/channels/c1/rooms") {
                // Sends the body back as the created room. The channel's rooms are left as they
                // were, so a reload does not list it.
                return ScriptedReply::json(200, request.json());
            }
            return ScriptedReply::empty(204);
        });
    }
    ~PanelHome() {
        // The window goes first because its panel refers to the model, then the model because it
        // refers to the app. The app is null if open() was never called. Pending events are
        // drained while the remaining members still exist.
        window.reset();
        model.reset();
        if (app) app->dispose();
        drainEvents();
        Animation::setInstantForTests(false);
    }

    QJsonObject channel() const {
        return {{"id", "c1"}, {"name", QStringLiteral("گیم‌نت")}, {"ownerId", owner}, {"inviteCode", "CODE"}};
    }

    HomeModel& open() {
        app = std::make_unique<VellApp>(platform());
        // The tokens are stored before the model is made, so its first requests come from a
        // signed-in session.
        runTask(app->session().setTokens(TokenPair{longLivedAccessToken(), QStringLiteral("refresh")}));
        model = std::make_unique<HomeModel>(*app, HomeModelOptions{.clock = &clock, .foreground = [] { return true; }});
        model->open();
        // Lets the first loads finish, so the caller gets a model that already has its channel
        // detail or has failed to load it.
        settle();
        theme = std::make_unique<ThemeController>(themePreferences);
        window = std::make_unique<QWidget>();
        window->setLayoutDirection(Qt::RightToLeft);
        PaletteScope::install(window.get(), *theme);
        OverlayHost::install(window.get());
        return *model;
    }
    // Puts `panel` into the window at `size`, on its glass over the backdrop, and shows it.
    void host(QWidget* panel, QSize size) {
        auto* backdrop = new StaticBackdrop(window.get());
        auto* glass = new GlassPanel(panel, {.radius = 22, .noBlur = true}, window.get());
        // Leaves a margin of 14 on each side: a panel of 272 by 640 gives a window of 300 by 668,
        // with the glass at (14, 14).
        window->resize(size + QSize(28, 28));
        backdrop->setGeometry(window->rect());
        glass->setGeometry(QRect(QPoint(14, 14), size));
        window->show();
        drainEvents();
    }
    void setTheme(ThemeId id) {
        theme->select(id);
        // Jumps to the end of the palette change, so pixels read afterwards are the new theme's
        // and not a blend.
        PaletteScope::scopeOf(window.get()).animation().setValue(1.0);
        drainEvents();
    }
    // Waits until no request is outstanding for a moment.
    void settle() {
        settleRequests(http);
    }
    int count(const QByteArray& method, const QByteArray& path) const { return http.countOf(method, path); }
};

}  // namespace vell::test
