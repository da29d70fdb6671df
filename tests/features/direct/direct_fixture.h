/*
 * Gives the direct tests a signed-in app whose service is a set of plain fields. The reply
 * handlers read those fields when a request arrives, so a test steers the next reply by changing a
 * field, before sign-in or in the middle of a test. The usual order is to fill the fields, sign
 * in, show a view, act and settle. The destructor then takes the views down before the app they
 * refer to and puts the process-wide settings back for the next test.
 */
#pragma once

// The hub over a scripted service that holds the signed-in user's conversations, blocks, call
// history and the people a search finds, with a themed right-to-left window for the direct views.
#include "ui/animation.h"
#include "ui/kit.h"
#include "ui/overlay_host.h"
#include "ui/popup_menu.h"
#include "ui/text_style.h"
#include "core/vell_app.h"

#include "support/access_tokens.h"
#include "support/fake_platform.h"
#include "support/run_task.h"
#include "support/themed_host.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QJsonArray>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <map>

namespace vell::test {

// An empty name leaves its key out, so userJson("u3", "", "") is just {"id": "u3"}. That is how
// the tests get a user without names.
inline QJsonObject userJson(const QString& id, const QString& name, const QString& username = {}) {
    QJsonObject user{{"id", id}};
    if (!name.isEmpty()) user["displayName"] = name;
    if (!username.isEmpty()) user["username"] = username;
    return user;
}

// The default last message is a JSON null, meaning a conversation in which nothing has been said.
inline QJsonObject conversationJson(const QString& id, const QJsonObject& other, int unread = 0,
                                    const QJsonValue& last = QJsonValue::Null) {
    return {{"id", id}, {"otherUser", other}, {"unreadCount", unread}, {"lastMessage", last}};
}

// The sender is fixed to "u1" and the time is the same for each message, so tests can't rely on
// either to tell two messages apart.
inline QJsonObject textMessage(const QString& id, const QString& body) {
    return {{"id", id}, {"senderId", "u1"}, {"createdAt", "2026-03-01T10:00:00Z"}, {"body", body}};
}

inline QJsonObject historyJson(const QString& conversationId, const QJsonObject& peer, const QString& direction,
                               const QString& status, int seconds = 0) {
    return {{"conversationId", conversationId}, {"direction", direction}, {"status", status},
            {"startedAt", "2026-03-01T10:00:00Z"}, {"durationSec", seconds}, {"peer", peer}};
}

struct DirectHub : FakePlatform {
    std::unique_ptr<VellApp> app;
    // Declared after app, so it is destroyed first and the window never outlives the app object.
    ThemedHost host;
    QJsonArray conversations;
    QJsonArray history;
    QJsonArray blocks;
    // The search's answer per query; an unknown query finds nobody.
    std::map<QString, QJsonArray> found;
    // Delays the reply to a query, not its arrival: the query is in searched as soon as the
    // request comes in.
    std::map<QString, std::chrono::milliseconds> slowSearch;
    // Zero means success; another value is sent as the HTTP status, ahead of what found holds. The
    // other failure fields work the same way.
    int searchFailure = 0;
    // The conversation POST's answer: its id, or a failure status (or a reply of the wrong shape).
    QString openedId = QStringLiteral("new");
    // Looked at before openWrongShape, so a test of the wrong shape must leave this at zero.
    int openFailure = 0;
    bool openWrongShape = false;
    int blockFailure = 0;
    int deleteFailure = 0;
    QStringList searched;
    // Views to delete at the end. A QPointer turns null when its widget has died earlier, and
    // deleting null does nothing, so no view is deleted twice.
    std::vector<QPointer<QWidget>> views;

    DirectHub() {
        registerAppFonts();
        // A process-wide switch, which the destructor turns off again.
        Animation::setInstantForTests(true);
        // Checks of left and right, such as Decline standing to the right of Accept, depend on
        // this direction.
        QApplication::setLayoutDirection(Qt::RightToLeft);
        host.setLayoutDirection(Qt::RightToLeft);
        OverlayHost::install(&host);
        // Passing the host as parent installs the layout on it, which is why host.layout() can be
        // used on the next line.
        new QVBoxLayout(&host);
        host.layout()->setContentsMargins(QMargins());
        http.on("GET", "/profile/me", ScriptedReply::json(200, QJsonObject{{"id", "me"}, {"username", "me"}}));
        // The reply is built for each request from the field as it stands then, so a reload sees a
        // list the test has changed since sign-in.
        http.on("GET", "/chat/conversations", [this](const RecordedRequest&) {
            return ScriptedReply::json(200, conversations);
        });
        http.on("GET", "/calls/history", [this](const RecordedRequest&) { return ScriptedReply::json(200, history); });
        http.on("GET", "/blocks", [this](const RecordedRequest&) { return ScriptedReply::json(200, blocks); });
        http.on("GET", "/friends/search", [this](const RecordedRequest& request) {
            // Decoded in full so that the text matches the keys of found as the test wrote them.
            const QString q = QUrlQuery(QString::fromUtf8(request.query())).queryItemValue(
                QStringLiteral("q"), QUrl::FullyDecoded);
            // Recorded ahead of the failure check, so refused searches are counted too.
            searched << q;
            if (searchFailure) return ScriptedReply::json(searchFailure, QJsonObject{{"message", "جست‌وجو نشد"}});
            auto reply = ScriptedReply::json(200, found.count(q) ? found[q] : QJsonArray{});
            if (slowSearch.count(q)) reply.after(slowSearch[q]);
            return reply;
        });
        http.on("POST", "/chat/conversations", [this](const RecordedRequest&) {
            if (openFailure) return ScriptedReply::json(openFailure, QJsonObject{{"message", "گفت‌وگو ساخته نشد"}});
            // Valid JSON with a success status, but an array where an object with an id is
            // expected.
            if (openWrongShape) return ScriptedReply::json(200, QJsonArray{1, 2});
            return ScriptedReply::json(200, QJsonObject{{"id", openedId}});
        });
        // Takes the paths that carry an id. Whatever matches none of the checks gets a 404, so a
        // test that needs another route, such as posting a message, registers it itself.
        http.onAnyOther([this](const RecordedRequest& request) {
            const QString path = QString::fromUtf8(request.path());
            // The method is not looked at, so blockFailure covers both the POST that blocks and
            // the DELETE that unblocks.
            if (path.startsWith("/blocks/")) {
                if (blockFailure) return ScriptedReply::json(blockFailure, QJsonObject{{"message", "بلاک نشد"}});
                return ScriptedReply::empty(204);
            }
            if (request.method == "DELETE" && path.startsWith("/chat/conversations/")) {
                if (deleteFailure) return ScriptedReply::json(deleteFailure, QJsonObject{{"message", "پاک نشد"}});
                return ScriptedReply::empty(204);
            }
            if (request.method == "GET" && path.endsWith("/messages")) return ScriptedReply::json(200, QJsonArray{});
            if (path.endsWith("/read")) return ScriptedReply::empty(204);
            if (path.startsWith("/calls/") && path.endsWith("/token")) {
                return ScriptedReply::json(200, QJsonObject{{"url", "ws://127.0.0.1:7880"}, {"token", "t"}});
            }
            return ScriptedReply::empty(404);
        });
    }
    // The order matters. Views hold a reference to the app and go first, then the app is disposed
    // of, and queued events run while the hub's members still exist. The static settings are reset
    // last.
    ~DirectHub() {
        for (const QPointer<QWidget>& view : views) delete view.data();
        // Null when a test never signed in.
        if (app) app->dispose();
        drainEvents();
        Toast::setClock(nullptr);
        Animation::setInstantForTests(false);
    }

    // Signs in and starts the direct side, which loads the conversations, blocks and history.
    VellApp& signIn() {
        app = std::make_unique<VellApp>(platform());
        // The tokens must be in place before start, whose loads are made for the signed-in user.
        runTask(app->session().setTokens(TokenPair{longLivedAccessToken(), QStringLiteral("refresh")}));
        app->direct().start();
        settle();
        return *app;
    }
    // Puts `view` in the window and shows it.
    template <class View>
    View* show(View* view, QSize size = {420, 640}) {
        // Remembered for the destructor, so callers must not delete the view themselves.
        views.push_back(view);
        host.layout()->addWidget(view);
        host.resize(size);
        host.show();
        settle();
        return view;
    }
    // Waits until no request is outstanding for a moment.
    void settle() {
        settleRequests(http);
    }
    // Moves the fake clock, which does not run by itself, and then lets whatever fell due finish
    // its requests.
    void advance(Millis by) {
        clock.advance(by);
        settle();
    }
    QString toast() const { return Toast::current() ? Toast::current()->message() : QString(); }
    // The open menu's labels, and a choice by label.
    static QStringList menuLabels() {
        QStringList labels;
        // With no menu open the list is empty, so a comparison of labels fails instead of
        // crashing.
        if (PopupMenu* menu = PopupMenu::current()) {
            for (const PopupMenuItem& item : menu->items()) labels << item.label;
        }
        return labels;
    }
    // Returns void because ASSERT_NE needs that. A failure here leaves only this helper, and the
    // test itself goes on.
    static void chooseInMenu(const QString& label) {
        PopupMenu* menu = PopupMenu::current();
        ASSERT_NE(menu, nullptr);
        const auto& items = menu->items();
        for (int i = 0; i < int(items.size()); ++i) {
            if (items[std::size_t(i)].label == label) {
                menu->choose(i);
                // Leaves at once, since choosing may close the menu that items refers to.
                return;
            }
        }
        ADD_FAILURE() << "no menu entry " << label.toStdString();
    }
};

}  // namespace vell::test
