// Two signed-in users of the development service in one room and in a direct conversation,
// through the chat panels of their home screens: typing, text, an image, a voice message, an
// edit and deletions reach the other side live.
#include "features/chat/chat_composer.h"
#include "features/chat/chat_dialogs.h"
#include "features/chat/chat_media.h"
#include "features/chat/chat_panel.h"
#include "features/home/main_panel.h"
#include "platform/audio_recorder.h"
#include "ui/painted_list.h"
#include "ui/round_icon_button.h"
#include "ui/text_area.h"
#include "ui/zoom_view.h"

#include "home_frame.h"
#include "service_user.h"
#include "support/fake_audio_player.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QTest>

namespace vell {
namespace {

using test::HomeFrame;
using test::waitUntil;

using ChatPanelEndToEnd = test::DevserviceTest;

// Plays two complete clients against each other by working the sender's widgets, with key presses,
// button clicks and menu acts, and reading the receiver's panel. Both clients run in this one
// process and share its event loop, so waiting on one side also lets the other proceed. Dialogs
// that would block, such as the image picker, the preview and the delete confirmation, are
// replaced by coroutines that answer at once. Lookups return a pointer into the panel's message
// list, null when nothing matches, so whatever must outlast further events is copied.
const ChatMessage* findMessage(const ChatPanel& panel, const std::function<bool(const ChatMessage&)>& match) {
    for (const ChatMessage& m : panel.controller().messages()) {
        if (match(m)) return &m;
    }
    return nullptr;
}

// Opens the chat through the home model, as a user would, and runs the pending events before
// asking for the page. The cast is unchecked: it relies on the roomChat page being a RoomChatView.
ChatPanel* roomChatOf(HomeFrame& frame, const QString& roomId) {
    frame.model().openRoomChat(roomId);
    test::drainEvents();
    auto* view = static_cast<RoomChatView*>(frame.home->mainPanel()->page(MainPanel::roomChat));
    return view->chatPanel();
}

// Turns a message id into the row index that mediaRect wants, by a linear search over the row
// keys; -1 when the id has no row.
int rowOf(const ChatPanel& panel, const QString& id) {
    for (int i = 0; i < panel.rows().rowCount(); ++i)
        if (panel.rows().rowKey(i) == id) return i;
    return -1;
}

// Clicks inside a message's media box, at its centre unless a point is given. The default of -1
// for x stands for "no point", so a given point must not have a negative x.
void clickMediaCentre(ChatPanel& panel, const QString& id, QPointF inBox = {-1, -1}) {
    PaintedList* list = panel.list();
    // Scrolling comes first, with its events run, because the row's rectangle is read afterwards
    // and the click has to land inside the visible list.
    list->ensureVisible(id);
    test::drainEvents();
    const QRect row = list->rowRect(id);
    // The rows compute the box for a left-to-right layout, so it is mirrored within the row's
    // width when the list runs right to left. A box 120 wide at x 10 in a row of 400 then starts
    // at 400 - 10 - 120 = 270.
    const QRectF box = mirrored(panel.rows().mediaRect(rowOf(panel, id), row.width()), row.width(), list->layoutDirection());
    // The given point counts from the left edge of the mirrored box; the point itself is not
    // mirrored.
    const QPointF at = inBox.x() < 0 ? box.center() : box.topLeft() + inBox;
    QTest::mouseClick(list, Qt::LeftButton, {}, row.topLeft() + at.toPoint());
    test::drainEvents();
}

// The body, and the status; `range` asks for part of the file as a player seeking does.
std::pair<int, QByteArray> fetchBytes(const QString& url, const QByteArray& range = {}) {
    QNetworkAccessManager http;
    QNetworkRequest request{QUrl(url)};
    // With an empty range the header is left out, which asks for the whole file and gives status
    // 200 in place of 206.
    if (!range.isEmpty()) request.setRawHeader("Range", range);
    QNetworkReply* reply = http.get(request);
    waitUntil([&] { return reply->isFinished(); });
    const QByteArray body = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return {status, body};
}

// The size of 120 by 80 is relied on by the checks of the loaded picture and of its box in the
// list.
QByteArray pngOf(QColor colour) {
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

TEST_F(ChatPanelEndToEnd, ARoomChatReachesTheOtherUserLive) {
    HomeFrame arash(ports);
    arash.signIn(QStringLiteral("09120000001"));
    HomeFrame kaveh(ports, QStringLiteral("localhost"));
    kaveh.signIn(QStringLiteral("09120000003"));
    arash.open();
    kaveh.open();
    // Besides the sockets, both clients must have loaded the details of the channel before one of
    // its rooms is opened.
    ASSERT_TRUE(waitUntil([&] {
        return arash.app->socket().connected() && kaveh.app->socket().connected() && arash.detailOf("channel-1") &&
               kaveh.detailOf("channel-1");
    }));
    const QString room = QStringLiteral("room-3");  // a text room both are members of
    ChatPanel* a = roomChatOf(arash, room);
    ChatPanel* b = roomChatOf(kaveh, room);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !a->controller().loading() && !b->controller().loading(); }));
    test::drainEvents();

    // Arash types; Kaveh sees the typing line.
    QPlainTextEdit* input = a->composer()->field()->input();
    input->setFocus();
    // Real key events are used so that the composer's own change handling sends the typing signal;
    // nothing in the test calls the controller for it.
    QTest::keyClicks(input, QStringLiteral("salam kaveh"));
    ASSERT_TRUE(waitUntil([&] { return !b->typingText().isEmpty(); }));
    // Checks the ending alone, since the line begins with the typist's name.
    EXPECT_TRUE(b->typingText().endsWith(QStringLiteral(" در حال نوشتن…")));

    // Text: sent with Enter, arriving in Kaveh's list.
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        return findMessage(*b, [](const ChatMessage& m) { return m.body == QStringLiteral("salam kaveh"); });
    }));
    const QString textId =
        findMessage(*b, [](const ChatMessage& m) { return m.body == QStringLiteral("salam kaveh"); })->id;
    ASSERT_TRUE(waitUntil([&] { return b->typingText().isEmpty(); })) << "a sent message ends the typing line";

    // An image with a caption, through the image button and its preview.
    a->setImagePicker([]() -> QCoro::Task<std::optional<PickedImage>> {
        // Stands in for the file dialog: the coroutine ends at once with a picture made in memory.
        co_return std::optional<PickedImage>(PickedImage{pngOf(QColor(40, 160, 90)), QStringLiteral("shot.png")});
    });
    a->setImagePreview([](QWidget*, PickedImage, std::optional<QString>) -> QCoro::Task<std::optional<QString>> {
        // Stands in for the preview, which hands back the caption. Its surrounding spaces are
        // deliberate: the message must arrive as "عکس بازی" without them.
        co_return std::optional<QString>(QStringLiteral("  عکس بازی  "));
    });
    a->composer()->imageButton()->click();
    ASSERT_TRUE(waitUntil([&] { return findMessage(*b, [](const ChatMessage& m) { return m.isImage(); }); }));
    // Copied because the list may change while the later waits run events, which could leave a
    // pointer dangling.
    const ChatMessage image = *findMessage(*b, [](const ChatMessage& m) { return m.isImage(); });
    EXPECT_EQ(image.body, QStringLiteral("عکس بازی"));
    const QString imageUrl = b->rows().mediaAddress(image);
    EXPECT_TRUE(imageUrl.startsWith(QStringLiteral("http://127.0.0.1:"))) << imageUrl.toStdString();
    b->list()->ensureVisible(image.id);
    // The media store is asked by address, so the address has to be the very one the rows give for
    // this message.
    ASSERT_TRUE(waitUntil([&] { return b->media().image(imageUrl).state == ChatMedia::ImageState::loaded; }));
    EXPECT_EQ(b->media().image(imageUrl).image.size(), QSize(120, 80));
    // A picture this small is laid out at its own size, without scaling.
    EXPECT_EQ(b->rows().mediaRect(rowOf(*b, image.id), b->list()->width()).size(), QSizeF(120, 80));
    // Kaveh opens it in the viewer, which loads the picture again at full size.
    clickMediaCentre(*b, image.id);
    ImageViewer* viewer = nullptr;
    // The viewer is looked up anew on each pass, as it may not exist right after the click, and it
    // counts as ready once its own picture has been loaded.
    ASSERT_TRUE(waitUntil([&] {
        viewer = kaveh.host.findChild<ImageViewer*>();
        return viewer && !viewer->zoom()->image().isNull();
    }));
    EXPECT_EQ(viewer->hint(), QStringLiteral("با چرخ ماوس زوم کن"));
    viewer->closeButton()->click();
    test::drainEvents();

    // A voice message, uploaded as a recording is and sent with its length.
    {
        const auto token = test::runTask(arash.app->session().validAccessToken());
        ASSERT_TRUE(token);
        // The header announces 32000 bytes of sound and as many zero bytes follow. At 16000
        // samples a second, one channel and two bytes a sample that is 32000 / (16000 × 2) = 1
        // second, the duration put in the draft.
        QByteArray wav = wavHeader(16000, 1, 32000);
        wav.append(QByteArray(32000, '\0'));
        const QString url = test::runTask(
            arash.app->api().uploadChatMedia(*token, wav, QStringLiteral("voice.wav"), QStringLiteral("wav"), {}, true));
        DirectMessageDraft draft;
        draft.mediaType = QStringLiteral("VOICE");
        draft.mediaUrl = url;
        draft.mediaDurationSec = 1;
        // Goes straight to the controller, since recording through the composer would need a
        // microphone.
        EXPECT_EQ(test::runTask(a->controller().sendMessage(draft)), std::nullopt);
    }
    ASSERT_TRUE(waitUntil([&] { return findMessage(*b, [](const ChatMessage& m) { return m.isVoice(); }); }));
    const ChatMessage voice = *findMessage(*b, [](const ChatMessage& m) { return m.isVoice(); });
    test::FakeAudioPlayers players;
    // Has to be set before the click, because the player is made when the voice message is first
    // played.
    b->media().setPlayerFactory(players.factory());
    const QRectF box = b->rows().mediaRect(rowOf(*b, voice.id), b->list()->width());
    // Aims at the middle of the play button, which sits at the right end of the box. With a width
    // of 200, a padding of 10 and a button of 30, x is 200 - 10 - 15 = 175.
    clickMediaCentre(*b, voice.id, QPointF(box.width() - st::chat.voicePadding - st::chat.voiceButton / 2, box.height() / 2));
    ASSERT_EQ(players.made.size(), 1u);
    const QString voiceUrl = b->rows().mediaAddress(voice);
    // The player may be gone already with its row, when a late layout scrolled it far out of view.
    ASSERT_FALSE(players.log->isEmpty());
    EXPECT_EQ(players.log->first(), QStringLiteral("play ") + voiceUrl);
    const auto [status, file] = fetchBytes(voiceUrl);
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(file.startsWith("RIFF")) << "the file is served on loopback";
    // Both ends of a byte range are included, so 8-11 is four bytes, where a RIFF file carries its
    // "WAVE" mark. Status 206 says that part of the file was sent.
    EXPECT_EQ(fetchBytes(voiceUrl, "bytes=8-11"), std::make_pair(206, QByteArray("WAVE")));
    // A range without a start counts from the end: these are the last four bytes.
    EXPECT_EQ(fetchBytes(voiceUrl, "bytes=-4").second, file.right(4));
    // The file is a header and 32000 bytes, so a start at 999999 lies beyond its end and the
    // service must refuse with 416.
    EXPECT_EQ(fetchBytes(voiceUrl, "bytes=999999-").first, 416);

    // Arash deletes his text message; it leaves Kaveh's view.
    a->setConfirmDelete([](QWidget*, bool) -> QCoro::Task<bool> { co_return true; });
    a->act(textId, MessageAct::deleteMe);
    ASSERT_TRUE(waitUntil([&] {
        const ChatMessage* m = findMessage(*b, [&](const ChatMessage& m) { return m.id == textId; });
        // Accepts a message that is gone as well as one kept as a deleted marker.
        return !m || m->isDeleted();
    }));
}

TEST_F(ChatPanelEndToEnd, ADirectConversationFollowsEditsAndDeletionsForBoth) {
    HomeFrame arash(ports);
    arash.signIn(QStringLiteral("09120000001"));
    HomeFrame sara(ports, QStringLiteral("localhost"));
    // Sara signs in by email, so her tokens are fetched and stored by hand, and this has to happen
    // before her app starts.
    test::runTask(sara.app->session().setTokens(test::runTask(
        sara.app->api().loginWithEmail(QStringLiteral("sara@vell.local"), QStringLiteral("e2e-password")))));
    sara.app->start();
    // The ids arrive after start, and opening the conversation needs Sara's.
    ASSERT_TRUE(waitUntil([&] { return !arash.myId().isEmpty() && !sara.myId().isEmpty(); }));
    const auto token = test::runTask(arash.app->session().validAccessToken());
    const QString conversation = test::runTask(arash.app->api().openConversation(*token, sara.myId()));

    const auto panelFor = [&](HomeFrame& frame, QString peer) {
        ChatPanelOptions options;
        options.chatKey = conversation;
        VellApp& app = *frame.app;
        // The panel keeps this factory after panelFor has returned, so the conversation id is
        // captured by value. The app is captured by reference and must outlive the panel.
        options.makeBackend = [&app, conversation] {
            return std::make_unique<DirectChatBackend>(app.api(), app.session(), app.directSocket(), conversation);
        };
        options.peerName = peer;
        auto* panel = new ChatPanel(app, options, &frame.host);
        panel->setGeometry(0, 0, 600, 700);
        panel->setConfirmDelete([](QWidget*, bool) -> QCoro::Task<bool> { co_return true; });
        frame.host.show();
        panel->show();
        return panel;
    };
    ChatPanel* a = panelFor(arash, QStringLiteral("سارا"));
    ChatPanel* s = panelFor(sara, QStringLiteral("آرش"));
    ASSERT_TRUE(waitUntil([&] { return !a->controller().loading() && !s->controller().loading(); }));

    // Typing reaches Sara once both sockets are up; it names the other side.
    QPlainTextEdit* input = a->composer()->field()->input();
    input->setFocus();
    // Each attempt types a dot, and the false call selects the whole text and erases it, which
    // ends the typing so that the next attempt counts as a new start.
    ASSERT_TRUE(test::typeUntilShown(
        [&](bool typing) {
            if (typing) {
                QTest::keyClicks(input, QStringLiteral("."));
            } else {
                QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(input, Qt::Key_Backspace);
            }
        },
        [&] { return s->typingText() == QStringLiteral("آرش در حال نوشتن…"); }));
    // Replaces whatever the attempts above left in the field, so the message is exactly this text.
    a->composer()->setText(QStringLiteral("first draft"));
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        return findMessage(*s, [](const ChatMessage& m) { return m.body == QStringLiteral("first draft"); });
    }));
    const QString id = findMessage(*a, [](const ChatMessage& m) { return m.body == QStringLiteral("first draft"); })->id;

    // Arash edits it through the menu's edit and Enter.
    a->act(id, MessageAct::edit);
    test::drainEvents();
    EXPECT_EQ(a->composer()->text(), QStringLiteral("first draft"));
    a->composer()->setText(QStringLiteral("second thought"));
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        const ChatMessage* m = findMessage(*s, [&](const ChatMessage& m) { return m.id == id; });
        return m && m->body == QStringLiteral("second thought") && m->isEdited();
    }));

    // And deletes it for both: Sara's row becomes a tombstone.
    a->act(id, MessageAct::deleteAll);
    ASSERT_TRUE(waitUntil([&] {
        const ChatMessage* m = findMessage(*s, [&](const ChatMessage& m) { return m.id == id; });
        // The message has to be found here, unlike in the room above: deleting for both keeps the
        // row and marks it.
        return m && m->isDeleted();
    }));
    EXPECT_EQ(s->menuItems(id).size(), 1u) << "only deleting the marker for herself is left";
    // The panels hold backends that refer to their frame's app, so they are deleted by hand before
    // the frames go; a deleted child also leaves its parent, so the host does not delete it again.
    delete a;
    delete s;
}

}  // namespace
}  // namespace vell
