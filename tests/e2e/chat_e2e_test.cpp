// Two users chat through the development service: an image message with its upload in a
// room, then a direct conversation with an edit, typing and a deletion for both.
#include "core/api.h"
#include "core/chat_backend.h"
#include "core/chat_controller.h"
#include "core/direct_socket.h"
#include "core/session.h"
#include "core/vell_socket.h"

#include "service_user.h"
#include "support/fake_token_protection.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace vell {
namespace {

using test::runTask;
using test::waitUntil;

using test::Ports;

using ServiceUser = test::ServiceUser;

// Drives two service accounts through their chat controllers, without widgets, and compares what
// both sides hold. Each action is a task run to its end on the sender's controller, where an empty
// result means no error; the other side is then polled until its socket has delivered the change.
// Messages are looked up with a predicate, and the pointer returned leads into the controller's
// own list, null when nothing matches, so it is fetched anew after events have run or copied when
// it must last. Room and direct chats share the controller and differ in the backend passed to it.
const ChatMessage* find(const ChatController& chat, const std::function<bool(const ChatMessage&)>& match) {
    for (const ChatMessage& m : chat.messages()) {
        if (match(m)) return &m;
    }
    return nullptr;
}

// Blocks by running events until the reply has finished, and returns the body whatever the status
// was. No access token is sent, so a matching body also shows that the media address works without
// one.
QByteArray fetch(const QUrl& url) {
    QNetworkAccessManager http;
    QNetworkReply* reply = http.get(QNetworkRequest(url));
    waitUntil([&] { return reply->isFinished(); });
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

using ChatEndToEnd = test::DevserviceTest;

TEST_F(ChatEndToEnd, ImageMessageEditAndDeleteReachTheOtherUser) {
    ServiceUser kaveh(ports, QStringLiteral("chat-kaveh"));
    kaveh.signInByCode(QStringLiteral("09120000003"));
    ServiceUser sara(ports, QStringLiteral("chat-sara"));
    sara.signInByEmail(QStringLiteral("sara@vell.local"));
    ASSERT_FALSE(kaveh.id().isEmpty());
    ASSERT_FALSE(sara.id().isEmpty());

    const QString lobby = QStringLiteral("room-1");
    ChatController kavehRoom(kaveh.api, std::make_unique<RoomChatBackend>(kaveh.api, kaveh.room, lobby), kaveh.session);
    ChatController saraRoom(sara.api, std::make_unique<RoomChatBackend>(sara.api, sara.room, lobby), sara.session);
    kaveh.room.connect();
    sara.room.connect();
    // Waits for sockets and first page alike. A message sent before the other side is connected
    // might not reach it live, and the test would then wait in vain.
    ASSERT_TRUE(waitUntil([&] {
        return kaveh.room.connected() && sara.room.connected() && !kavehRoom.loading() && !saraRoom.loading();
    }));
    EXPECT_FALSE(kavehRoom.error());

    // Sara sends a picture with a caption; Kaveh's chat shows it, and the file comes back.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 90));
    QByteArray png;
    {
        // The inner block closes the buffer before the bytes are used; the PNG is kept because the
        // download is later compared with it.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    const QString caption = QString::fromUtf8("\u0627\u06cc\u0646 \u0631\u0627 \u0628\u0628\u06cc\u0646");
    // The caption goes out with two leading spaces while the predicate below wants it without
    // them, so a match also proves the trimming.
    EXPECT_EQ(runTask(saraRoom.sendImage(png, QStringLiteral("shot.png"), QStringLiteral("  ") + caption)), std::nullopt);
    const auto isSarasImage = [&](const ChatMessage& m) { return m.isImage() && m.senderId == sara.id() && m.body == caption; };
    ASSERT_TRUE(waitUntil([&] { return find(kavehRoom, isSarasImage) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return find(saraRoom, isSarasImage) != nullptr; })) << "the sender gets it back too";
    // A copy, not a pointer: the message is used again after its deletion has taken it out of the
    // list.
    const ChatMessage image = *find(kavehRoom, isSarasImage);
    EXPECT_EQ(image.threadId, lobby);
    const auto url = kaveh.api.resolveMediaUrl(image.mediaUrl);
    ASSERT_TRUE(url);
    // Compares byte for byte, so the service must hand back the uploaded file and not a re-encoded
    // picture.
    EXPECT_EQ(fetch(QUrl(*url)), png);

    // She deletes it: it leaves both lists.
    EXPECT_EQ(runTask(saraRoom.deleteMessage(image, false)), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !find(kavehRoom, [&](const ChatMessage& m) { return m.id == image.id; }); }));
    ASSERT_TRUE(waitUntil([&] { return !find(saraRoom, [&](const ChatMessage& m) { return m.id == image.id; }); }));

    // A direct conversation: sent over REST, the other side sees it through /chat.
    kaveh.direct.connect();
    sara.direct.connect();
    const QString conversation = runTask(sara.api.openConversation(*runTask(sara.session.validAccessToken()), kaveh.id()));
    ASSERT_FALSE(conversation.isEmpty());
    // Filled by the callback given to Sara's controller. It grows by one for each message she
    // sends, to 1 after the text and 2 after the image, which is how the test learns their ids.
    std::vector<ChatMessage> confirmed;
    ChatController saraDm(sara.api, std::make_unique<DirectChatBackend>(sara.api, sara.session, sara.direct, conversation),
                          sara.session, [&](const ChatMessage& m) { confirmed.push_back(m); });
    ChatController kavehDm(kaveh.api,
                           std::make_unique<DirectChatBackend>(kaveh.api, kaveh.session, kaveh.direct, conversation),
                           kaveh.session);
    ASSERT_TRUE(waitUntil([&] { return !saraDm.loading() && !kavehDm.loading(); }));
    // Both namespaces are connected once a typing signal gets across.
    ASSERT_TRUE(test::typeUntilShown([&](bool typing) { saraDm.onTextChanged(typing ? QStringLiteral("x") : QString()); },
                                     [&] { return kavehDm.typingUsers().contains(QStringLiteral("peer")); }));

    const QString text = QString::fromUtf8("\u0633\u0644\u0627\u0645 \u06a9\u0627\u0648\u0647");
    EXPECT_EQ(runTask(saraDm.sendText(text)), std::nullopt);
    ASSERT_EQ(confirmed.size(), 1u);
    const QString sentId = confirmed.front().id;
    const auto isSent = [&](const ChatMessage& m) { return m.id == sentId; };
    ASSERT_TRUE(waitUntil([&] { return find(kavehDm, isSent) != nullptr; }));
    EXPECT_EQ(find(kavehDm, isSent)->body, text);
    EXPECT_TRUE(waitUntil([&] { return kavehDm.typingUsers().isEmpty(); })) << "sending ends the typing signal";
    // Sara gets her message twice, as the REST reply and over the socket, and the two have to be
    // merged by id. Without that the count would be 2.
    EXPECT_EQ(std::count_if(saraDm.messages().begin(), saraDm.messages().end(), isSent), 1)
        << "the reply and the socket's copy are held once";

    // Sara edits it.
    const QString edited = QString::fromUtf8("\u0633\u0644\u0627\u0645 \u062f\u0648\u0628\u0627\u0631\u0647");
    // Editing takes two steps: the message is first marked as the one being edited, then saveEdit
    // applies the text to it.
    saraDm.setEditing(*find(saraDm, isSent));
    EXPECT_EQ(runTask(saraDm.saveEdit(edited)), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return find(kavehDm, isSent)->body == edited; }));
    EXPECT_TRUE(find(kavehDm, isSent)->isEdited());

    // And deletes it for both: a marker stays on each side.
    EXPECT_EQ(runTask(saraDm.deleteMessage(*find(saraDm, isSent), true)), std::nullopt);
    // Sara's own list is checked without waiting, as it must be up to date when the task ends;
    // Kaveh's is polled because his change comes over the socket.
    EXPECT_TRUE(find(saraDm, isSent)->isDeleted());
    ASSERT_TRUE(waitUntil([&] { return find(kavehDm, isSent)->isDeleted(); }));
    EXPECT_FALSE(find(kavehDm, isSent)->body);

    // An image in the conversation whose caption Sara clears: Kaveh sees it cleared.
    EXPECT_EQ(runTask(saraDm.sendImage(png, QStringLiteral("dm.png"), caption)), std::nullopt);
    ASSERT_EQ(confirmed.size(), 2u);
    const QString imageId = confirmed.back().id;
    const auto isDmImage = [&](const ChatMessage& m) { return m.id == imageId; };
    ASSERT_TRUE(waitUntil([&] { return find(kavehDm, isDmImage) != nullptr; }));
    EXPECT_EQ(find(kavehDm, isDmImage)->body, caption);
    saraDm.setEditing(*find(saraDm, isDmImage));
    // Two spaces trim to nothing. For an image that removes the caption and leaves the message
    // standing, so the body ends up absent, not an empty string.
    EXPECT_EQ(runTask(saraDm.saveEdit(QStringLiteral("  "))), std::nullopt);
    EXPECT_FALSE(find(saraDm, isDmImage)->body);
    // Waits for the edited mark first, so the checks after it look at the message as it is after
    // the edit and not at the older copy.
    ASSERT_TRUE(waitUntil([&] { return find(kavehDm, isDmImage)->isEdited(); }));
    EXPECT_FALSE(find(kavehDm, isDmImage)->body);
    EXPECT_TRUE(find(kavehDm, isDmImage)->isImage());

    // Shuts the controllers down while the accounts whose api, session and sockets they refer to
    // still exist.
    saraDm.dispose();
    kavehDm.dispose();
    saraRoom.dispose();
    kavehRoom.dispose();
}

}  // namespace
}  // namespace vell
