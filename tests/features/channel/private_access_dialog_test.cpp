/*
 * Runs the dialog that lists who may enter a private room against scripted HTTP replies, with no
 * real server behind it. The fixture answers the list request from its own fields and logs the
 * revocations it receives, so a test changes a field between steps to make the next request fail,
 * lag or return nobody. The tests open the dialog as a spawned coroutine, let events settle, then
 * read the body state, the listed ids, the toast and the log. Signing in has to come before
 * opening, since without a session the dialog sends no list request.
 */
#include "features/channel/private_access_dialog.h"

#include "core/vell_app.h"

#include "features/channel/hub_dialog_fixture.h"

#include <QJsonArray>

namespace vell {
namespace {

using namespace std::chrono_literals;

class RoomAccessTest : public test::HubDialogTest {
protected:
    void SetUp() override {
        test::HubDialogTest::SetUp();
        // Both fields are read when the request arrives, not at setup, so a test can change them
        // between two openings. A loadFailure of 0 means success; any other value, such as 403,
        // becomes the reply's status.
        platform.http.on("GET", "/channels/rooms/r9/access", [this](const test::RecordedRequest&) {
            if (loadFailure) return test::ScriptedReply::json(loadFailure, QJsonObject{{"message", "فقط مدیران کانال می‌توانند این کار را بکنند"}});
            return test::ScriptedReply::json(200, users);
        });
        platform.http.onAnyOther([this](const test::RecordedRequest& request) {
            const QString path = QString::fromUtf8(request.path());
            if (request.method == "DELETE" && path.startsWith("/channels/rooms/r9/access/")) {
                // The id is the last path segment, so /channels/rooms/r9/access/u3 logs u3. It is
                // logged before the failure check, which makes refused attempts count too.
                revoked << path.section(QLatin1Char('/'), -1);
                if (revokeFailure) return test::ScriptedReply::json(revokeFailure, QJsonObject{{"message", "برداشته نشد"}});
                return test::ScriptedReply::empty(204).after(revokeDelay);
            }
            return test::ScriptedReply::empty(404);
        });
        room.id = QStringLiteral("r9");
        room.name = QStringLiteral("رنکد");
        room.isPrivate = true;
    }
    RoomAccessDialog* openAccess() {
        answered = false;
        // The lambda captures nothing: task and flag are passed as parameters, which the coroutine
        // keeps in its own frame after the lambda object is gone. The flag turns true only once
        // the dialog's task has finished.
        spawn([](QCoro::Task<void> task, bool& done) -> QCoro::Task<void> {
            co_await std::move(task);
            done = true;
        }(showRoomAccess(host.get(), *app, room), answered), "test: access");
        QCoreApplication::processEvents();
        return openDialog<RoomAccessDialog>();
    }
    void clickRemove(RoomAccessDialog* dialog, const char* id) {
        const QPoint at = dialog->removeButtonRect(QLatin1String(id)).center();
        QTest::mouseMove(dialog->list(), at);
        QTest::mouseClick(dialog->list(), Qt::LeftButton, {}, at);
    }
    QStringList listed(RoomAccessDialog* dialog) const {
        QStringList ids;
        for (const VellUser& u : dialog->users()) ids << u.id;
        return ids;
    }

    ChannelRoom room;
    // u2 lacks a display name, u3 has neither name, and the last entry is not an object. The
    // dialog has to keep the first three and drop the fourth.
    QJsonArray users{QJsonObject{{"id", "u1"}, {"displayName", "سارا"}, {"username", "sara"}},
                     QJsonObject{{"id", "u2"}, {"username", "kaveh"}}, QJsonObject{{"id", "u3"}}, QStringLiteral("junk")};
    int loadFailure = 0;
    int revokeFailure = 0;
    std::chrono::milliseconds revokeDelay = 0ms;
    QStringList revoked;
    bool answered = false;
};

TEST_F(RoomAccessTest, ListsWhoWasLetInOrSaysWhyNot) {
    signIn();
    RoomAccessDialog* dialog = openAccess();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("داخل «رنکد»"));
    // Read before settle, while the reply is still outstanding.
    EXPECT_EQ(dialog->body(), RoomAccessDialog::Body::loading);
    settle();
    EXPECT_EQ(dialog->body(), RoomAccessDialog::Body::list);
    EXPECT_EQ(listed(dialog), (QStringList{"u1", "u2", "u3"}));
    // Right to left: the remove button at the end edge, the left.
    EXPECT_LT(dialog->removeButtonRect(QStringLiteral("u1")).center().x(), dialog->list()->width() / 2);
    dialog->closeAction()->click();
    settle();
    EXPECT_TRUE(answered);

    users = {};
    dialog = openAccess();
    settle();
    EXPECT_EQ(dialog->body(), RoomAccessDialog::Body::empty);
    dialog->dismiss();
    test::deleteLater();

    loadFailure = 403;
    dialog = openAccess();
    settle();
    EXPECT_EQ(dialog->body(), RoomAccessDialog::Body::error);
    EXPECT_EQ(dialog->errorText(), QStringLiteral("فقط مدیران کانال می‌توانند این کار را بکنند"));
}

// Nobody signs in here, so the dialog stays in its loading state and the request count stays 0.
TEST_F(RoomAccessTest, WithoutASessionTheRingStays) {
    RoomAccessDialog* dialog = openAccess();
    ASSERT_NE(dialog, nullptr);
    settle();
    EXPECT_EQ(dialog->body(), RoomAccessDialog::Body::loading);
    EXPECT_EQ(platform.http.countOf("GET", "/channels/rooms/r9/access"), 0);
}

TEST_F(RoomAccessTest, RemovingTakesTheUserOffTheListOneAtATime) {
    signIn();
    RoomAccessDialog* dialog = openAccess();
    settle();
    revokeDelay = 200ms;
    clickRemove(dialog, "u3");
    EXPECT_TRUE(dialog->isBusy());
    // Every remove button is inactive meanwhile.
    clickRemove(dialog, "u1");
    // 300 ms outlasts the 200 ms reply delay, so the removal of u3 is complete and a second DELETE
    // from the click on u1 would have shown up in the log.
    settle(300ms);
    EXPECT_EQ(revoked, QStringList{QStringLiteral("u3")});
    EXPECT_FALSE(dialog->isBusy());
    EXPECT_EQ(listed(dialog), (QStringList{"u1", "u2"}));
    // A user with neither name is "کاربر".
    ASSERT_NE(Toast::current(), nullptr);
    EXPECT_EQ(Toast::current()->message(), QStringLiteral("دسترسی «کاربر» برداشته شد"));
    EXPECT_EQ(Toast::current()->kind(), ToastKind::info);
    EXPECT_EQ(Toast::current()->iconName(), QStringLiteral("check_circle"));

    // Refused: the message as an error toast, the user stays.
    revokeDelay = 0ms;
    revokeFailure = 403;
    clickRemove(dialog, "u1");
    settle();
    EXPECT_EQ(Toast::current()->message(), QStringLiteral("برداشته نشد"));
    EXPECT_EQ(Toast::current()->kind(), ToastKind::error);
    EXPECT_EQ(listed(dialog), (QStringList{"u1", "u2"}));
    EXPECT_FALSE(dialog->isBusy());

    revokeFailure = 0;
    clickRemove(dialog, "u1");
    settle();
    EXPECT_EQ(Toast::current()->message(), QStringLiteral("دسترسی «سارا» برداشته شد"));
    clickRemove(dialog, "u2");
    settle();
    EXPECT_EQ(dialog->body(), RoomAccessDialog::Body::empty);
    // u1 appears twice: once for the refused attempt and once for the one that worked.
    EXPECT_EQ(revoked, (QStringList{"u3", "u1", "u1", "u2"}));
}

TEST_F(RoomAccessTest, ClosedDuringARemovalShowsNothing) {
    signIn();
    RoomAccessDialog* dialog = openAccess();
    settle();
    revokeDelay = 200ms;
    clickRemove(dialog, "u2");
    // The close action still works while busy.
    dialog->closeAction()->click();
    settle(300ms);
    EXPECT_TRUE(answered);
    EXPECT_EQ(revoked, QStringList{QStringLiteral("u2")});
    // Either no toast at all or one about something else passes; only the success text would be
    // wrong.
    EXPECT_TRUE(Toast::current() == nullptr || !Toast::current()->message().contains(QStringLiteral("برداشته شد")));
}

TEST_F(RoomAccessTest, Renders) {
    signIn();
    for (ThemeId id : {ThemeId::official, ThemeId::greenWhite}) {
        for (QSize size : {QSize(1180, 760), QSize(940, 640)}) {
            prepareRender(id, size);
            RoomAccessDialog* dialog = openAccess();
            settle();
            // Only the width goes into the name, so the sizes tried here need different widths or
            // two pictures would share a name.
            render(QStringLiteral("private_access_dialog_%1_%2").arg(themeIdName(id)).arg(size.width()));
            dialog->dismiss();
            test::deleteLater();
        }
    }
    users = {};
    prepareRender(ThemeId::official, QSize(940, 640));
    openAccess();
    settle();
    render(QStringLiteral("private_access_dialog_empty"));
}

}  // namespace
}  // namespace vell
