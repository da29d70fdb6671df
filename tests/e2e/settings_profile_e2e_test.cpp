// The settings dialog over the development service: a new display name and photo saved in the
// account section reach another member's view of the channel, and feedback sent from its
// section reaches the service with its whole body.
#include "features/settings/account_section.h"
#include "features/settings/feedback_section.h"
#include "features/settings/settings_dialog.h"
#include "ui/buttons.h"
#include "ui/fields.h"
#include "ui/modal_host.h"
#include "ui/text_area.h"

#include "platform/file_dialog.h"

#include "home_frame.h"
#include "service_user.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace vell {
namespace {

using test::runTask;
using test::waitUntil;

using SettingsEndToEnd = test::DevserviceTest;

// Answers the photo button in place of the system's file chooser: the coroutine returns `path` at
// once, whatever type group is asked for, so no native window blocks the test. Set `path` before
// the click that asks for it.
class PickedFile final : public FileDialog {
public:
    QCoro::Task<std::optional<QString>> openFile(TypeGroup) override { co_return std::optional<QString>(path); }
    QString path;
};

// A fresh account (so no other test sees its new name), in the seeded channel with everyone.
void registerFresh(test::HomeFrame& frame, const QString& tag) {
    // The upper bound is exclusive, so the suffix has seven digits: 1234567 gives the eleven-digit
    // phone 09141234567, and the same suffix ends the username.
    const QString suffix = QString::number(QRandomGenerator::global()->bounded(1000000, 9999999));
    const QString phone = QStringLiteral("0914") + suffix;
    // The code has to be requested before the registration that presents it.
    runTask(frame.app->api().requestOtp(phone));
    runTask(frame.app->session().setTokens(
        runTask(frame.app->api().registerWithPhone(tag + suffix, phone, QStringLiteral("24680"), {}))));
}

// Returns the open dialog, or null if none came up. The opening coroutine is spawned, not run to
// its end, so the search below can go on while the dialog is open. `files` is passed as a raw
// pointer and stays the caller's; null will do for a section that picks no file.
SettingsDialog* openDialog(test::HomeFrame& frame, int section, FileDialog* files) {
    frame.host.show();
    spawn(openSettingsDialog(&frame.host, *frame.app, {}, section, {.files = files}));
    test::drainEvents();
    for (QWidget* entry : OverlayHost::of(&frame.host)->entries(OverlayLayer::dialogs)) {
        // The layer can hold entries that are not modals and modals already closed; both are
        // passed over.
        if (auto* modal = qobject_cast<ModalHost*>(entry); modal && !modal->isClosed()) {
            if (auto* d = modal->content()->findChild<SettingsDialog*>()) return d;
        }
    }
    return nullptr;
}

// Fetches the channel anew with the viewer's own token on each call, so the answer is what the
// service holds now. Empty when the user is not among the members.
std::optional<VellUser> memberOf(test::ServiceAccount& viewer, const QString& channelId, const QString& userId) {
    const QString token = runTask(viewer.session.validAccessToken()).value_or(QString());
    for (const VellUser& member : runTask(viewer.api.fetchChannel(token, channelId)).members) {
        if (member.id == userId) return member;
    }
    return std::nullopt;
}

TEST_F(SettingsEndToEnd, ANewNameAndPhotoReachAnotherMembersList) {
    test::HomeFrame frame(ports);
    registerFresh(frame, QStringLiteral("settings_"));
    const QString me = frame.myId();
    ASSERT_FALSE(me.isEmpty());
    test::ServiceAccount sara(ports);
    sara.signInByCode(QStringLiteral("09120000004"));
    // Registering alone must have put the account in the channel. Checking it before the edits
    // keeps a missing member apart from a change that did not arrive.
    ASSERT_TRUE(memberOf(sara, QStringLiteral("channel-1"), me).has_value());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PickedFile files;
    files.path = dir.filePath(QStringLiteral("portrait.jpg"));
    QImage image(90, 60, QImage::Format_RGB32);
    image.fill(QColor(20, 140, 90));
    // The .jpg suffix selects the encoder; without JPEG support in Qt the save returns false and
    // the test stops here.
    ASSERT_TRUE(image.save(files.path));

    SettingsDialog* dialog = openDialog(frame, 0, &files);
    ASSERT_NE(dialog, nullptr);
    ProfileBlock* block = qobject_cast<AccountSection*>(dialog->sectionWidget())->profile();
    // With the old name selected, the insert replaces it instead of adding to it.
    block->nameField()->input()->selectAll();
    // The spaces at both ends must be trimmed on the way: the waits and checks below expect the
    // bare name.
    block->nameField()->input()->insert(QStringLiteral("  نام تازه  "));
    block->saveButton()->click();
    // The photo is clicked only after the name has reached the session's profile and the block is
    // idle, so the two saves do not overlap.
    ASSERT_TRUE(waitUntil([&] { return frame.app->session().profile()->displayName == QStringLiteral("نام تازه") && !block->isBusy(); }));
    block->photo()->click();
    ASSERT_TRUE(waitUntil([&] { return frame.app->session().profile()->avatarUrl.has_value() && !block->isBusy(); }));

    const std::optional<VellUser> seen = memberOf(sara, QStringLiteral("channel-1"), me);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->displayName, QStringLiteral("نام تازه"));
    EXPECT_EQ(seen->avatarUrl, frame.app->session().profile()->avatarUrl);
    // Two empty optionals compare equal above, so the photo's presence is asserted separately
    // before it is dereferenced.
    ASSERT_TRUE(seen->avatarUrl.has_value());
    EXPECT_TRUE(seen->avatarUrl->startsWith(QStringLiteral("/media/")));
    dialog->close();
    test::drainEvents();
}

TEST_F(SettingsEndToEnd, FeedbackReachesTheServiceWithItsBody) {
    test::HomeFrame frame(ports);
    frame.signIn(QStringLiteral("09120000003"));
    SettingsDialog* dialog = openDialog(frame, 6, nullptr);
    ASSERT_NE(dialog, nullptr);
    auto* section = qobject_cast<FeedbackSection*>(dialog->sectionWidget());
    ASSERT_NE(section, nullptr);
    // This account is a seeded one that other runs use too; the random number tells this message
    // from feedback kept earlier.
    const QString text = QStringLiteral("صدا گاهی قطع می‌شود ") + QString::number(QRandomGenerator::global()->generate());
    // Index 3 is the fourth star, hence the rating of 4 expected below.
    section->stars()[3]->click();
    dialog->feedback().setCategory(QStringLiteral("audio"));
    section->textArea()->input()->insertPlainText(text);
    section->sendButton()->click();
    // Not sending is also true before the send begins; the emptied text is what shows that it went
    // through.
    ASSERT_TRUE(waitUntil([&] { return !dialog->feedback().isSending() && dialog->feedback().text().isEmpty(); }));

    // What the service kept of this user's feedback.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/vell/feedback/mine").arg(ports.rest)));
    const QString token = runTask(frame.app->session().validAccessToken()).value_or(QString());
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply* reply = network.get(request);
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    // A failed request or a body that is not a JSON array gives an empty array here, and the
    // comparison below then fails.
    const QJsonArray kept = QJsonDocument::fromJson(reply->readAll()).array();
    reply->deleteLater();
    QJsonObject mine;
    for (const QJsonValue& entry : kept) {
        if (entry.toObject().value("message").toString() == text) mine = entry.toObject();
    }
    // Comparing whole objects also catches an extra or missing field. The outer parentheses keep
    // the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(mine, (QJsonObject{{"message", text},
                                 {"rating", 4},
                                 {"category", "audio"},
                                 {"deviceId", frame.app->settings().deviceId()},
                                 {"version", "0.3.1"}}));
    dialog->close();
    test::drainEvents();
}

}  // namespace
}  // namespace vell
