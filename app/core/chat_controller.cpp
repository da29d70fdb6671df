/*
 * Keeps the message list, typing users, reply and edit targets and the recording or upload state
 * of a chat in step with its backend, and tells listeners after changes. Three sources feed the
 * list: pages fetched by load and loadMore, live backend events, and the results of the user's own
 * sends, edits and deletes. Network operations are coroutines that fetch a token first and may
 * outlive the controller, so after a suspension they test a life watch before touching members. A
 * voice message runs from startRecording through stopRecording to _sendVoice, which uploads the
 * file and then uses sendMessage like text and images do.
 */
#include "core/chat_controller.h"

#include "core/session.h"
#include "platform/temp_folder.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <exception>

namespace vell {

namespace {

const QString emptyEditText = QStringLiteral("پیام نمی‌تواند خالی باشد");
const QString micDeniedText = QStringLiteral("دسترسی به میکروفون داده نشد");
const QString recordFailedText = QStringLiteral("ضبط شروع نشد؛ میکروفون را بررسی کن");
const QString tooShortText = QStringLiteral("پیام صوتی خیلی کوتاه بود");
const QString voiceFailedText = QStringLiteral("ارسال پیام صوتی ناموفق بود");
// Returned by startRecording while an unsent voice message of this chat is still stored; the user
// has to send or discard that one first.
const QString voiceKeptText =
    QStringLiteral("پیام صوتی قبلی هنوز فرستاده نشده؛ اول آن را بفرست یا پاک کن");
const QString notEditableText = QStringLiteral("این پیام را نمی‌توان ویرایش کرد");
// A typing entry can stand under this fixed id instead of the sender's id, so _onMessage clears it
// as well when a message arrives.
const QString peerId = QStringLiteral("peer");

void removeFile(const QString& path) { QFile::remove(path); }

// Stops a recorder nobody waits for any more, then drops its file.
QCoro::Task<void> stopAndDiscard(std::shared_ptr<AudioRecorder> recorder, std::optional<QString> path) {
    std::optional<QString> finished;
    try {
        // A failed stop is swallowed so that the recorder is still disposed and the file at the
        // known path still removed.
        finished = co_await recorder->stop();
    } catch (...) {
    }
    recorder->dispose();
    if (finished) removeFile(*finished);
    // The recorder may report another file than the one asked for; both go, and an equal path is
    // not removed twice.
    if (path && path != finished) removeFile(*path);
}

}  // namespace

// The chat key is read through _backend, not through the parameter, which has been moved from by
// then; this relies on _backend being declared before _chatKey. The api, session, clock and
// kept-voice store are held by reference and must outlive the controller.
ChatController::ChatController(ApiClient& api, std::unique_ptr<ChatBackend> backend, Session& session,
                               SentCallback onSent, Clock& clock, AudioRecorderFactory recorderFactory,
                               KeptVoices& keptVoices, QObject* parent)
    : Observable(parent),
      _api(api),
      _backend(std::move(backend)),
      _session(session),
      _onSent(std::move(onSent)),
      _clock(clock),
      _recorderFactory(std::move(recorderFactory)),
      _keptVoices(keptVoices),
      _chatKey(_backend->chatKey()) {
    _backend->open();
    _subs.push_back(_backend->listenMessages(this, [this](const ChatMessage& m) { _onMessage(m); }));
    _subs.push_back(_backend->listenDeletedIds(this, [this](const QString& id) { _onDeleted(id); }));
    _subs.push_back(_backend->listenEdited(this, [this](const ChatMessage& m) { _onEdited(m); }));
    _subs.push_back(_backend->listenDeletedForBoth(this, [this](const QString& id) { _markDeleted(id); }));
    _subs.push_back(_backend->listenTyping(this, [this](const TypingSignal& s) { _onTyping(s); }));
    // _loading starts out true, so a message added before the first page lands is recorded as live
    // and survives that page.
    spawn(load(), "chat load");
}

ChatController::~ChatController() { dispose(); }

// Ends the chat once; the destructor calls it again and the flag makes that a no-op. The object
// may live on after it, which is why coroutines that resume later test _disposed as well as the
// life watch.
void ChatController::dispose() {
    if (_disposed) return;
    _disposed = true;
    // Has to come before the backend is closed below, since it may still send the final "not
    // typing" signal.
    _stopTyping();
    _subs.clear();
    _typingTimers.clear();
    _tickTimer.cancel();
    _levelSub.reset();
    if (auto recorder = std::exchange(_recorder, nullptr)) {
        // A recording nobody will send is not left behind in the temporary folder.
        if (_recording) {
            _recording = false;
            // Stopping is asynchronous and cannot be awaited here, so the detached task receives
            // its own share of the recorder and the path, and both members are left empty.
            spawn(stopAndDiscard(recorder, std::exchange(_recordingPath, std::nullopt)), "discard recording");
        } else {
            recorder->dispose();
        }
    }
    // A kept voice message stays in its store: the next view of this chat offers it again.
    notices.close();
    _backend->close();
    Observable::dispose();
}

// ---- Loading ------------------------------------------------------------------------------

QCoro::Task<void> ChatController::load() {
    // Each load takes a new number. If load 1 is still waiting when load 2 starts, the counter
    // reads 2, load 1 finds itself superseded and leaves list, error and busy flag to load 2.
    const quint64 attempt = ++_loadAttempt;
    _liveDuringLoad.clear();
    _error.reset();
    // Once a newer load has started, its result is the one that lands.
    std::function<bool()> superseded = [this, attempt] { return attempt != _loadAttempt; };
    std::function<int()> skip = [] { return 0; };
    std::function<void(std::vector<ChatMessage>)> apply = [this](std::vector<ChatMessage> page) {
        // Measured before live messages are appended, so they don't count as part of the page. A
        // page of 49 plus 3 live messages makes a list of 52, yet there is nothing older to fetch.
        const bool full = int(page.size()) >= pageSize;
        // Messages that arrived while the page was on its way stay, after it.
        QSet<QString> inPage;
        for (const ChatMessage& m : page) inPage.insert(m.id);
        for (const ChatMessage& held : _messages) {
            // Only ids noted during this load are carried over; other held messages give way to
            // the fresh page. A live message the page already contains is not added twice.
            if (_liveDuringLoad.contains(held.id) && !inPage.contains(held.id)) page.push_back(held);
        }
        _liveDuringLoad.clear();
        _messages = std::move(page);
        _hasMore = full;
    };
    co_await _fetchPage(_loading, std::move(superseded), std::move(skip), std::move(apply));
}

QCoro::Task<void> ChatController::loadMore() {
    // A second call while one runs, or once a short page has shown that nothing older exists,
    // returns without a request.
    if (_loadingMore || !_hasMore) co_return;
    std::function<bool()> superseded = [] { return false; };
    // Counted when the request goes out, after the token: messages may arrive meanwhile.
    std::function<int()> skip = [this] { return int(_messages.size()); };
    std::function<void(std::vector<ChatMessage>)> apply = [this](std::vector<ChatMessage> page) {
        QSet<QString> held;
        for (const ChatMessage& m : _messages) held.insert(m.id);
        std::vector<ChatMessage> merged;
        merged.reserve(page.size() + _messages.size());
        for (const ChatMessage& m : page) {
            // The offset can shift when messages arrive or vanish during the request, so the page
            // may overlap the list. Messages already held keep their current state, including
            // edits and deletion marks.
            if (!held.contains(m.id)) merged.push_back(m);
        }
        merged.insert(merged.end(), _messages.begin(), _messages.end());
        _messages = std::move(merged);
        // Judged by the page as received, not by what was new in it: 50 received with 3 duplicates
        // adds 47 but still counts as a full page.
        _hasMore = int(page.size()) >= pageSize;
    };
    co_await _fetchPage(_loadingMore, std::move(superseded), std::move(skip), std::move(apply));
}

// The callbacks are taken by value so that they live in the coroutine while it is suspended.
// `busy` refers to a member of the controller, so it may be written only while the controller is
// known to be alive.
QCoro::Task<void> ChatController::_fetchPage(bool& busy, std::function<bool()> superseded, std::function<int()> skip,
                                             std::function<void(std::vector<ChatMessage>)> apply) {
    busy = true;
    if (!_disposed) notifyListeners();
    const auto alive = _life.watch();
    // The order matters: superseded() reads the controller, so it may run only after the watch has
    // shown that it still exists.
    const auto dropped = [&] { return !alive || superseded(); };
    try {
        const std::optional<QString> token = co_await _session.validAccessToken();
        // A dropped request leaves without clearing `busy`. Either the controller is gone, or a
        // newer load owns the flag and clears it when it finishes.
        if (dropped()) co_return;
        // Without a session the request ends quietly.
        if (token) {
            // skip() is called here and not earlier, because the list can change while the token
            // is being fetched.
            std::vector<ChatMessage> page = co_await _backend->loadPage(*token, skip());
            if (dropped()) co_return;
            apply(std::move(page));
        }
    } catch (...) {
        if (dropped()) co_return;
        _error = failureMessage(std::current_exception());
    }
    busy = false;
    if (!_disposed) notifyListeners();
}

// ---- Live events --------------------------------------------------------------------------

std::optional<std::size_t> ChatController::_indexOf(const QString& id) const {
    for (std::size_t i = 0; i < _messages.size(); ++i) {
        if (_messages[i].id == id) return i;
    }
    return std::nullopt;
}

// Empty when there is no profile. Callers test for that before comparing, so that an unknown own
// id never matches a sender.
QString ChatController::_selfId() const {
    const auto& profile = _session.profile();
    return profile ? profile->id : QString();
}

// A sent message can come back both as the result of send() and as a live event, in either order;
// the id check lets only the first one in.
bool ChatController::_add(const ChatMessage& message) {
    if (_indexOf(message.id)) return false;
    std::vector<ChatMessage> next = _messages;
    next.push_back(message);
    _messages = std::move(next);
    // Noted so that the running first-page load keeps this message when it replaces the list.
    if (_loading) _liveDuringLoad.insert(message.id);
    return true;
}

void ChatController::_onMessage(const ChatMessage& message) {
    bool changed = _add(message);
    // A message ends its sender's typing state at once instead of waiting for the expiry timer.
    // This counts as a change even when the message itself was a duplicate.
    if (_typingUsers.remove(message.senderId) || _typingUsers.remove(peerId)) changed = true;
    if (changed && !_disposed) notifyListeners();
    const QString self = _selfId();
    // One's own message, perhaps sent from elsewhere, does not mark the chat as read. With no
    // known own id the message is treated as someone else's.
    if (!self.isEmpty() && message.senderId == self) return;
    _backend->markRead();
}

// Takes the message out of the list altogether, unlike _markDeleted, which leaves a marker in its
// place. An id that is not held is ignored.
void ChatController::_onDeleted(const QString& id) {
    const auto index = _indexOf(id);
    if (!index) return;
    std::vector<ChatMessage> next = _messages;
    next.erase(next.begin() + std::ptrdiff_t(*index));
    _messages = std::move(next);
    if (_replyTo && _replyTo->id == id) _replyTo.reset();
    if (!_disposed) notifyListeners();
}

void ChatController::_onEdited(const ChatMessage& edited) {
    const auto index = _indexOf(edited.id);
    if (!index) return;
    // Refers into _messages, so it may be used only until the list is replaced at the end of this
    // method.
    const ChatMessage& held = _messages[*index];
    // A message deleted for both sides stays a marker; a late edit never brings its text back.
    if (held.isDeleted()) return;
    ChatMessage::Changes changes;
    // The backend's edit time wins; the local clock stands in when the event carries none.
    changes.editedAt = edited.editedAt ? edited.editedAt : std::optional(_clock.now());
    ChatMessage copy = held.copyWith(changes);
    // An event without a body leaves a text message's old text in place; only for an image does a
    // missing body mean that it was cleared.
    if (edited.body) {
        copy.body = edited.body;
    } else if (held.isImage()) {
        // An image whose caption was cleared arrives without a body: show it cleared.
        copy.body.reset();
    }
    std::vector<ChatMessage> next = _messages;
    next[*index] = std::move(copy);
    _messages = std::move(next);
    if (!_disposed) notifyListeners();
}

// Keeps the entry at its position but drops its media and sets the deletion time. A reply or edit
// aimed at it ends too, as its target is no longer usable.
void ChatController::_markDeleted(const QString& id) {
    const auto index = _indexOf(id);
    if (!index) return;
    std::vector<ChatMessage> next = _messages;
    ChatMessage::Changes changes;
    changes.clearMedia = true;
    changes.deletedAt = _clock.now();
    next[*index] = next[*index].copyWith(changes);
    _messages = std::move(next);
    if (_replyTo && _replyTo->id == id) _replyTo.reset();
    if (_editing && _editing->id == id) _editing.reset();
    if (!_disposed) notifyListeners();
}

void ChatController::_onTyping(const TypingSignal& signal) {
    const QString self = _selfId();
    if (!self.isEmpty() && signal.userId == self) return;
    // The user's earlier timer entry goes first, so a repeated signal starts the wait anew: with
    // signals at 0 s and 4 s, the newest timer is due at 10 s.
    _typingTimers.erase(signal.userId);
    if (signal.typing) {
        _typingUsers.insert(signal.userId);
        const QString user = signal.userId;
        // A remote "stopped typing" signal may never arrive, for example after a lost connection;
        // this timer takes the user out of the set after 6 seconds without a new signal.
        _typingTimers[user] = _clock.singleShot(remoteTypingExpiry, this, [this, user] {
            _typingTimers.erase(user);
            _typingUsers.remove(user);
            if (!_disposed) notifyListeners();
        });
    } else {
        _typingUsers.remove(signal.userId);
    }
    if (!_disposed) notifyListeners();
}

// ---- Own typing ---------------------------------------------------------------------------

void ChatController::onTextChanged(const QString& text) {
    // Blank text counts as not typing, so clearing the composer ends the signal at once.
    if (text.trimmed().isEmpty()) {
        _stopTyping();
        return;
    }
    // The signal goes out once per spell of typing, not once per key. With changes at 0 s, 1 s and
    // 2 s there is one setTyping(true), and the timer armed last is due at 4.5 s.
    if (!_typingSent) {
        _typingSent = true;
        _backend->setTyping(true);
    }
    _typingStopTimer = _clock.singleShot(typingStopDelay, this, [this] { _stopTyping(); });
}

void ChatController::_stopTyping() {
    _typingStopTimer.cancel();
    // Makes the method harmless to repeat: the stop signal is sent only if a start signal went out
    // before.
    if (!_typingSent) return;
    _typingSent = false;
    _backend->setTyping(false);
}

// ---- Sending, editing, deleting -----------------------------------------------------------

QCoro::Task<std::optional<QString>> ChatController::sendText(QString text) {
    const QString trimmed = text.trimmed();
    // Blank text is not an error: nothing is sent and no error text is returned.
    if (trimmed.isEmpty()) co_return std::nullopt;
    _stopTyping();
    DirectMessageDraft draft;
    draft.body = trimmed;
    co_return co_await sendMessage(draft);
}

QCoro::Task<std::optional<QString>> ChatController::sendMessage(DirectMessageDraft draft) {
    const auto alive = _life.watch();
    try {
        const std::optional<QString> token = co_await _session.validAccessToken();
        if (!alive) co_return std::nullopt;
        if (!token) co_return sessionEndedText();
        // Read after the token has arrived, so the reply target is the one set at the moment of
        // sending, whatever the caller put in the draft.
        draft.replyToId = _replyTo ? std::optional(_replyTo->id) : std::nullopt;
        const std::optional<ChatMessage> stored = co_await _backend->send(*token, draft);
        if (!alive) co_return std::nullopt;
        // The backend may return no stored message; then nothing is added here, and the send still
        // counts as a success.
        if (stored) {
            _add(*stored);
            if (_onSent) _onSent(*stored);
        }
        // Reached only on success, so a failed send keeps the reply target for another try.
        _replyTo.reset();
        if (!_disposed) notifyListeners();
        co_return std::nullopt;
    } catch (...) {
        co_return failureMessage(std::current_exception());
    }
}

QCoro::Task<std::optional<QString>> ChatController::saveEdit(QString text) {
    if (!_editing) co_return std::nullopt;
    // A copy, because _editing can be cleared by a deletion while the request below is waiting.
    const ChatMessage target = *_editing;
    // A room's backend sends no edit: saving one would change the text here only.
    if (!_backend->supportsEditing() || target.isDeleted()) co_return notEditableText;
    const QString trimmed = text.trimmed();
    // An image may be saved with an empty text, which clears its caption; a text message may not.
    if (trimmed.isEmpty() && !target.isImage()) co_return emptyEditText;

    const auto alive = _life.watch();
    try {
        const std::optional<QString> token = co_await _session.validAccessToken();
        if (!alive) co_return std::nullopt;
        if (!token) co_return sessionEndedText();
        const std::optional<ChatMessage> stored = co_await _backend->edit(*token, target, trimmed);
        if (!alive) co_return std::nullopt;
        // Looked up again after the request, since the list may have been replaced or the message
        // removed meanwhile.
        const auto index = _indexOf(target.id);
        // Deleted for both sides while the edit was on its way: it stays a marker.
        if (index && !_messages[*index].isDeleted()) {
            ChatMessage::Changes changes;
            changes.editedAt = stored && stored->editedAt ? stored->editedAt : std::optional(_clock.now());
            ChatMessage copy = _messages[*index].copyWith(changes);
            // An image saved with an empty caption has none.
            copy.body = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
            std::vector<ChatMessage> next = _messages;
            next[*index] = std::move(copy);
            _messages = std::move(next);
        }
        // Edit mode ends only after the backend accepted the change; after a failure it stays
        // open.
        _editing.reset();
        if (!_disposed) notifyListeners();
        co_return std::nullopt;
    } catch (...) {
        co_return failureMessage(std::current_exception());
    }
}

QCoro::Task<std::optional<QString>> ChatController::deleteMessage(ChatMessage message, bool forBoth) {
    const auto alive = _life.watch();
    try {
        const std::optional<QString> token = co_await _session.validAccessToken();
        if (!alive) co_return std::nullopt;
        if (!token) co_return sessionEndedText();
        // The backend decides how the result shows: true removes the entry, false with forBoth
        // turns it into a marker, and false without forBoth leaves the list as it is. The two
        // helpers notify listeners themselves.
        const bool removeNow = co_await _backend->remove(*token, message, forBoth);
        if (!alive) co_return std::nullopt;
        if (removeNow) {
            _onDeleted(message.id);
        } else if (forBoth) {
            _markDeleted(message.id);
        }
        co_return std::nullopt;
    } catch (...) {
        co_return failureMessage(std::current_exception());
    }
}

void ChatController::setReplyTo(std::optional<ChatMessage> message) {
    _replyTo = std::move(message);
    if (!_disposed) notifyListeners();
}

void ChatController::setEditing(std::optional<ChatMessage> message) {
    _editing = std::move(message);
    // Starting an edit drops a pending reply, while ending one leaves the reply target alone.
    if (_editing) _replyTo.reset();
    if (!_disposed) notifyListeners();
}

bool ChatController::canEdit(const ChatMessage& message) const {
    const QString self = _selfId();
    if (!_backend->supportsEditing() || self.isEmpty() || message.senderId != self || message.isDeleted()) return false;
    // An image qualifies even without a caption, since one can be added; other messages need a
    // body and no media, which rules out voice messages.
    return message.isImage() || (!message.mediaType && message.body.has_value());
}

// ---- Voice messages and images ------------------------------------------------------------

std::function<void(double)> ChatController::_progressCallback() {
    QPointer<ChatController> self(this);
    return [self](double value) {
        if (self) self->_progress(value);
    };
}

void ChatController::_progress(double value) {
    _uploadProgress = value;
    if (!_disposed) notifyListeners();
}

QCoro::Task<std::optional<QString>> ChatController::startRecording() {
    // A second press while the first start is still on its way does nothing.
    if (_recording || _startingRecording || _uploading || _disposed) co_return std::nullopt;
    // A kept voice message is sent or discarded before a new one is recorded.
    if (keptVoice()) co_return voiceKeptText;
    const auto alive = _life.watch();
    std::optional<QString> path;
    _startingRecording = true;
    // Clears the flag on every way out, including returns and exceptions. It is declared after
    // `alive`, so it is destroyed first and can still read the watch it refers to.
    struct StartDone {
        ChatController* self;
        const LifeToken::Watch& alive;
        ~StartDone() {
            if (alive) self->_startingRecording = false;
        }
    } startDone{this, alive};
    try {
        // Created on first use and reused for later recordings, so the failure signal is connected
        // only once per recorder.
        if (!_recorder) {
            _recorder = _recorderFactory();
            connect(_recorder.get(), &AudioRecorder::failed, this, &ChatController::_onRecorderFailed);
        }
        // A share of its own keeps the recorder alive through the waits below, even if dispose()
        // empties the member.
        std::shared_ptr<AudioRecorder> recorder = _recorder;
        const bool granted = co_await recorder->hasPermission();
        if (!alive) co_return std::nullopt;
        if (!granted) co_return micDeniedText;

        const QString folder = privateTempFolder();
        // Lands in the handler below, so a missing folder gives the same text as a recorder that
        // would not start.
        if (folder.isEmpty()) throw std::runtime_error("no private temporary folder");
        path = QDir(folder).filePath(QStringLiteral("vell_voice_%1.wav").arg(_clock.now().toMSecsSinceEpoch()));
        // Remembered separately because stop() may fail or give no path; stopRecording then falls
        // back to this one.
        _recordingPath = path;
        co_await recorder->start(RecordConfig{}, *path);
        // The chat closed while the recorder was starting. dispose() saw _recording still false
        // and did not discard the file, so that is done here.
        if (!alive || _disposed) {
            spawn(stopAndDiscard(recorder, path), "discard recording");
            co_return std::nullopt;
        }

        // Set only after start() succeeded; until then level and tick callbacks are ignored and
        // stopRecording does not see a recording.
        _recording = true;
        _recordSeconds = 0;
        _levels.clear();
        _levelSub.reset();
        _levelSub = recorder->onLevel(levelInterval, [this](double dbfs) { _onLevel(dbfs); });
        _tickTimer = _clock.periodic(std::chrono::seconds(1), this, [this] { _onTick(); });
        notifyListeners();
        co_return std::nullopt;
    } catch (...) {
        if (!alive) co_return recordFailedText;
        _levelSub.reset();
        _tickTimer.cancel();
        _recordingPath.reset();
        _recording = false;
        if (!_disposed) notifyListeners();
        co_return recordFailedText;
    }
}

void ChatController::_onLevel(double dbfs) {
    if (!_recording) return;
    // Maps -50 dBFS and below to 0 and 0 dBFS to 1, linearly in between: -25 dBFS gives 0.5.
    const double level = std::clamp((dbfs + 50.0) / 50.0, 0.0, 1.0);
    std::vector<double> next;
    // Leaves room for the new value. With 48 levels held, the newest 47 are kept and the oldest
    // drops out, so the list never exceeds maxLevels.
    const std::size_t keep = std::min<std::size_t>(_levels.size(), maxLevels - 1);
    next.reserve(keep + 1);
    next.insert(next.end(), _levels.end() - std::ptrdiff_t(keep), _levels.end());
    next.push_back(level);
    _levels = std::move(next);
    if (!_disposed) notifyListeners();
}

void ChatController::_onRecorderFailed() {
    if (!_recording) return;
    // What a failed microphone leaves is silence or nothing: the recording is not sent.
    spawn(stopRecording(false), "end failed recording");
    notices.send(recordFailedText);
}

void ChatController::_onTick() {
    if (!_recording) return;
    ++_recordSeconds;
    if (!_disposed) notifyListeners();
    // Reaching the limit sends the recording instead of discarding it. stopRecording clears
    // _recording at once, so further ticks do nothing.
    if (_recordSeconds >= maxRecordSeconds) spawn(stopRecording(true), "automatic voice send");
}

QCoro::Task<std::optional<QString>> ChatController::stopRecording(bool send) {
    if (!_recording) {
        if (_uploading) co_return std::nullopt;
        // Without a recording the call is about the kept voice message. If sending it fails again,
        // _sendVoice puts it back into the store.
        const std::optional<KeptVoice> taken = _keptVoices.take(_chatKey);
        if (!taken) co_return std::nullopt;
        const KeptVoice kept = *taken;
        if (!send) {
            removeFile(kept.path);
            if (!_disposed) notifyListeners();
            co_return std::nullopt;
        }
        co_return co_await _sendVoice(kept.path, kept.seconds);
    }

    // Copied before the wait: once _recording is false, a new recording may start and reset the
    // counter.
    const int seconds = _recordSeconds;
    _tickTimer.cancel();
    _levelSub.reset();
    // Cleared before the recorder is awaited, so a second press in the meantime cannot stop the
    // same recording twice.
    _recording = false;
    if (!_disposed) notifyListeners();

    const auto alive = _life.watch();
    std::shared_ptr<AudioRecorder> recorder = _recorder;
    // Taken out of the member for the same reason as the seconds: a new recording may store its
    // own path there during the wait.
    std::optional<QString> remembered = std::exchange(_recordingPath, std::nullopt);
    std::optional<QString> path;
    try {
        path = co_await recorder->stop();
    } catch (...) {
    }
    if (!path) path = remembered;
    if (!path) co_return std::nullopt;
    // A recording whose chat closed before the upload began is deleted, not kept for another try.
    if (!alive || _disposed) {
        removeFile(*path);
        co_return std::nullopt;
    }
    if (!send) {
        removeFile(*path);
        co_return std::nullopt;
    }
    // Counts whole timer ticks, so a recording stopped before the first tick has 0 seconds and is
    // refused.
    if (seconds < 1) {
        removeFile(*path);
        co_return tooShortText;
    }
    co_return co_await _sendVoice(*path, seconds);
}

QCoro::Task<std::optional<QString>> ChatController::_sendVoice(QString path, int seconds) {
    const auto alive = _life.watch();
    // The store and the chat key are held outside the controller's members, because finish() may
    // have to keep the file after the controller is gone.
    KeptVoices& keptVoices = _keptVoices;
    const QString chat = _chatKey;
    // Whatever happens, the upload state is reset. The file goes once the message is sent; when
    // the service refused or could not be reached, or this chat closed first, it is kept for
    // another try, also past this controller.
    const auto finish = [&, path, seconds](std::optional<QString> result, bool keep) {
        // Keeping needs an error text as well: a send that returns none has succeeded, so its file
        // is removed even though `keep` is true.
        if (keep && result) {
            keptVoices.keep(chat, KeptVoice{path, seconds, *result});
        } else {
            removeFile(path);
        }
        // Members are touched only below this point; the file has already been dealt with, whether
        // or not the controller lives.
        if (!alive) return result;
        _uploading = false;
        _uploadingKind.reset();
        if (!_disposed) notifyListeners();
        return result;
    };

    QByteArray bytes;
    {
        QFile file(path);
        // A file that cannot be read is removed, not kept, since there would be nothing to send on
        // another try.
        if (!file.open(QIODevice::ReadOnly)) co_return finish(voiceFailedText, false);
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) co_return finish(voiceFailedText, false);
    }
    // No suspension lies between the start of this method and here, so a second press on a kept
    // message already finds the upload running.
    _uploading = true;
    _uploadProgress = 0;
    _uploadingKind = QStringLiteral("VOICE");
    if (!_disposed) notifyListeners();

    try {
        const std::optional<QString> token = co_await _session.validAccessToken();
        if (!alive) co_return finish(voiceFailedText, true);
        if (!token) co_return finish(sessionEndedText(), true);
        // Named, not a temporary inside the co_await: GCC 12 may destroy such temporaries twice.
        std::function<void(double)> onProgress = _progressCallback();
        const QString url = co_await _api.uploadChatMedia(*token, bytes, QStringLiteral("voice.wav"),
                                                          QStringLiteral("wav"), onProgress, true);
        // The upload is done but the message was never sent, so the file is kept and a later try
        // uploads it again.
        if (!alive || _disposed) co_return finish(voiceFailedText, true);
        DirectMessageDraft draft;
        draft.mediaType = QStringLiteral("VOICE");
        draft.mediaUrl = url;
        draft.mediaDurationSec = seconds;
        // sendMessage reports failures as text instead of throwing, and finish() uses that text to
        // choose between keeping and removing the file.
        const std::optional<QString> sent = co_await sendMessage(draft);
        co_return finish(sent, true);
    } catch (const ApiException& e) {
        co_return finish(e.message, true);
    } catch (...) {
        co_return finish(voiceFailedText, true);
    }
}

QCoro::Task<std::optional<QString>> ChatController::sendImage(QByteArray bytes, QString name, QString caption) {
    // Voice messages and images share one upload state, so an image is not started while either is
    // being uploaded.
    if (_uploading) co_return std::nullopt;
    _uploading = true;
    _uploadProgress = 0;
    _uploadingKind = QStringLiteral("IMAGE");
    if (!_disposed) notifyListeners();

    const auto alive = _life.watch();
    // Holds `alive` by reference and resets the upload state on each way out that finds the
    // controller alive. Unlike a voice message, a failed image is not stored; the caller has to
    // pass the bytes again.
    const auto finish = [this, &alive](std::optional<QString> result) {
        if (!alive) return result;
        _uploading = false;
        _uploadingKind.reset();
        if (!_disposed) notifyListeners();
        return result;
    };
    try {
        const std::optional<QString> token = co_await _session.validAccessToken();
        if (!alive) co_return std::nullopt;
        if (!token) co_return finish(sessionEndedText());
        // The type comes from the name, not from the bytes: "photo.JPG" gives "jpg" and then
        // "jpeg", and a name without a dot counts as png.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot >= 0 ? name.mid(dot + 1).toLower() : QStringLiteral("png");
        QString subtype = QStringLiteral("png");
        if (extension == QStringLiteral("jpg") || extension == QStringLiteral("jpeg")) subtype = QStringLiteral("jpeg");
        else if (extension == QStringLiteral("webp")) subtype = QStringLiteral("webp");
        std::function<void(double)> onProgress = _progressCallback();
        const QString url = co_await _api.uploadChatMedia(*token, bytes, name, subtype, onProgress, false);
        if (!alive) co_return std::nullopt;
        const QString trimmed = caption.trimmed();
        DirectMessageDraft draft;
        draft.mediaType = QStringLiteral("IMAGE");
        draft.mediaUrl = url;
        // A blank caption leaves the body unset, so the image is sent without one.
        if (!trimmed.isEmpty()) draft.body = trimmed;
        const std::optional<QString> sent = co_await sendMessage(draft);
        co_return finish(sent);
    } catch (...) {
        co_return finish(failureMessage(std::current_exception()));
    }
}

}  // namespace vell
