/*
 * Runs a chat's voice recording and its voice and image uploads against a scripted HTTP server, a
 * fake recorder, a fake backend and a clock moved by hand. A recording goes into a private temp
 * file; stopping it uploads the file and hands the returned url to the backend as a message. The
 * file is deleted once it is sent or discarded, and kept when the send fails. Kept files are
 * tracked in a store outside the chat, keyed by chat, so a chat opened later can finish the send.
 */
#include "platform/temp_folder.h"

#include "support/chat_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vell;
using namespace std::chrono_literals;

namespace {

using test::runTask;

const QByteArray voicePath = "/uploads/room_chat_voice";
const QByteArray imagePath = "/uploads/room_chat_image";

// Both uploads succeed unless a test scripts otherwise: a later http.on for the same method and
// path replaces the reply set here.
class ChatMediaTest : public test::ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        http.on("POST", voicePath, test::ScriptedReply::json(200, QJsonObject{{"url", "/media/voice1.wav"}}));
        http.on("POST", imagePath, test::ScriptedReply::json(200, QJsonObject{{"url", "/media/img1.png"}}));
        openChat();
    }

    // Starts a recording and returns the file it records into.
    QString startRecording() {
        // An empty optional means no error text. These checks are EXPECT because a fatal ASSERT
        // contains a bare return, which does not compile in a function that returns a QString.
        EXPECT_EQ(runTask(chat->startRecording()), std::nullopt);
        EXPECT_TRUE(chat->recording());
        EXPECT_TRUE(QFile::exists(recorder->lastPath));
        return recorder->lastPath;
    }
};

TEST_F(ChatMediaTest, RecordsWithTheVoiceSettingsIntoAPrivateFile) {
    const QString file = startRecording();
    ASSERT_FALSE(file.isEmpty());
    const QFileInfo info(file);
    // The name carries the clock's milliseconds, so two recordings started at the same clock time
    // would share a file name.
    EXPECT_EQ(info.fileName(), QStringLiteral("vell_voice_%1.wav").arg(clock.now().toMSecsSinceEpoch()));
    EXPECT_EQ(info.absolutePath(), QFileInfo(privateTempFolder()).absoluteFilePath());
    EXPECT_EQ(recorder->lastConfig.sampleRate, 16000);
    EXPECT_EQ(recorder->lastConfig.channels, 1);
    EXPECT_EQ(recorder->lastConfig.bitRate, 128000);
    EXPECT_FALSE(recorder->lastConfig.autoGain || recorder->lastConfig.echoCancel || recorder->lastConfig.noiseSuppress);
    EXPECT_EQ(recorder->lastLevelInterval, 90ms);
    // Passing false discards the recording; the default argument, used in the next test, sends it.
    runTask(chat->stopRecording(false));
    EXPECT_FALSE(QFile::exists(file)) << "a discarded recording is deleted";
    EXPECT_EQ(http.countOf("POST", voicePath), 0);
}

TEST_F(ChatMediaTest, TooShortIsRefusedThenOneSecondIsSent) {
    QString file = startRecording();
    // 800 ms is refused and 1200 ms below is accepted, so these two cases place the minimum length
    // somewhere between them.
    clock.advance(800ms);
    EXPECT_EQ(runTask(chat->stopRecording()), QStringLiteral("پیام صوتی خیلی کوتاه بود"));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(backend->sent.empty());

    clock.advance(1ms);  // a new file name
    file = startRecording();
    clock.advance(1200ms);
    // Seconds are whole and rounded down: 1200 ms counts as 1, and the same number goes out as
    // mediaDurationSec.
    EXPECT_EQ(chat->recordSeconds(), 1);
    EXPECT_EQ(runTask(chat->stopRecording()), std::nullopt);
    ASSERT_EQ(backend->sent.size(), 1u);
    EXPECT_EQ(backend->sent[0].mediaType, QStringLiteral("VOICE"));
    EXPECT_EQ(backend->sent[0].mediaUrl, QStringLiteral("/media/voice1.wav"));
    EXPECT_EQ(backend->sent[0].mediaDurationSec, 1);
    EXPECT_FALSE(backend->sent[0].body);
    const auto uploads = http.requestsTo("POST", voicePath);
    ASSERT_EQ(uploads.size(), 1u);
    // The upload has a fixed file name; the timestamped name stays local.
    EXPECT_TRUE(uploads[0].body.contains("filename=\"voice.wav\""));
    EXPECT_TRUE(uploads[0].body.contains("Content-Type: audio/wav"));
    EXPECT_TRUE(uploads[0].body.contains(recorder->content));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(chat->uploading());
    EXPECT_FALSE(chat->uploadingKind());
    EXPECT_EQ(recordersMade, 1) << "the recorder is kept for later recordings";
}

TEST_F(ChatMediaTest, SendsItselfAtTwoMinutes) {
    const QString file = startRecording();
    // 119 s + 1 s reaches the 120 s limit. Recording ends within the clock step itself, while the
    // upload finishes later through the event loop and has to be waited for.
    clock.advance(119s);
    EXPECT_TRUE(chat->recording());
    clock.advance(1s);
    EXPECT_FALSE(chat->recording());
    ASSERT_TRUE(test::waitUntil([&] { return !backend->sent.empty(); }));
    EXPECT_EQ(backend->sent[0].mediaDurationSec, 120);
    // The backend can have the message before the uploading flag clears, so the flag gets its own
    // wait before the file is checked.
    EXPECT_TRUE(test::waitUntil([&] { return !chat->uploading(); }));
    EXPECT_FALSE(QFile::exists(file));
    // A late stop from the user finds nothing to do.
    EXPECT_EQ(runTask(chat->stopRecording()), std::nullopt);
    EXPECT_EQ(backend->sent.size(), 1u);
}

TEST_F(ChatMediaTest, AFailedSendKeepsTheRecordingForAnotherTry) {
    http.on("POST", voicePath, test::ScriptedReply::json(500, QJsonObject{{"message", "فضای ذخیره پر است"}}));
    const QString file = startRecording();
    clock.advance(3s);
    EXPECT_EQ(runTask(chat->stopRecording()), QStringLiteral("فضای ذخیره پر است"));
    ASSERT_TRUE(chat->keptVoice());
    // The length is stored with the kept file, so the retry at the end still reports 3 seconds
    // although no recording is running then.
    EXPECT_EQ(chat->keptVoice()->seconds, 3);
    EXPECT_EQ(chat->keptVoice()->error, QStringLiteral("فضای ذخیره پر است"));
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_FALSE(chat->uploading());
    EXPECT_EQ(runTask(chat->startRecording()), QStringLiteral("پیام صوتی قبلی هنوز فرستاده نشده؛ اول آن را بفرست یا پاک کن"));
    EXPECT_FALSE(chat->recording()) << "no new recording over a kept one";
    // Still 1 from the first recording: the refusal comes before the recorder is asked to start.
    EXPECT_EQ(recorder->starts, 1);

    // A refused send of the uploaded file keeps it too.
    http.on("POST", voicePath, test::ScriptedReply::json(200, QJsonObject{{"url", "/media/voice2.wav"}}));
    // The return type is written out because a lambda that only throws would deduce void.
    backend->onSend = [](const DirectMessageDraft&) -> std::optional<ChatMessage> {
        throw ApiException(QStringLiteral("ارسال نشد"), 500);
    };
    // With no recording running and a voice message kept, stopRecording sends the kept file again.
    // This time the upload succeeds and the backend refuses, which must not cost the user the file
    // either.
    EXPECT_EQ(runTask(chat->stopRecording()), QStringLiteral("ارسال نشد"));
    EXPECT_TRUE(QFile::exists(file));
    ASSERT_TRUE(chat->keptVoice());

    // Without a handler the fake backend accepts messages again.
    backend->onSend = nullptr;
    EXPECT_EQ(runTask(chat->stopRecording()), std::nullopt);
    EXPECT_FALSE(chat->keptVoice());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(backend->sent.back().mediaUrl, QStringLiteral("/media/voice2.wav"));
    EXPECT_EQ(backend->sent.back().mediaDurationSec, 3);
}

TEST_F(ChatMediaTest, AFailedAutomaticSendIsReportedAndKeptUntilDiscarded) {
    http.on("POST", voicePath, test::ScriptedReply::json(503, QJsonObject{{"message", "سرور شلوغ است"}}));
    const QString file = startRecording();
    clock.advance(120s);
    // Nobody awaits the automatic send, so its error is read from the kept message rather than
    // from a returned value.
    ASSERT_TRUE(test::waitUntil([&] { return chat->keptVoice().has_value(); }));
    EXPECT_EQ(chat->keptVoice()->error, QStringLiteral("سرور شلوغ است"));
    EXPECT_EQ(chat->keptVoice()->seconds, 120);
    EXPECT_TRUE(QFile::exists(file));

    // For a kept message, false means the same as for a running recording: drop it and delete its
    // file.
    EXPECT_EQ(runTask(chat->stopRecording(false)), std::nullopt);
    EXPECT_FALSE(chat->keptVoice());
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(ChatMediaTest, AKeptVoiceMessageOutlivesItsChatView) {
    http.on("POST", voicePath, test::ScriptedReply::json(503, QJsonObject{{"message", "سرور شلوغ است"}}));
    const QString file = startRecording();
    clock.advance(4s);
    EXPECT_EQ(runTask(chat->stopRecording()), QStringLiteral("سرور شلوغ است"));

    // Closing the chat keeps the file; another chat does not see it, the same chat again does.
    chat->dispose();
    EXPECT_TRUE(QFile::exists(file));
    // The store is looked up by chat key, so a chat with the key room/r9 must not offer a message
    // kept for another chat.
    openChat([](test::FakeChatBackend& other) { other.key = QStringLiteral("room/r9"); });
    EXPECT_FALSE(chat->keptVoice());
    EXPECT_EQ(runTask(chat->startRecording()), std::nullopt) << "the other chat records as usual";
    runTask(chat->stopRecording(false));
    // Opened without changes, the chat has its first key again and finds the same path, error and
    // length.
    openChat();
    ASSERT_TRUE(chat->keptVoice());
    EXPECT_EQ(chat->keptVoice()->path, file);
    EXPECT_EQ(chat->keptVoice()->error, QStringLiteral("سرور شلوغ است"));

    http.on("POST", voicePath, test::ScriptedReply::json(200, QJsonObject{{"url", "/media/voice3.wav"}}));
    EXPECT_EQ(runTask(chat->stopRecording()), std::nullopt);
    EXPECT_EQ(backend->sent.back().mediaUrl, QStringLiteral("/media/voice3.wav"));
    EXPECT_EQ(backend->sent.back().mediaDurationSec, 4);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(chat->keptVoice());
}

TEST_F(ChatMediaTest, AChatClosedDuringTheUploadKeepsTheVoiceMessage) {
    // The delayed reply holds the upload open long enough for the chat to be destroyed in the
    // middle of it.
    http.on("POST", voicePath, test::ScriptedReply::json(200, QJsonObject{{"url", "/media/v.wav"}}).after(200ms));
    const QString file = startRecording();
    clock.advance(2s);
    Completion<std::optional<QString>> stopped;
    // feed starts the stop without blocking and puts its result into the completion, where runTask
    // would wait for the whole upload.
    detail::feed(chat->stopRecording(), stopped);
    ASSERT_TRUE(chat->uploading());
    chat.reset();
    // The pending stop must still finish after its chat is gone; a task left hanging would fail
    // here.
    ASSERT_TRUE(test::waitUntil([&] { return stopped.isDone(); }));
    EXPECT_TRUE(QFile::exists(file));
    // direct/c1 is the key of the chat that openChat creates by default.
    ASSERT_TRUE(keptVoices.find(QStringLiteral("direct/c1")));
    EXPECT_EQ(keptVoices.find(QStringLiteral("direct/c1"))->seconds, 2);
    // Signing out (clearing the store) deletes it.
    keptVoices.clear();
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(ChatMediaTest, AMicrophoneLostDuringARecordingEndsItWithoutSending) {
    QStringList notices;
    const Subscription listening = chat->notices.listen([&](const QString& text) { notices << text; });
    const QString file = startRecording();
    clock.advance(3s);
    recorder->loseMicrophone();
    ASSERT_TRUE(test::waitUntil([&] { return !notices.isEmpty(); }));
    // The text is the one a failed start gives, as StartRefusals shows.
    EXPECT_EQ(notices, QStringList({QStringLiteral("ضبط شروع نشد؛ میکروفون را بررسی کن")}));
    EXPECT_FALSE(chat->recording());
    EXPECT_FALSE(chat->uploading());
    // Stopping the recorder and deleting the file may still be queued, so the loop runs dry before
    // the counts are read.
    test::drainEvents();
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(chat->keptVoice());
    EXPECT_TRUE(backend->sent.empty());
    EXPECT_EQ(http.countOf("POST", voicePath), 0);
    // The automatic send later finds nothing running.
    clock.advance(200s);
    test::drainEvents();
    EXPECT_TRUE(backend->sent.empty());

    // A failure report with no recording running says nothing.
    recorder->loseMicrophone();
    test::drainEvents();
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(runTask(chat->startRecording()), std::nullopt) << "the next recording starts as usual";
}

TEST_F(ChatMediaTest, DisposingDuringARecordingStopsItAndDeletesTheFile) {
    const QString file = startRecording();
    clock.advance(5s);
    // An unfinished recording is not kept, unlike one whose send failed: closing the chat drops it
    // without an upload, and the recorder is disposed with the chat.
    chat->dispose();
    test::drainEvents();
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_EQ(recorder->disposals, 1);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(backend->sent.empty());
    EXPECT_EQ(http.countOf("POST", voicePath), 0);
}

TEST_F(ChatMediaTest, StartRefusals) {
    recorder->permission = false;
    EXPECT_EQ(runTask(chat->startRecording()), QStringLiteral("دسترسی به میکروفون داده نشد"));
    recorder->permission = true;
    recorder->failStart = true;
    EXPECT_EQ(runTask(chat->startRecording()), QStringLiteral("ضبط شروع نشد؛ میکروفون را بررسی کن"));
    EXPECT_FALSE(chat->recording());

    // While an image uploads, no recording starts.
    recorder->failStart = false;
    http.on("POST", imagePath, test::ScriptedReply::json(200, QJsonObject{{"url", "/media/i.png"}}).after(300ms));
    Completion<std::optional<QString>> upload;
    detail::feed(chat->sendImage("png-bytes", "a.png", ""), upload);
    ASSERT_TRUE(chat->uploading());
    // The empty optional does not mean that recording began. A start during an upload is ignored
    // without a message, so the recorder's count and recording() are checked as well.
    EXPECT_EQ(runTask(chat->startRecording()), std::nullopt);
    // The single start is the failed one above: the permission refusal never reached the
    // recorder's start, and neither did the call during the upload.
    EXPECT_EQ(recorder->starts, 1);
    EXPECT_FALSE(chat->recording());
    // Nor a second image.
    EXPECT_EQ(runTask(chat->sendImage("more", "b.png", "")), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return upload.isDone(); }));
    EXPECT_EQ(http.countOf("POST", imagePath), 1);
}

TEST_F(ChatMediaTest, ASecondStartWhileTheFirstIsOnItsWayDoesNothing) {
    // An empty pending answer makes the first start wait at the permission question until setValue
    // is called, which leaves room for a second start in between.
    recorder->permissionAnswer.emplace();
    Completion<std::optional<QString>> first;
    detail::feed(chat->startRecording(), first);
    EXPECT_EQ(runTask(chat->startRecording()), std::nullopt);
    recorder->permissionAnswer->setValue(true);
    ASSERT_TRUE(test::waitUntil([&] { return first.isDone(); }));
    EXPECT_TRUE(chat->recording());
    EXPECT_EQ(recorder->starts, 1);
    clock.advance(2s);
    EXPECT_EQ(chat->recordSeconds(), 2);
    runTask(chat->stopRecording(false));
}

TEST_F(ChatMediaTest, LevelsFollowTheInput) {
    startRecording();
    struct Case {
        double dbfs;
        double level;
    };
    // The level is (dbfs + 50) / 50, held within 0 and 1. So -25 gives 25 / 50 = 0.5, -60 would
    // give -0.2 and becomes 0, and 3 would give 1.06 and becomes 1.
    for (const Case& c : {Case{-60, 0}, Case{-50, 0}, Case{-25, 0.5}, Case{0, 1}, Case{3, 1}}) {
        recorder->level(c.dbfs);
        EXPECT_DOUBLE_EQ(chat->levels().back(), c.level) << c.dbfs;
    }
    // With the 5 levels above, 65 arrive and the newest 48 stay. The oldest left is i = 12, at -44
    // dB and level 0.12; the newest is i = 59, at -20.5 dB and level 0.59.
    for (int i = 0; i < 60; ++i) recorder->level(-50 + i * 0.5);
    ASSERT_EQ(chat->levels().size(), 48u);
    EXPECT_DOUBLE_EQ(chat->levels().front(), (-50 + 12 * 0.5 + 50) / 50);
    EXPECT_DOUBLE_EQ(chat->levels().back(), (-50 + 59 * 0.5 + 50) / 50);
    runTask(chat->stopRecording(false));
    // Stopping must also drop the level listener, or it would pile up on the recorder that is
    // reused for later recordings.
    EXPECT_EQ(recorder->levelListeners(), 0u);
}

// An upload reply that is not text, or of the wrong shape, is told like any failed upload.
TEST_F(ChatMediaTest, ImageRepliesThatAreNotTextOrOfTheWrongShape) {
    struct Case {
        const char* what;
        test::ScriptedReply reply;
        QString result;
    };
    // An unreadable error page and a url of the wrong type both give the upload failure text,
    // while a success reply that cannot be read gives the generic one. The byte 0xff never occurs
    // in valid UTF-8. The space after \xfe ends the escape, since a b right behind it would count
    // as another hex digit.
    const Case cases[] = {
        {"error page not UTF-8", test::ScriptedReply::text(502, "<html>\xff\xfe bad gateway</html>", "text/html"),
         QStringLiteral("آپلود ناموفق بود")},
        {"success not UTF-8", test::ScriptedReply::text(200, "{\"url\":\"\xff\"}", "application/json"),
         QStringLiteral("خطایی رخ داد؛ دوباره تلاش کن")},
        {"url not a text", test::ScriptedReply::json(200, QJsonObject{{"url", 5}}), QStringLiteral("آپلود ناموفق بود")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        http.on("POST", imagePath, c.reply);
        EXPECT_EQ(runTask(chat->sendImage("png-bytes", "a.png", "")), c.result);
        EXPECT_FALSE(chat->uploading());
    }
    EXPECT_TRUE(backend->sent.empty());
}

TEST_F(ChatMediaTest, ImagesUploadWithTheirSubtypeAndCaption) {
    struct Case {
        QString name;
        QString caption;
        QByteArray contentType;
        std::optional<QString> body;
    };
    // The content type comes from the file extension, ignoring case; gif and a name without an
    // extension fall back to image/png. Captions are trimmed, and one that is blank becomes no
    // body at all rather than an empty text.
    const Case cases[] = {
        {"Photo.JPG", " nice ", "image/jpeg", QStringLiteral("nice")},
        {"a.jpeg", "", "image/jpeg", std::nullopt},
        {"anim.gif", "   ", "image/png", std::nullopt},
        {"pic.webp", "x", "image/webp", QStringLiteral("x")},
        {"noext", "", "image/png", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Forgets the previous case's request, so that exactly one upload can be expected each
        // time.
        http.clearRequests();
        EXPECT_EQ(runTask(chat->sendImage("bytes", c.name, c.caption)), std::nullopt);
        const auto uploads = http.requestsTo("POST", imagePath);
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_TRUE(uploads[0].body.contains("Content-Type: " + c.contentType)) << uploads[0].body.left(400).toStdString();
        EXPECT_EQ(backend->sent.back().mediaType, QStringLiteral("IMAGE"));
        EXPECT_EQ(backend->sent.back().mediaUrl, QStringLiteral("/media/img1.png"));
        EXPECT_EQ(backend->sent.back().body, c.body);
        EXPECT_FALSE(chat->uploading());
        // Progress stays at 1.0 after the upload instead of falling back to 0.
        EXPECT_DOUBLE_EQ(chat->uploadProgress(), 1.0);
    }

    http.on("POST", imagePath, test::ScriptedReply::json(413, QJsonObject{{"message", "حجم زیاد است"}}));
    EXPECT_EQ(runTask(chat->sendImage("bytes", "big.png", "")), QStringLiteral("حجم زیاد است"));
    EXPECT_FALSE(chat->uploading());
    // After sign-out the error is the session text, not the 413 message still scripted for this
    // path.
    runTask(session.signOut());
    EXPECT_EQ(runTask(chat->sendImage("bytes", "a.png", "")), QStringLiteral("نشست تمام شده؛ دوباره وارد شو"));
    EXPECT_FALSE(chat->uploading());
}

}  // namespace
