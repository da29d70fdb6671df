#pragma once

#include "core/api.h"
#include "core/chat_backend.h"
#include "core/kept_voices.h"
#include "core/vell_models.h"

#include "platform/audio_recorder.h"

#include "base/broadcast.h"
#include "base/clock.h"
#include "base/observable.h"
#include "base/tasks.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vell {

class Session;

// The state of one open chat (a room's or a direct conversation) over its backend. The
// operations screens call return an error text, or none on success; no failure escapes them
// (one that is not an ApiException gives failureMessage()'s text).
class ChatController : public Observable {
    Q_OBJECT
public:
    static constexpr int pageSize = 50;
    static constexpr int maxRecordSeconds = 120;
    static constexpr int maxLevels = 48;
    static constexpr Millis typingStopDelay{2500};
    static constexpr Millis remoteTypingExpiry{6000};
    static constexpr Millis levelInterval{90};

    using SentCallback = std::function<void(const ChatMessage&)>;

    ChatController(ApiClient& api, std::unique_ptr<ChatBackend> backend, Session& session, SentCallback onSent = {},
                   Clock& clock = Clock::system(), AudioRecorderFactory recorderFactory = makeSystemAudioRecorder,
                   KeptVoices& keptVoices = KeptVoices::shared(), QObject* parent = nullptr);
    ~ChatController() override;

    const std::vector<ChatMessage>& messages() const { return _messages; }
    bool loading() const { return _loading; }
    bool loadingMore() const { return _loadingMore; }
    bool hasMore() const { return _hasMore; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<ChatMessage>& replyTo() const { return _replyTo; }
    const std::optional<ChatMessage>& editing() const { return _editing; }
    const QSet<QString>& typingUsers() const { return _typingUsers; }

    bool uploading() const { return _uploading; }
    double uploadProgress() const { return _uploadProgress; }
    const std::optional<QString>& uploadingKind() const { return _uploadingKind; }
    bool recording() const { return _recording; }
    int recordSeconds() const { return _recordSeconds; }
    const std::vector<double>& levels() const { return _levels; }
    // The voice message of this chat whose send failed, kept until sent or discarded; it
    // outlives this controller (the next one of the same chat shows it).
    std::optional<KeptVoice> keptVoice() const { return _keptVoices.find(_chatKey); }

    // Texts no call returns: a microphone that failed during a recording.
    Broadcast<QString> notices;

    // The first page; replaces what is held, keeping live messages that came meanwhile. Of
    // overlapping loads only the newest lands; `loading` stays true until it does.
    QCoro::Task<void> load();
    // The next older page, put in front.
    QCoro::Task<void> loadMore();
    // The user's own typing signal, from the composer's text.
    void onTextChanged(const QString& text);
    QCoro::Task<std::optional<QString>> sendText(QString text);
    // Any message, with the current reply target (draft.replyToId is ignored).
    QCoro::Task<std::optional<QString>> sendMessage(DirectMessageDraft draft);
    QCoro::Task<std::optional<QString>> saveEdit(QString text);
    QCoro::Task<std::optional<QString>> deleteMessage(ChatMessage message, bool forBoth);
    void setReplyTo(std::optional<ChatMessage> message);
    void setEditing(std::optional<ChatMessage> message);
    // Whether the user may edit this message: one's own text or image message, not deleted, in
    // a chat that offers editing (a direct conversation).
    bool canEdit(const ChatMessage& message) const;

    // Refuses with a notice while a voice message is kept: it is sent or discarded first.
    QCoro::Task<std::optional<QString>> startRecording();
    // Stops the recording; with `send` uploads and sends it, otherwise discards it. Without a
    // recording, acts on the kept voice message in the same way.
    QCoro::Task<std::optional<QString>> stopRecording(bool send = true);
    QCoro::Task<std::optional<QString>> sendImage(QByteArray bytes, QString name, QString caption);

    void dispose() override;

private:
    // One page request, the part load and loadMore share: `busy` while it runs, a failure as
    // `error`, the page handed to `apply` unless this controller died or `superseded` says so.
    QCoro::Task<void> _fetchPage(bool& busy, std::function<bool()> superseded, std::function<int()> skip,
                                 std::function<void(std::vector<ChatMessage>)> apply);
    void _onMessage(const ChatMessage& message);
    void _onDeleted(const QString& id);
    void _onEdited(const ChatMessage& edited);
    void _markDeleted(const QString& id);
    void _onTyping(const TypingSignal& signal);
    void _stopTyping();
    void _progress(double value);
    std::function<void(double)> _progressCallback();
    void _onLevel(double dbfs);
    void _onTick();
    // Adds by the add rule; true when the list changed.
    bool _add(const ChatMessage& message);
    std::optional<std::size_t> _indexOf(const QString& id) const;
    QString _selfId() const;
    QCoro::Task<std::optional<QString>> _sendVoice(QString path, int seconds);
    void _onRecorderFailed();
    QCoro::Task<void> _endFailedRecording();

    ApiClient& _api;
    std::unique_ptr<ChatBackend> _backend;
    Session& _session;
    SentCallback _onSent;
    Clock& _clock;
    AudioRecorderFactory _recorderFactory;
    KeptVoices& _keptVoices;
    QString _chatKey;

    std::vector<ChatMessage> _messages;
    bool _loading = true;
    bool _loadingMore = false;
    bool _hasMore = false;
    std::optional<QString> _error;
    std::optional<ChatMessage> _replyTo;
    std::optional<ChatMessage> _editing;
    QSet<QString> _typingUsers;
    std::vector<Subscription> _subs;
    std::map<QString, TimerHandle> _typingTimers;
    TimerHandle _typingStopTimer;
    bool _typingSent = false;
    bool _disposed = false;
    // Ids that arrived live during the running first-page load.
    QSet<QString> _liveDuringLoad;
    quint64 _loadAttempt = 0;

    bool _uploading = false;
    double _uploadProgress = 0;
    std::optional<QString> _uploadingKind;
    bool _recording = false;
    bool _startingRecording = false;
    int _recordSeconds = 0;
    std::vector<double> _levels;
    std::shared_ptr<AudioRecorder> _recorder;
    Subscription _levelSub;
    TimerHandle _tickTimer;
    std::optional<QString> _recordingPath;

    LifeToken _life;
};

}  // namespace vell
