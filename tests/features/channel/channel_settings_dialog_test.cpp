/*
 * Drives the channel settings dialog in a themed right-to-left window against scripted HTTP
 * replies, and checks what it shows, what it sends and what it reports back. A test scripts the
 * replies it needs, calls open(), acts by clicking or by running one of the dialog's tasks, lets
 * events settle, and then reads requests, toasts and counters. The fixture's fields are the shared
 * state: stub dialogs and callbacks write what happened into them, and tests set the answers those
 * stubs give. Replies have to be scripted before the action that asks for them, and a later script
 * for the same method and path takes over from the earlier one. The first test needs no window and
 * checks the invite link and the room row geometry alone.
 */
#include "features/channel/channel_settings_dialog.h"

#include "ui/abstract_button.h"
#include "ui/animation.h"
#include "ui/buttons.h"
#include "ui/fields.h"
#include "ui/kit.h"
#include "ui/overlay_host.h"
#include "ui/progress.h"
#include "ui/selectable_text.h"
#include "ui/static_backdrop.h"
#include "ui/text_area.h"
#include "ui/text_block.h"
#include "ui/text_style.h"
#include "ui/toggles.h"
#include "core/api.h"
#include "core/vell_app.h"

#include "support/access_tokens.h"
#include "support/fake_platform.h"
#include "support/renders.h"
#include "support/run_task.h"
#include "support/themed_host.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace vell {
namespace {

TEST(ChannelSettingsTables, InviteLinksAndRoomRowParts) {
    EXPECT_EQ(inviteLinkFor("https://vell.example", "AB12"), "https://vell.example/channels/join/AB12");
    // A base address that already ends in a slash must not give a double slash before the path.
    EXPECT_EQ(inviteLinkFor("https://vell.example/", "AB12"), "https://vell.example/channels/join/AB12");

    ChannelRoom open;
    open.name = "لابی";
    ChannelRoom closed = open;
    closed.isPrivate = true;
    // Both rooms are laid out at the same width, 560, so any difference between the two results
    // comes from the private flag alone.
    const auto publicParts = SettingsRoomRows::partsFor(open, 560);
    const auto privateParts = SettingsRoomRows::partsFor(closed, 560);
    EXPECT_TRUE(publicParts.lock.isEmpty());
    EXPECT_TRUE(publicParts.access.isEmpty());
    EXPECT_FALSE(privateParts.lock.isEmpty());
    EXPECT_FALSE(privateParts.access.isEmpty());
    // Part positions grow from the row's leading edge: name, lock, kind, then the access button.
    // They are not mirrored for right-to-left, which is why the mouse tests below convert x
    // themselves.
    EXPECT_GE(privateParts.lock.left(), privateParts.name.right()) << "the lock follows the name";
    EXPECT_LE(privateParts.kind.right(), privateParts.access.left());
    // A very long name is cut; the buttons keep their place.
    ChannelRoom longName = closed;
    // 300 letters are meant to overrun a row of 560, so the name has to give way while the lock
    // still ends before the kind begins.
    longName.name = QString(300, QChar(0x0645));
    const auto cut = SettingsRoomRows::partsFor(longName, 560);
    EXPECT_LE(cut.lock.right(), cut.kind.left());
    EXPECT_EQ(cut.remove, privateParts.remove);
}

// Builds the default channel and lays the changes over it; insert() replaces an existing key, so a
// change wins. Scripted PATCH replies reuse this with the request body: sending {"isPublic": true}
// gets back the default channel with only that field changed. Nothing is remembered between
// replies, so each one starts again from these defaults.
QJsonObject channelJson(const QJsonObject& changes = {}) {
    QJsonObject json{{"id", "c1"},        {"name", "تیم ما"},        {"ownerId", "me"},     {"inviteCode", "AB12CD34"},
                     {"description", "توضیح"}, {"isPublic", false},    {"teamId", QJsonValue::Null}};
    for (auto it = changes.begin(); it != changes.end(); ++it) json.insert(it.key(), it.value());
    return json;
}

// Only r1 carries an emoji, which gives the edit test a room whose emoji can be removed.
QJsonObject roomJson(const QString& id, const QString& name, const QString& kind = "BOTH", bool isPrivate = false) {
    return {{"id", id}, {"name", name}, {"kind", kind}, {"isPrivate", isPrivate}, {"emoji", id == "r1" ? "🎮" : ""}};
}

// The names are QJsonValue rather than QString so that a test can pass Null for a user without
// one.
QJsonObject userJson(const QString& id, const QJsonValue& displayName, const QJsonValue& username) {
    return {{"id", id}, {"displayName", displayName}, {"username", username}};
}


// The hub over a scripted service, a themed window with the overlay, and the dialog's own
// dialogs answered by the test.
class ChannelSettingsTest : public ::testing::Test, public test::FakePlatform {
protected:
    void SetUp() override {
        ASSERT_TRUE(registerAppFonts());
        QApplication::setLayoutDirection(Qt::RightToLeft);
        // With animations instant, opening, closing and dragging leave no half-finished state for
        // the checks to run into.
        Animation::setInstantForTests(true);
        http.on("GET", "/profile/me", test::ScriptedReply::json(200, QJsonObject{{"id", me}, {"username", "me"}}));
        // Opening the dialog asks for the bans, so this reply is needed by nearly every test. A
        // test that wants a refusal scripts the same path again before it opens the dialog.
        http.on("GET", "/channels/c1/bans", test::ScriptedReply::json(200, bans));
        app = std::make_unique<VellApp>(platform());
        // Signs in before any dialog opens. Without a session the dialog's requests do not go
        // through, as the last test shows.
        test::runTask(app->session().setTokens(TokenPair{test::longLivedAccessToken(), QStringLiteral("refresh")}));
        host = std::make_unique<test::ThemedHost>();
        host->setLayoutDirection(Qt::RightToLeft);
        host->resize(1180, 760);
        // The backdrop is in no layout, so its geometry is set by hand here and again in render()
        // whenever the window changes size.
        auto* backdrop = new StaticBackdrop(host.get());
        backdrop->setGeometry(host->rect());
        OverlayHost::install(host.get());
        host->show();
        QApplication::setActiveWindow(host.get());
        QCoreApplication::processEvents();

        // The stubs have to be in place before open(), which passes them to the dialog's
        // constructor. The text is recorded as title, message, action, the reverse of the
        // parameter order, so expected strings read "title | message | action".
        dialogs.confirm = [this](QWidget*, QString action, QString message, QString title) -> QCoro::Task<bool> {
            confirmations << title + " | " + message + " | " + action;
            co_return confirmAnswer;
        };
        // An empty room means the editor was opened to add one; an empty answer means the user
        // cancelled.
        dialogs.roomEditor = [this](QWidget*, std::optional<ChannelRoom> room) -> QCoro::Task<std::optional<RoomChoice>> {
            editorRooms.push_back(room);
            co_return editorAnswer;
        };
        dialogs.roomAccess = [this](QWidget*, VellApp&, ChannelRoom room) -> QCoro::Task<void> {
            accessRooms << room.id;
            co_return;
        };
        // Covers three outcomes: a set pickFailure throws and takes precedence, an empty picked
        // stands for a cancelled picker, and anything else is the chosen image.
        dialogs.pickImage = [this]() -> QCoro::Task<std::optional<PickedImage>> {
            if (pickFailure) throw ApiException(*pickFailure);
            co_return picked;
        };
    }
    void TearDown() override {
        // The window goes before the app is disposed, because the dialog opened over it holds a
        // reference to the app. The null check matters because GoogleTest runs TearDown even when
        // the font assertion in SetUp has failed, and then no app exists yet.
        host.reset();
        if (app) app->dispose();
        test::drainEvents();
        Animation::setInstantForTests(false);
    }

    // Rooms and members are written after the changes, so a test cannot override them through the
    // argument; it has to alter the rooms field before calling open().
    ChannelDetail detail(const QJsonObject& changes = {}) {
        QJsonObject json = channelJson(changes);
        json["rooms"] = rooms;
        json["members"] = QJsonArray{};
        return ChannelDetail::fromJson(json);
    }
    // Opens the dialog over the window; it stays open until closed.
    ChannelSettingsDialog* open(const QJsonObject& changes = {}) {
        auto onChanged = [this]() -> QCoro::Task<void> {
            ++changed;
            co_return;
        };
        auto onDeleted = [this]() -> QCoro::Task<void> {
            // The state is read at the moment the callback runs. A dialog that is already
            // destroyed leaves the QPointer null, which counts as not open.
            deletedWhileOpen = dialog && dialog->isOpen();
            ++deleted;
            co_return;
        };
        dialog = new ChannelSettingsDialog(*app, detail(changes), onChanged, onDeleted, dialogs);
        // Reset on each call because some tests open several dialogs in turn.
        closed = false;
        DialogFrame::open(host.get(), dialog, [this](std::optional<QVariant>) { closed = true; });
        QCoreApplication::processEvents();
        return dialog;
    }
    // Lets requests and their replies go through.
    void settle() {
        // Ends after ten rounds in a row without a new request. If 3 requests were recorded
        // earlier, the first round only sets seen to 3, and the ten quiet rounds are counted from
        // there. It watches requests being sent, not replies still on their way, so tests with
        // delayed replies wait on isBusy() or run the task to its end.
        std::size_t seen = 0;
        for (int quiet = 0; quiet < 10;) {
            test::pumpEventsOnce();
            if (http.requests().size() == seen) {
                ++quiet;
            } else {
                seen = http.requests().size();
                quiet = 0;
            }
        }
    }
    // Running the task covers the action itself; settling afterwards covers what it set off, such
    // as follow-up requests.
    void runAndSettle(QCoro::Task<void> task) {
        test::runTask(std::move(task));
        settle();
    }
    // Gives an empty string when no toast is showing, so comparing with QString() checks that
    // there is none.
    QString toast() const { return Toast::current() ? Toast::current()->message() : QString(); }
    std::optional<ToastKind> toastKind() const {
        // The optional is spelled out because a ToastKind and nullopt have no common type for the
        // conditional operator.
        return Toast::current() ? std::optional<ToastKind>(Toast::current()->kind()) : std::nullopt;
    }
    QStringList roomIds() const {
        QStringList ids;
        for (const ChannelRoom& room : dialog->rooms()) ids << room.id;
        return ids;
    }
    // Scripts an error reply whose "message" is the text the dialog is expected to show in its
    // toast. Calling it in the middle of a test turns a path that worked until then into a
    // refusal.
    void refuse(const QByteArray& method, const QByteArray& path, const QString& message, int status = 403) {
        http.on(method, path, test::ScriptedReply::json(status, QJsonObject{{"message", message}}));
    }
    void render(const QString& name) {
        // Saves four images, two sizes by two themes, with size and theme in each name. The images
        // are only saved, not compared here. The window gets its usual size back at the end, but
        // the last theme stays set.
        for (const QSize size : {QSize(940, 640), QSize(1180, 760)}) {
            for (ThemeId theme : {ThemeId::official, ThemeId::greenWhite}) {
                host->resize(size);
                host->findChild<StaticBackdrop*>()->setGeometry(host->rect());
                host->setTheme(theme);
                settle();
                test::saveRender(host->grab().toImage(),
                                 QStringLiteral("%1_%2_%3").arg(name).arg(size.width()).arg(themeIdName(theme)));
            }
        }
        host->resize(1180, 760);
    }

    // Matches the "ownerId" in channelJson(), so the signed-in user owns the channel unless a test
    // changes that field.
    QString me = "me";
    // Tests rely on both order and kind: r2 is the only private room, and indexes such as
    // rooms()[2] mean r3 until something is moved.
    QJsonArray rooms{roomJson("r1", "لابی"), roomJson("r2", "اسکواد", "VOICE", true), roomJson("r3", "گپ", "TEXT")};
    // The second user has neither a display name nor a username, which makes the dialog fall back
    // to a general word for a user.
    QJsonArray bans{userJson("u1", "بن‌شده", "banned"), userJson("u2", QJsonValue::Null, QJsonValue::Null)};
    std::unique_ptr<VellApp> app;
    std::unique_ptr<test::ThemedHost> host;
    ChannelSettingsDialogs dialogs;
    // A QPointer becomes null when the dialog is destroyed, so the deletion callback can test it
    // without touching freed memory.
    QPointer<ChannelSettingsDialog> dialog;
    bool closed = false;
    int changed = 0;
    int deleted = 0;
    // Starts as true so that the deletion test can pass only if the callback ran and found the
    // dialog closed.
    bool deletedWhileOpen = true;
    QStringList confirmations;
    bool confirmAnswer = true;
    std::vector<std::optional<ChannelRoom>> editorRooms;
    std::optional<RoomChoice> editorAnswer;
    QStringList accessRooms;
    std::optional<PickedImage> picked;
    std::optional<QString> pickFailure;
};

TEST_F(ChannelSettingsTest, WhatOwnersAdminsAndTeamChannelsSee) {
    const QString everyone = "همه می‌توانند آن را جست‌وجو کنند و بدون لینک دعوت عضو شوند. خصوصی بودن یعنی فقط با لینک دعوت.";
    // One row per kind of viewer. The switchActive and subtitle values are checked only for owners
    // and line only for others, so the remaining fields of a row are just placeholders.
    const struct {
        const char* name;
        QJsonObject channel;
        bool owner;
        bool switchActive;
        QString subtitle;
        QString line;
    } cases[] = {
        {"owner", {}, true, true, everyone, {}},
        {"owner of a team channel", {{"teamId", "t1"}}, true, false, "کانال تیمی نمی‌تواند عمومی شود.", {}},
        {"admin, public channel", {{"ownerId", "other"}, {"isPublic", true}}, false, false, {},
         "این کانال عمومی است؛ فقط مالک می‌تواند آن را خصوصی کند."},
        {"admin, private channel", {{"ownerId", "other"}}, false, false, {},
         "این کانال خصوصی است؛ فقط مالک می‌تواند آن را عمومی کند."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.channel);
        settle();
        EXPECT_EQ(dialog->isOwner(), c.owner);
        // isVisibleTo() asks whether the widget would show if the dialog does, so a control that
        // is merely scrolled out of view still counts as visible.
        EXPECT_EQ(dialog->publicSwitch()->isVisibleTo(dialog), c.owner);
        EXPECT_EQ(dialog->deleteButton()->isVisibleTo(dialog), c.owner);
        EXPECT_EQ(dialog->accessLine()->isVisibleTo(dialog), !c.owner);
        if (c.owner) {
            EXPECT_EQ(dialog->publicSubtitle()->text(), c.subtitle);
            EXPECT_EQ(!dialog->publicSwitch()->isDisabled(), c.switchActive);
        } else {
            EXPECT_EQ(dialog->accessLine()->text(), c.line);
        }
        // Everyone who opens it changes the image, name, description, rooms and bans.
        EXPECT_FALSE(dialog->imageButton()->isDisabled());
        EXPECT_TRUE(dialog->saveButton()->isActive());
        EXPECT_FALSE(dialog->addRoomButton()->isDisabled());
        // Closed before the next case so that dialogs do not pile up over the window.
        dialog->dismiss();
        QCoreApplication::processEvents();
    }
}

TEST_F(ChannelSettingsTest, InviteBoxCopiesTheCodeAndTheLinkAndIsLeftOutWithoutACode) {
    open();
    EXPECT_TRUE(dialog->inviteBox()->isVisibleTo(dialog));
    EXPECT_EQ(dialog->inviteCodeText()->text(), "AB12CD34");
    EXPECT_TRUE(dialog->inviteCodeText()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    // The code shows whole, and the copy buttons sit clear of it, at both window sizes.
    for (QSize size : {QSize(1180, 760), QSize(940, 640)}) {
        host->resize(size);
        QCoreApplication::processEvents();
        // The widgets may have different parents, so each rectangle is mapped into the dialog's
        // coordinates before they are compared.
        const auto inDialog = [&](const QWidget* w) { return QRect(w->mapTo(dialog, QPoint(0, 0)), w->size()); };
        const QRect code = inDialog(dialog->inviteCodeText());
        // A width of at least the size hint means the code is not cut short.
        EXPECT_GE(code.width(), dialog->inviteCodeText()->sizeHint().width()) << size.width();
        EXPECT_FALSE(code.intersects(inDialog(dialog->copyCodeButton()))) << size.width();
        EXPECT_FALSE(code.intersects(inDialog(dialog->copyLinkButton()))) << size.width();
    }
    dialog->copyCodeButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "AB12CD34");
    EXPECT_EQ(toast(), "کد دعوت کپی شد");
    dialog->copyLinkButton()->click();
    // The server part of the link comes from the app's own settings, so only its beginning and end
    // are checked.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith("/channels/join/AB12CD34"));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("http"));
    EXPECT_EQ(toast(), "لینک دعوت کپی شد");
    dialog->dismiss();
    QCoreApplication::processEvents();

    // The name is cleared on the parsed object rather than in the JSON. This dialog is built
    // directly, with empty callbacks, because the check needs neither of them.
    ChannelDetail unnamed = detail({{"inviteCode", ""}});
    unnamed.channel.name.clear();
    dialog = new ChannelSettingsDialog(*app, unnamed, {}, {}, dialogs);
    DialogFrame::open(host.get(), dialog);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->inviteBox()->isVisibleTo(dialog));
    EXPECT_EQ(dialog->imageInitial(), QStringLiteral("؟")) << "an empty name shows the question mark";
}

TEST_F(ChannelSettingsTest, SavingTrimsSendsAnEmptyDescriptionAndRefusesAnEmptyName) {
    // The reply echoes the sent fields, so the name checked below has made the full trip through
    // the service.
    http.on("PATCH", "/channels/c1", [](const test::RecordedRequest& request) {
        return test::ScriptedReply::json(200, channelJson(request.json().toObject()));
    });
    open();
    // Three spaces trim to nothing, so the dialog refuses on its own and the request count stays
    // 0.
    dialog->nameField()->setText("   ");
    dialog->saveButton()->click();
    settle();
    EXPECT_EQ(toast(), "نام کانال نباید خالی باشد");
    EXPECT_EQ(toastKind(), ToastKind::error);
    EXPECT_EQ(http.countOf("PATCH", "/channels/c1"), 0);

    dialog->nameField()->setText("  نام تازه ");
    dialog->descriptionField()->setText("   ");
    runAndSettle(dialog->saveInfo());
    const auto sent = http.requestsTo("PATCH", "/channels/c1");
    ASSERT_EQ(sent.size(), 1u);
    // The whole object is compared, which also shows that no other field is sent. The blank
    // description goes out as an empty string instead of being dropped, so a description can be
    // removed.
    EXPECT_EQ(sent[0].json().toObject(), (QJsonObject{{"name", "نام تازه"}, {"description", ""}}));
    EXPECT_EQ(dialog->channel().name, "نام تازه");
    EXPECT_EQ(toast(), "تغییرات کانال ذخیره شد");
    EXPECT_EQ(toastKind(), ToastKind::success);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(dialog->nameField()->text(), "  نام تازه ") << "the fields keep what was typed";
}

TEST_F(ChannelSettingsTest, APublicToggleFollowsTheServiceAndStaysOnARefusal) {
    http.on("PATCH", "/channels/c1", [](const test::RecordedRequest& request) {
        return test::ScriptedReply::json(200, channelJson(request.json().toObject()));
    });
    open();
    EXPECT_FALSE(dialog->publicSwitch()->isChecked());
    dialog->publicSwitch()->click();
    settle();
    ASSERT_EQ(http.countOf("PATCH", "/channels/c1"), 1);
    // The toggle sends only its own field, so name edits not yet saved are not sent along with it.
    EXPECT_EQ(http.requestsTo("PATCH", "/channels/c1")[0].json().toObject(), (QJsonObject{{"isPublic", true}}));
    EXPECT_TRUE(dialog->publicSwitch()->isChecked());
    EXPECT_EQ(toast(), "کانال عمومی شد و در جست‌وجو دیده می‌شود");
    EXPECT_EQ(changed, 1);

    // Takes the place of the echoing reply. The switch is on by now, so the next click asks for
    // false, and the refusal must leave it on.
    refuse("PATCH", "/channels/c1", "کانال تیمی نمی‌تواند عمومی شود", 400);
    dialog->publicSwitch()->click();
    settle();
    EXPECT_TRUE(dialog->publicSwitch()->isChecked()) << "the old position";
    EXPECT_EQ(toast(), "کانال تیمی نمی‌تواند عمومی شود");
    EXPECT_EQ(toastKind(), ToastKind::error);
    EXPECT_EQ(changed, 1);
    EXPECT_FALSE(dialog->isBusy());
}

TEST_F(ChannelSettingsTest, OneActionAtATimeAndAClosedDialogIsLeftAlone) {
    http.on("PATCH", "/channels/c1", [](const test::RecordedRequest& request) {
        // The delay keeps the dialog busy long enough for the checks on disabled controls to run.
        return test::ScriptedReply::json(200, channelJson(request.json().toObject())).after(400ms);
    });
    open();
    // The bans have to be loaded first; without them there would be no unban buttons and the loop
    // below would check nothing.
    settle();
    dialog->nameField()->setText("دیگر");
    dialog->saveButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return dialog->isBusy(); }));
    EXPECT_TRUE(dialog->busyRing()->isVisibleTo(dialog));
    EXPECT_FALSE(dialog->saveButton()->isActive());
    EXPECT_TRUE(dialog->imageButton()->isDisabled());
    EXPECT_TRUE(dialog->addRoomButton()->isDisabled());
    EXPECT_TRUE(dialog->deleteButton()->isDisabled());
    EXPECT_TRUE(dialog->publicSwitch()->isDisabled());
    for (GhostButton* unban : dialog->unbanButtons()) EXPECT_TRUE(unban->isDisabled());
    EXPECT_FALSE(dialog->copyCodeButton()->isDisabled()) << "copying works while busy";
    // run() gives false when another action already holds the dialog, and the function passed to
    // it is not carried out.
    EXPECT_FALSE(test::runTask(dialog->run([](QString) -> QCoro::Task<void> { co_return; })));
    runAndSettle(dialog->deleteRoom(dialog->rooms()[0]));
    // The busy check comes before the question, so the user is never asked to confirm something
    // that would not start.
    EXPECT_TRUE(confirmations.isEmpty()) << "no second action starts";
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->isBusy(); }));
    EXPECT_EQ(changed, 1);

    // Closed mid-request: nothing of the dialog is touched, the change is still reported.
    dialog->nameField()->setText("سوم");
    dialog->saveButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return dialog->isBusy(); }));
    // Serves as a marker: a toast shown by the closed dialog would replace it, and the last check
    // would see the other text.
    Toast::show(host.get(), "نشانه");
    dialog->closeButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return closed; }));
    // The count goes from 1 to 2 although the dialog is closed, because the service did accept the
    // change.
    ASSERT_TRUE(test::waitUntil([&] { return changed == 2; }));
    settle();
    EXPECT_EQ(toast(), "نشانه") << "no toast from a closed dialog";
}

TEST_F(ChannelSettingsTest, DeletingAsksFirstThenClosesBeforeReportingTheDeletion) {
    http.on("DELETE", "/channels/c1", test::ScriptedReply::empty(204));
    open();
    confirmAnswer = false;
    dialog->deleteButton()->click();
    settle();
    ASSERT_EQ(confirmations.size(), 1);
    // The order is title, message, action, as the confirm stub records them.
    EXPECT_EQ(confirmations[0], "حذف کانال «تیم ما»؟ | همهٔ روم‌ها و پیام‌ها برای همه پاک می‌شود و این کار برگشت ندارد. | حذف کانال");
    EXPECT_EQ(http.countOf("DELETE", "/channels/c1"), 0);
    EXPECT_FALSE(closed);

    confirmAnswer = true;
    runAndSettle(dialog->removeChannel());
    EXPECT_EQ(http.countOf("DELETE", "/channels/c1"), 1);
    EXPECT_TRUE(closed);
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(deletedWhileOpen) << "the dialog closed first";
    // A deletion is reported through its own callback only and does not count as a change as well.
    EXPECT_EQ(changed, 0);
}

TEST_F(ChannelSettingsTest, ServerErrorsShowTheirMessageAndKeepTheState) {
    refuse("PATCH", "/channels/c1", "فقط مدیران کانال می‌توانند این کار را بکنند");
    refuse("DELETE", "/channels/c1", "فقط مالک کانال می‌تواند آن را حذف کند");
    refuse("POST", "/channels/c1/rooms", "نام روم را بنویس", 400);
    refuse("PATCH", "/channels/rooms/r2", "پیدا نشد", 404);
    refuse("DELETE", "/channels/rooms/r3", "دسترسی نداری");
    refuse("DELETE", "/channels/c1/bans/u1", "نشد", 500);
    open();
    settle();
    // Adding and editing need an answer from the editor, or they would end as cancelled before
    // sending anything. The deletions get past their question because confirmAnswer is true by
    // default.
    editorAnswer = RoomChoice{"تازه", "", RoomKind::text, false};
    const struct {
        const char* name;
        // Actions are wrapped in functions because a QCoro task starts running as soon as it is
        // created. Held directly in the table, all six would start at once and get in each other's
        // way.
        std::function<QCoro::Task<void>()> action;
        QString message;
    } cases[] = {
        {"save", [&] { return dialog->saveInfo(); }, "فقط مدیران کانال می‌توانند این کار را بکنند"},
        {"delete", [&] { return dialog->removeChannel(); }, "فقط مالک کانال می‌تواند آن را حذف کند"},
        {"add room", [&] { return dialog->addRoom(); }, "نام روم را بنویس"},
        {"edit room", [&] { return dialog->editRoom(dialog->rooms()[1]); }, "پیدا نشد"},
        {"delete room", [&] { return dialog->deleteRoom(dialog->rooms()[2]); }, "دسترسی نداری"},
        {"unban", [&] { return dialog->unban((*dialog->bans())[0]); }, "نشد"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runAndSettle(c.action());
        EXPECT_EQ(toast(), c.message);
        EXPECT_EQ(toastKind(), ToastKind::error);
        EXPECT_FALSE(dialog->isBusy());
        EXPECT_FALSE(closed);
    }
    // After six refusals the rooms, bans and name are as they were at the start, and neither
    // callback has run.
    EXPECT_EQ(roomIds(), QStringList({"r1", "r2", "r3"}));
    EXPECT_EQ(dialog->bans()->size(), 2u);
    EXPECT_EQ(dialog->channel().name, "تیم ما");
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(deleted, 0);
}

TEST_F(ChannelSettingsTest, ADraggedRoomShowsAtOnceAndReturnsWhenTheServiceRefuses) {
    http.on("PUT", "/channels/c1/rooms/order", test::ScriptedReply::empty(204).after(300ms));
    open();
    settle();
    // Moves r1 from index 0 to index 2, so r1, r2, r3 becomes r2, r3, r1. The task starts at once
    // and pauses at the request, which lets the next line see the new order during the 300 ms
    // before the reply.
    auto reordering = dialog->reorder(0, 2);
    EXPECT_EQ(roomIds(), QStringList({"r2", "r3", "r1"})) << "before the service answers";
    test::runTask(std::move(reordering));
    const auto sent = http.requestsTo("PUT", "/channels/c1/rooms/order");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json().toObject().value("roomIds").toArray(), (QJsonArray{"r2", "r3", "r1"}));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(toast(), QString()) << "no success toast";

    refuse("PUT", "/channels/c1/rooms/order", "ترتیب روم‌ها با روم‌های کانال نمی‌خواند", 400);
    // Would bring r1 back to the front, but the refusal restores the order the drag started from,
    // not the one the dialog opened with.
    runAndSettle(dialog->reorder(2, 0));
    EXPECT_EQ(roomIds(), QStringList({"r2", "r3", "r1"})) << "back to the order before";
    EXPECT_EQ(toast(), "ترتیب روم‌ها با روم‌های کانال نمی‌خواند");
    EXPECT_EQ(changed, 1);

    // A drop while another action runs is shown, then put back.
    http.on("PATCH", "/channels/c1", test::ScriptedReply::json(200, channelJson()).after(300ms));
    dialog->saveButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return dialog->isBusy(); }));
    runAndSettle(dialog->reorder(0, 1));
    EXPECT_EQ(roomIds(), QStringList({"r2", "r3", "r1"}));
    // Still two, one accepted and one refused: the drop made while saving sent no request.
    EXPECT_EQ(http.countOf("PUT", "/channels/c1/rooms/order"), 2);
}

TEST_F(ChannelSettingsTest, DraggingTheHandleReordersAndTheRowButtonsOpenTheirDialogs) {
    http.on("PUT", "/channels/c1/rooms/order", test::ScriptedReply::empty(204));
    open();
    settle();
    PaintedList* list = dialog->roomList();
    const QRect first = list->rowRect("r1");
    const QRect last = list->rowRect("r3");
    ASSERT_FALSE(first.isEmpty());
    const auto handle = SettingsRoomRows::partsFor(dialog->rooms()[0], first.width()).handle;
    // Right to left: the handle sits at the row's right edge.
    const QPoint grab(first.right() - int(handle.center().x()), first.center().y());
    QTest::mousePress(list, Qt::LeftButton, {}, grab);
    // Moves in steps of 6 pixels so that the list sees a drag rather than a single jump. It ends 4
    // pixels above the bottom of the last row, still inside it, which makes index 2 the drop
    // position.
    for (int y = grab.y(); y <= last.bottom() - 4; y += 6) QTest::mouseMove(list, QPoint(grab.x(), y));
    QTest::mouseRelease(list, Qt::LeftButton, {}, QPoint(grab.x(), last.bottom() - 4));
    settle();
    EXPECT_EQ(roomIds(), QStringList({"r2", "r3", "r1"}));
    ASSERT_EQ(http.countOf("PUT", "/channels/c1/rooms/order"), 1);

    // The private room's group button opens its access list; the edit button the editor.
    const QRect privateRow = list->rowRect("r2");
    // After the drag r2 is first, so rooms()[0] is now the private room and its parts include the
    // access button.
    const auto parts = SettingsRoomRows::partsFor(dialog->rooms()[0], privateRow.width());
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(privateRow.right() - int(parts.access.center().x()), privateRow.center().y()));
    EXPECT_EQ(accessRooms, QStringList{"r2"});
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(privateRow.right() - int(parts.edit.center().x()), privateRow.center().y()));
    settle();
    ASSERT_EQ(editorRooms.size(), 1u);
    EXPECT_EQ(editorRooms[0]->id, "r2");
    EXPECT_EQ(http.countOf("PATCH", "/channels/rooms/r2"), 0) << "a cancelled editor sends nothing";
    render("channel_settings_rooms");
    // Scrolls to the end so that the second set of images shows the lower part of the dialog.
    dialog->scrollArea()->verticalScrollBar()->setValue(dialog->scrollArea()->verticalScrollBar()->maximum());
    render("channel_settings_bottom");
}

TEST_F(ChannelSettingsTest, RoomsAreAddedAtTheEndEditedInPlaceAndDeletedAfterAConfirmation) {
    http.on("POST", "/channels/c1/rooms", test::ScriptedReply::json(201, roomJson("r4", "تازه", "TEXT")));
    http.on("PATCH", "/channels/rooms/r1", test::ScriptedReply::json(200, roomJson("r1", "لابی بزرگ", "VOICE", true)));
    http.on("DELETE", "/channels/rooms/r3", test::ScriptedReply::empty(204));
    open();
    settle();
    editorAnswer = RoomChoice{"تازه", "", RoomKind::text, false};
    runAndSettle(dialog->addRoom());
    ASSERT_EQ(editorRooms.size(), 1u);
    EXPECT_FALSE(editorRooms[0].has_value());
    const auto created = http.requestsTo("POST", "/channels/c1/rooms");
    ASSERT_EQ(created.size(), 1u);
    // On creation an empty emoji and an unset private flag are left out; the edit below does send
    // the empty emoji, since there it has to clear a stored one.
    EXPECT_EQ(created[0].json().toObject(), (QJsonObject{{"name", "تازه"}, {"kind", "TEXT"}}))
        << "no empty emoji and no clear private flag";
    EXPECT_EQ(roomIds(), QStringList({"r1", "r2", "r3", "r4"}));
    EXPECT_EQ(toast(), QString()) << "adding shows no success toast";

    editorAnswer = RoomChoice{"لابی بزرگ", "", RoomKind::voice, true};
    runAndSettle(dialog->editRoom(dialog->rooms()[0]));
    const auto edited = http.requestsTo("PATCH", "/channels/rooms/r1");
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0].json().toObject().value("emoji"), QJsonValue("")) << "a removed emoji is sent empty";
    // The edited room takes the service's reply in its old position instead of moving to the end.
    EXPECT_EQ(roomIds(), QStringList({"r1", "r2", "r3", "r4"}));
    EXPECT_EQ(dialog->rooms()[0].name, "لابی بزرگ");
    EXPECT_TRUE(dialog->rooms()[0].isPrivate);
    EXPECT_EQ(toast(), "روم ذخیره شد");

    confirmAnswer = false;
    runAndSettle(dialog->deleteRoom(dialog->rooms()[2]));
    EXPECT_EQ(confirmations.last(), "حذف روم «گپ»؟ | پیام‌های این روم هم پاک می‌شود و برگشت ندارد. | حذف روم");
    EXPECT_EQ(http.countOf("DELETE", "/channels/rooms/r3"), 0);
    confirmAnswer = true;
    runAndSettle(dialog->deleteRoom(dialog->rooms()[2]));
    EXPECT_EQ(roomIds(), QStringList({"r1", "r2", "r4"}));
    EXPECT_EQ(toast(), "روم حذف شد");
    // One each for the add, the edit and the confirmed deletion; the declined one reports nothing.
    EXPECT_EQ(changed, 3);
}

TEST_F(ChannelSettingsTest, BansListUnbanAndTheEmptyText) {
    http.on("DELETE", "/channels/c1/bans/u1", test::ScriptedReply::empty(204));
    http.on("DELETE", "/channels/c1/bans/u2", test::ScriptedReply::empty(204));
    open();
    EXPECT_TRUE(dialog->bansSpinner()->isVisibleTo(dialog)) << "until the list answers";
    settle();
    EXPECT_FALSE(dialog->bansSpinner()->isVisibleTo(dialog));
    EXPECT_EQ(dialog->bannedNames(), QStringList({"بن‌شده", "کاربر"}));
    EXPECT_FALSE(dialog->emptyBansText()->isVisibleTo(dialog));
    // Index 1 is the user without names, so the toast has to use the same fallback word as the
    // list.
    dialog->unbanButtons()[1]->click();
    settle();
    EXPECT_EQ(toast(), "«کاربر» از فهرست بن درآمد");
    EXPECT_EQ(dialog->bannedNames(), QStringList({"بن‌شده"}));
    // Removes the last ban, which is what brings the empty text into view.
    runAndSettle(dialog->unban((*dialog->bans())[0]));
    EXPECT_TRUE(dialog->bannedNames().isEmpty());
    EXPECT_TRUE(dialog->emptyBansText()->isVisibleTo(dialog));
    EXPECT_EQ(changed, 2);
    dialog->dismiss();
    QCoreApplication::processEvents();

    // A refused load shows the empty text, without a message.
    refuse("GET", "/channels/c1/bans", "دسترسی نداری");
    open();
    settle();
    // After a refused load bans() holds an empty list rather than no list, so the spinner goes
    // away.
    EXPECT_TRUE(dialog->bans()->empty());
    EXPECT_TRUE(dialog->emptyBansText()->isVisibleTo(dialog));
    EXPECT_FALSE(dialog->bansSpinner()->isVisibleTo(dialog));
}

TEST_F(ChannelSettingsTest, TheImageIsPickedUploadedAndShown) {
    http.on("POST", "/uploads/channel_avatar", test::ScriptedReply::json(200, QJsonObject{{"url", "/media/abc.png"}}));
    // Echoes the address from the request, so the image checked below is the one the dialog sent.
    http.on("PATCH", "/channels/c1/image", [](const test::RecordedRequest& request) {
        return test::ScriptedReply::json(200, channelJson({{"imageUrl", request.json().toObject().value("imageUrl")}}));
    });
    open();
    settle();
    // Nothing has been picked yet, so the stub answers with an empty choice and the upload is
    // skipped.
    runAndSettle(dialog->changeImage());  // cancelled
    EXPECT_EQ(http.countOf("POST", "/uploads/channel_avatar"), 0);
    // The stub throws this text as an ApiException, and the dialog shows it like an error from the
    // service.
    pickFailure = "این عکس خوانده نشد؛ عکس دیگری امتحان کن";
    runAndSettle(dialog->changeImage());
    EXPECT_EQ(toast(), *pickFailure);
    EXPECT_EQ(http.countOf("POST", "/uploads/channel_avatar"), 0);

    pickFailure.reset();
    picked = PickedImage{QByteArray("\x89PNG fake"), "عکس.png"};
    dialog->imageButton()->click();
    settle();
    ASSERT_EQ(http.countOf("POST", "/uploads/channel_avatar"), 1);
    // The file's bytes are looked for inside the body, not compared with all of it.
    EXPECT_TRUE(http.requestsTo("POST", "/uploads/channel_avatar")[0].body.contains("\x89PNG fake"));
    // The address in the upload's reply is what the second request must carry; uploading alone
    // does not change the channel.
    EXPECT_EQ(http.requestsTo("PATCH", "/channels/c1/image")[0].json().toObject(),
              (QJsonObject{{"imageUrl", "/media/abc.png"}}));
    EXPECT_EQ(dialog->channel().imageUrl, "/media/abc.png");
    EXPECT_EQ(toast(), "تصویر کانال عوض شد");
    EXPECT_EQ(changed, 1);
}

TEST_F(ChannelSettingsTest, WithoutASessionActionsEndSilentlyAndTheBansRingStays) {
    // Signed out before opening, so the ban list has no session to load with. Unlike a refusal by
    // the service, this leaves the ring in place and shows no empty text.
    test::runTask(app->session().signOut());
    open();
    settle();
    EXPECT_TRUE(dialog->bansSpinner()->isVisibleTo(dialog));
    // A toast left from earlier would spoil the check for none below. The void() gives both
    // branches of the conditional the same type.
    Toast::current() ? Toast::current()->dispose() : void();
    runAndSettle(dialog->reorder(0, 1));
    // The move is undone even though no message explains it, so the list does not show an order
    // that was not stored.
    EXPECT_EQ(roomIds(), QStringList({"r1", "r2", "r3"}));
    runAndSettle(dialog->saveInfo());
    EXPECT_EQ(toast(), QString());
    EXPECT_FALSE(dialog->isBusy());
    EXPECT_EQ(http.countOf("PATCH", "/channels/c1"), 0);
    render("channel_settings_admin");
}

}  // namespace
}  // namespace vell
