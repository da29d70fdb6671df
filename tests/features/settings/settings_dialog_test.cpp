/*
 * Drives the settings dialog and its account section through a shared fixture with a scripted HTTP
 * server. The dialog tests check that the list, the heading and the content agree however a
 * section is chosen. The account tests script a reply, open section 0, type or click, and wait
 * until the block is no longer busy. They then compare the requests sent, the session's profile,
 * the toast and the field. A reply must be scripted before the action that needs it, and waiting
 * on the busy flag alone is not enough where the work may not have started yet.
 */
#include "features/settings/account_section.h"
#include "features/settings/hotkey_overlay_section.h"
#include "features/settings/settings_dialog.h"
#include "ui/avatar.h"
#include "ui/buttons.h"
#include "ui/fields.h"
#include "ui/text_block.h"

#include "settings_fixture.h"

#include <QImage>
#include <QJsonDocument>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

namespace vell {
namespace {

using test::drainEvents;
using test::ScriptedReply;

class SettingsDialogTest : public test::SettingsTest {};

// Gives the position of the selected entry, or -1 when none is. A second selected entry fails the
// test but does not stop the search, so the last one is returned.
int selectedEntry(const SettingsDialog& d) {
    int selected = -1;
    for (const auto& entry : d.entries()) {
        if (entry.selected) {
            EXPECT_EQ(selected, -1) << "two entries selected";
            selected = entry.position;
        }
    }
    return selected;
}

// Rows are keyed by their position written as text, so section 4 is the row "4". An empty
// rectangle means there is no row to hit, and the helper stops before clicking.
void clickEntry(SettingsDialog& d, int position) {
    PaintedList* list = d.sectionList();
    const QRect row = list->rowRect(QString::number(position));
    ASSERT_FALSE(row.isEmpty());
    QTest::mouseClick(list, Qt::LeftButton, {}, row.center());
}

TEST_F(SettingsDialogTest, OpensOnTheAskedSectionAndATapPutsListAndContentRight) {
    struct Case {
        int opened;
        QString heading;
        int selected;
    };
    const Case cases[] = {
        {0, QStringLiteral("حساب"), 0},
        {5, QStringLiteral("برنامه"), 5},
        {6, QStringLiteral("نظر و پیشنهاد"), 6},
        // Outside the list: the nearest section's content, no entry selected.
        {9, QStringLiteral("نظر و پیشنهاد"), -1},
        {-1, QStringLiteral("حساب"), -1},
    };
    // Each case starts from a new dialog, then taps entry 4. The tap must bring list and content
    // together even from 9 or -1, where no entry was selected.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        SettingsDialog* d = open(c.opened);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->heading(), c.heading);
        EXPECT_EQ(selectedEntry(*d), c.selected);
        ASSERT_EQ(d->entries().size(), std::size_t(settingsSectionCount));

        clickEntry(*d, 4);
        EXPECT_EQ(d->section(), 4);
        EXPECT_EQ(d->heading(), QStringLiteral("ظاهر"));
        EXPECT_EQ(selectedEntry(*d), 4);
        closeDialog();
        EXPECT_TRUE(closed);
    }
}

// Positions 2 and 3 are served by the same widget class, so the type alone cannot tell them apart
// and the page is checked as well.
TEST_F(SettingsDialogTest, TheHotkeyAndOverlayPositionsShowTheirPages) {
    SettingsDialog* d = open(2);
    auto* hotkeys = qobject_cast<HotkeyOverlaySection*>(d->sectionWidget());
    ASSERT_NE(hotkeys, nullptr);
    EXPECT_EQ(hotkeys->page(), HotkeyOverlaySection::Page::hotkeys);
    d->setSection(3);
    auto* overlay = qobject_cast<HotkeyOverlaySection*>(d->sectionWidget());
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->page(), HotkeyOverlaySection::Page::overlay);
}

TEST_F(SettingsDialogTest, AnotherSectionShowsFromItsTop) {
    host->resize(940, 640);
    SettingsDialog* d = open(1);
    ASSERT_NE(d, nullptr);
    QScrollBar* bar = d->contentArea()->verticalScrollBar();
    // Lets the layout settle first, so that maximum() is the real end of the scroll range.
    drainEvents();
    bar->setValue(bar->maximum());
    clickEntry(*d, 5);
    drainEvents();
    EXPECT_EQ(bar->value(), 0);
}

// The name is chosen in order: the display name, then the user name, then a fixed phrase. Only a
// missing value falls through to the next one. A display name that is present but empty is still
// used, so the line ends right after the preposition even though the user name "arash" is there.
TEST(SignedInLine, NamesTheProfile) {
    struct Case {
        const char* what;
        std::optional<UserProfile> profile;
        QString line;
    };
    const auto profile = [](std::optional<QString> user, std::optional<QString> display) {
        UserProfile p;
        p.id = QStringLiteral("me");
        p.username = user;
        p.displayName = display;
        return p;
    };
    const Case cases[] = {
        {"no profile", std::nullopt, QStringLiteral("وارد شده‌ای")},
        {"display name", profile(QStringLiteral("arash"), QStringLiteral("آرش")), QStringLiteral("واردشده با آرش")},
        {"user name only", profile(QStringLiteral("arash"), std::nullopt), QStringLiteral("واردشده با arash")},
        {"neither", profile(std::nullopt, std::nullopt), QStringLiteral("واردشده با حساب شما")},
        {"an empty display name stays empty", profile(QStringLiteral("arash"), QString()), QStringLiteral("واردشده با ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(signedInLine(c.profile), c.line);
    }
}

// ---- The account section -----------------------------------------------------------------

class AccountSectionTest : public test::SettingsTest {
protected:
    // Looked up at each call, so no pointer outlives a closed dialog. It is null when no dialog is
    // open or another section is showing, and block() passes that null on.
    AccountSection* account() {
        SettingsDialog* d = dialog();
        return d ? qobject_cast<AccountSection*>(d->sectionWidget()) : nullptr;
    }
    ProfileBlock* block() { return account() ? account()->profile() : nullptr; }
    // Replaces the whole text: the insertion overwrites the selection, so the profile's name does
    // not stay in front of the typed one.
    void type(const QString& text) {
        QLineEdit* input = block()->nameField()->input();
        input->selectAll();
        input->insert(text);
    }
    int patches() const { return http.countOf("PATCH", "/profile/me"); }
    // Searches from the newest request back, so it returns the body of the latest PATCH, or an
    // empty object when none was sent.
    QJsonObject lastPatch() const {
        for (auto it = http.requests().rbegin(); it != http.requests().rend(); ++it) {
            if (it->method == "PATCH") return it->json().toObject();
        }
        return {};
    }
};

TEST_F(AccountSectionTest, ShowsTheProfileAndFollowsTheSession) {
    signIn();
    open(0);
    ASSERT_NE(block(), nullptr);
    EXPECT_EQ(block()->nameField()->text(), QStringLiteral("آرش"));
    EXPECT_EQ(block()->userNameLine()->text(), QStringLiteral("@arash"));
    EXPECT_EQ(account()->signedInLabel()->text(), QStringLiteral("واردشده با آرش"));
    EXPECT_EQ(block()->photo()->avatar()->letter(), QStringLiteral("آ"));

    // A new profile reaches the photo and the user name; the typed name stays.
    type(QStringLiteral("در حال نوشتن"));
    // Set directly on the session, with no request, as a change coming from elsewhere would be.
    app->session().setProfile(UserProfile{QStringLiteral("me"), QStringLiteral("niloofar"), QStringLiteral("نیلوفر"), std::nullopt});
    drainEvents();
    EXPECT_EQ(block()->photo()->avatar()->letter(), QStringLiteral("ن"));
    EXPECT_EQ(block()->userNameLine()->text(), QStringLiteral("@niloofar"));
    EXPECT_EQ(block()->nameField()->text(), QStringLiteral("در حال نوشتن"));
}

TEST_F(AccountSectionTest, SavesTheTrimmedNameAndNothingForSpaces) {
    signIn();
    // Echoes the name it receives, so the session's profile afterwards shows what was really sent.
    http.on("PATCH", "/profile/me", [](const test::RecordedRequest& r) {
        QJsonObject saved{{"id", "me"}, {"username", "arash"}, {"displayName", r.json().toObject().value("displayName")}};
        return ScriptedReply::json(200, saved);
    });
    open(0);
    // Spaces trim to an empty name, which ends the save before any request or toast.
    type(QStringLiteral("    "));
    block()->saveButton()->click();
    drainEvents();
    EXPECT_EQ(patches(), 0);
    EXPECT_EQ(toastText(), QString());

    type(QStringLiteral("  آرش تازه  "));
    QTest::keyClick(block()->nameField()->input(), Qt::Key_Return);
    // Both conditions are needed: the block is also idle before the save starts, and the request
    // is counted before its reply has been handled.
    ASSERT_TRUE(test::waitUntil([&] { return !block()->isBusy() && patches() == 1; }));
    EXPECT_EQ(lastPatch(), (QJsonObject{{"displayName", QStringLiteral("آرش تازه")}}));
    EXPECT_EQ(app->session().profile()->displayName, QStringLiteral("آرش تازه"));
    EXPECT_EQ(toastText(), QStringLiteral("نام نمایشی ذخیره شد"));
    // The button loses its callback while a save runs, so having one again shows that it was
    // restored.
    EXPECT_TRUE(block()->saveButton()->hasClickedCallback());
}

TEST_F(AccountSectionTest, ASecondSaveWhileOneRunsSendsNothing) {
    signIn();
    // The delay of 300 ms keeps the first save running long enough for the second Return to arrive
    // while the block is busy.
    http.on("PATCH", "/profile/me", ScriptedReply::json(200, QJsonObject{{"id", "me"}, {"displayName", "کند"}}).after(std::chrono::milliseconds(300)));
    open(0);
    type(QStringLiteral("کند"));
    QTest::keyClick(block()->nameField()->input(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return block()->isBusy(); }));
    EXPECT_FALSE(block()->saveButton()->hasClickedCallback());
    QTest::keyClick(block()->nameField()->input(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !block()->isBusy(); }));
    // Gives a second request the chance to appear before the count is taken.
    drainEvents();
    EXPECT_EQ(patches(), 1);
}

TEST_F(AccountSectionTest, ARefusedSaveToastsTheMessageAndKeepsTheText) {
    signIn();
    http.on("PATCH", "/profile/me", ScriptedReply::json(400, QJsonObject{{"message", "نام نمایشی معتبر نیست"}}));
    open(0);
    type(QStringLiteral("بد"));
    block()->saveButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return patches() == 1 && !block()->isBusy(); }));
    // The toast carries the server's own message. The typed text stays for another try, and the
    // session keeps the old name because nothing was accepted.
    EXPECT_EQ(toastText(), QStringLiteral("نام نمایشی معتبر نیست"));
    EXPECT_EQ(Toast::current()->kind(), ToastKind::error);
    EXPECT_EQ(block()->nameField()->text(), QStringLiteral("بد"));
    EXPECT_EQ(app->session().profile()->displayName, QStringLiteral("آرش"));
}

// There is no signIn() here, so the save finishes without sending a request or telling the user
// anything.
TEST_F(AccountSectionTest, SignedOutTheSaveEndsSilently) {
    open(0);
    type(QStringLiteral("کسی"));
    block()->saveButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !block()->isBusy(); }));
    drainEvents();
    EXPECT_EQ(patches(), 0);
    EXPECT_EQ(toastText(), QString());
}

TEST_F(AccountSectionTest, ASaveStillRunningWhenTheDialogClosesCompletesWithoutToast) {
    signIn();
    http.on("PATCH", "/profile/me", ScriptedReply::json(200, QJsonObject{{"id", "me"}, {"displayName", "بعدی"}}).after(std::chrono::milliseconds(200)));
    open(0);
    type(QStringLiteral("بعدی"));
    block()->saveButton()->click();
    // The request must already be with the server before the dialog closes; otherwise this would
    // test a save that never began.
    ASSERT_TRUE(test::waitUntil([&] { return patches() == 1; }));
    closeDialog();
    // The block is gone by now, so the wait watches the session, which still receives the saved
    // name.
    ASSERT_TRUE(test::waitUntil([&] { return app->session().profile()->displayName == QStringLiteral("بعدی"); }));
    drainEvents();
    EXPECT_EQ(toastText(), QString());
}

class AvatarChangeTest : public AccountSectionTest {
protected:
    // Signs in and scripts both steps of a photo change: the upload answers with a URL, and the
    // profile PATCH then carries that URL. The upload's body is kept so a test can look at the
    // file name inside it.
    void SetUp() override {
        AccountSectionTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        signIn();
        http.on("POST", "/uploads/avatar", [this](const test::RecordedRequest& r) {
            uploaded = r.body;
            return ScriptedReply::json(200, QJsonObject{{"url", "/media/abc.png"}});
        });
        http.on("PATCH", "/profile/me", ScriptedReply::json(200, QJsonObject{{"id", "me"}, {"displayName", "آرش"}, {"avatarUrl", "/media/abc.png"}}));
    }
    // Writes a file into the temporary folder and returns its full path. The file is closed when f
    // goes out of scope, so the bytes are on disk before the caller uses the path.
    QString file(const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QTemporaryDir dir;
    QByteArray uploaded;
};

TEST_F(AvatarChangeTest, APickedPhotoIsUploadedAndBecomesTheProfilePhoto) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = dir.filePath(QStringLiteral("me.jpg"));
    ASSERT_TRUE(image.save(path));
    files.answer = path;
    open(0);
    block()->photo()->click();
    ASSERT_TRUE(test::waitUntil([&] { return patches() == 1 && !block()->isBusy(); }));
    // The picked file is me.jpg but is uploaded under the name me.png.
    EXPECT_TRUE(uploaded.contains("filename=\"me.png\""));
    EXPECT_EQ(lastPatch(), (QJsonObject{{"avatarUrl", "/media/abc.png"}}));
    EXPECT_EQ(app->session().profile()->avatarUrl, QStringLiteral("/media/abc.png"));
    EXPECT_EQ(toastText(), QStringLiteral("عکس پروفایلت عوض شد"));
    // The profile keeps the relative path; the avatar puts the server's base URL in front of it to
    // load the picture.
    EXPECT_EQ(block()->photo()->avatar()->resolvedUrl(), http.baseUrl() + QStringLiteral("/media/abc.png"));
}

TEST_F(AvatarChangeTest, ACancelledOrUnreadablePickSendsNothing) {
    struct Case {
        const char* what;
        // A function, so that the broken file is written only when its case runs.
        std::function<std::optional<QString>()> answer;
        QString toast;
    };
    const Case cases[] = {
        {"cancelled", [] { return std::nullopt; }, QString()},
        {"not a picture", [this] { return file("broken.png", "not a picture at all"); },
         QStringLiteral("این عکس خوانده نشد؛ عکس دیگری امتحان کن")},
    };
    open(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A marker toast. A cancelled pick must leave it standing, while an unreadable picture
        // replaces it with the error, so "no toast" can be told from "not yet".
        Toast::show(host.get(), QStringLiteral("پیش از"), {});
        files.answer = c.answer();
        const int asked = files.asked;
        block()->photo()->click();
        // Neither case sends a request to wait for, so the count of file questions shows that the
        // click was handled.
        ASSERT_TRUE(test::waitUntil([&] { return files.asked == asked + 1; }));
        drainEvents();
        EXPECT_FALSE(block()->isBusy());
        EXPECT_TRUE(block()->photo()->badgeShowsCamera());
        EXPECT_EQ(http.countOf("POST", "/uploads/avatar"), 0);
        EXPECT_EQ(toastText(), c.toast.isEmpty() ? QStringLiteral("پیش از") : c.toast);
    }
}

TEST_F(SettingsDialogTest, SignOutClosesTheDialogFirstThenSignsOut) {
    signIn();
    open(0);
    auto* account = qobject_cast<AccountSection*>(dialog()->sectionWidget());
    ASSERT_NE(account, nullptr);
    account->signOutButton()->click();
    drainEvents();
    // The section went with the dialog, so the account pointer must not be used after the click.
    // The fixture's counter then shows exactly one sign-out.
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(closed);
    EXPECT_EQ(signOuts, 1);
}

}  // namespace
}  // namespace vell
