#pragma once

#include "core/api.h"
#include "core/audio_devices.h"
#include "core/session.h"
#include "core/vell_models.h"
#include "core/vell_socket.h"

#include "platform/media/media_room.h"

#include "base/broadcast.h"
#include "base/clock.h"
#include "base/observable.h"
#include "base/tasks.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vell {

enum class VoiceStatus { idle, connecting, connected, reconnecting };

using ConnectionQuality = media::ConnectionQuality;

// One visible screen share of the call.
struct ScreenShare {
    QString participantId;
    QString label;
    std::shared_ptr<media::VideoTrack> track;  // compare by pointer: stable per track
    bool isLocal = false;
    bool operator==(const ScreenShare&) const = default;
};

// Maximum bitrate and frame rate for a screen share of `height`, within the server's maxFps.
media::VideoEncoding screenShareEncoding(int height, int maxFps);
// The largest allowed height not above `requested`, else the smallest allowed one.
int chooseShareHeight(const ScreenShareLimits& limits, int requested);

// A number 0..1 that notifies its own listeners only when it changes.
class MicLevel : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;
    double value() const { return _value; }
    void set(double value);

private:
    double _value = 0.0;
};

// The client's one media session: a room's call or a direct call, the microphone rule,
// participants, speakers, volumes, leader actions, screen shares and audio devices.
// Operations that the screens call return an error text, never throw.
class VoiceController : public Observable {
    Q_OBJECT
public:
    // From an access token to the call's media token.
    using TokenFetch = std::function<QCoro::Task<CallToken>(QString accessToken)>;
    using TextSupplier = std::function<std::optional<QString>()>;
    using DeviceStore = std::function<void(const std::optional<AudioDevice>&)>;

    static const QString joinFailedText;
    static const QString micFailedText;
    static const QString micRetryFailedText;
    static const QString kickedText;
    static const QString notInCallText;
    static const QString shareFailedText;

    VoiceController(ApiClient& api, Session& session, VellSocket& socket, media::MediaEngine& engine,
                    Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~VoiceController() override;

    // ---- Hooks the hub sets -----------------------------------------------------------
    std::function<AudioProcessing()> processing = defaultProcessing;
    // Runs beside the token fetch of every join; its failure is ignored.
    std::function<QCoro::Task<void>()> preJoin;
    // Runs on every leave, not awaited.
    std::function<void()> onLeave;
    // The stored device choice, read whenever devices are applied.
    TextSupplier preferredInputId, preferredInputLabel, preferredOutputId, preferredOutputLabel;

    // ---- State --------------------------------------------------------------------------
    VoiceStatus status() const { return _status; }
    const std::optional<QString>& roomId() const { return _roomId; }
    const std::optional<QString>& roomTitle() const { return _roomTitle; }
    const std::optional<QString>& channelId() const { return _channelId; }
    bool isDirect() const { return _isDirect; }
    bool muted() const { return _muted; }
    bool deafened() const { return _deafened; }
    bool pttMode() const { return _pttMode; }
    bool pttHeld() const { return _pttHeld; }
    // The last join or microphone failure, or a kick; cleared by the next join or retry.
    const std::optional<QString>& error() const { return _error; }
    bool micFailed() const { return _micFailed; }
    // The local user is speaking now (from the microphone level).
    bool speaking() const { return _speaking; }
    // True while listeners are told of a change of who speaks and of nothing else: they may
    // flip speaking marks instead of reading the call again.
    bool notifyingSpeakers() const { return _notifyingSpeakers; }
    MicLevel& micLevel() { return _micLevel; }
    const QSet<QString>& activeSpeakers() const { return _activeSpeakers; }
    ConnectionQuality connectionQuality() const { return _connectionQuality; }
    const QHash<QString, ConnectionQuality>& qualities() const { return _qualities; }
    // The local participant first, then the remote ones in the room's order.
    const std::vector<VellUser>& participants() const { return _participants; }
    // Listening volume per remote identity; absent means 1.0. Kept across calls.
    const QHash<QString, double>& volumes() const { return _volumes; }
    const std::vector<AudioDevice>& inputs() const { return _inputs; }
    const std::vector<AudioDevice>& outputs() const { return _outputs; }
    const std::optional<QString>& inputLabel() const { return _inputLabel; }
    const std::optional<QString>& outputLabel() const { return _outputLabel; }
    const ScreenShareLimits& shareLimits() const { return _shareLimits; }
    bool sharing() const { return _sharing; }
    int shareHeight() const { return _shareHeight; }
    const std::vector<ScreenShare>& shares() const { return _shares; }
    const std::optional<QString>& focusedShareId() const { return _focusedShareId; }
    media::MediaRoom* room() const { return _room.get(); }
    // Notices for the user (device changes); closed by dispose.
    Broadcast<QString> notices;

    // ---- Read through these, so a demo controller can replace them ----------------------
    // In a room call the socket's call presence first, then media participants it lacks.
    virtual std::vector<VellUser> stageParticipants() const;
    // The signed-in user's id, else the local participant's identity, else none.
    virtual std::optional<QString> selfId() const;
    // The call presence's leader in a room call; none in a direct call.
    virtual std::optional<QString> leaderId() const;
    // The room's active speakers, plus selfId while the own level counts as speech.
    virtual QSet<QString> speakingIds() const;

    // ---- Calls --------------------------------------------------------------------------
    QCoro::Task<void> joinRoom(QString channelId, QString roomId, QString roomTitle);
    QCoro::Task<void> joinDirectCall(QString conversationId, QString title);
    // The join both of them run; a join while connecting is ignored.
    QCoro::Task<void> connectCall(std::optional<QString> channelId, bool isDirect, TokenFetch fetch,
                                  std::optional<QString> roomId, std::optional<QString> roomTitle);
    QCoro::Task<void> leave(bool notifyServer = true);

    // ---- Microphone ---------------------------------------------------------------------
    QCoro::Task<void> toggleMute();
    QCoro::Task<void> toggleDeafen();
    // A key edge of the push-to-talk hotkey.
    void pushToTalk(bool pressed);
    QCoro::Task<void> setPushToTalkMode(bool on);
    QCoro::Task<void> retryMic();
    QCoro::Task<void> restartMicrophone();
    // Applies the microphone rule.
    QCoro::Task<void> syncMicrophone();
    // Not muted, not deafened, and open microphone or push-to-talk held.
    bool microphoneWanted() const;

    // ---- Participants and leader actions ------------------------------------------------
    void rebuildParticipants();
    void setParticipantVolume(const QString& identity, double volume);
    void applyVolume(const QString& identity);
    // Silences every remote participant, or restores their volumes; does not notify.
    void setDeafened(bool value);
    void moveParticipant(const QString& targetUserId, const QString& toRoomId);
    void transferLeader(const QString& targetUserId);
    void kick(const QString& targetUserId);

    // ---- Screen share -------------------------------------------------------------------
    // None on success, else the text to show.
    QCoro::Task<std::optional<QString>> startScreenShare(int height, QString sourceId);
    QCoro::Task<void> stopScreenShare();
    void rebuildShares();
    std::optional<ScreenShare> spotlightShare() const;
    void focusShare(const QString& participantId);
    int chooseShareHeight(int requested) const { return vell::chooseShareHeight(_shareLimits, requested); }

    // ---- Devices ------------------------------------------------------------------------
    // Returns at once while another refresh runs.
    QCoro::Task<void> refreshDevices();
    // Follows device changes from now on; a second call only refreshes.
    void watchDevices();
    // The store callback is called with the choice (none: the system default), not awaited.
    QCoro::Task<void> selectInputDevice(std::optional<AudioDevice> device, DeviceStore store);
    QCoro::Task<void> selectOutputDevice(std::optional<AudioDevice> device, DeviceStore store);

    void dispose() override;

protected:
    // State a demo controller may set directly.
    VoiceStatus _status = VoiceStatus::idle;
    std::optional<QString> _roomId;
    std::optional<QString> _roomTitle;
    std::optional<QString> _channelId;
    bool _isDirect = false;

private:
    media::AudioCaptureOptions _captureOptions() const;
    media::RoomOptions _roomOptions() const;
    void _onRoomEvent(const std::shared_ptr<media::MediaRoom>& room, const media::RoomEvent& event);
    QCoro::Task<bool> _ensureMicPublished(std::shared_ptr<media::MediaRoom> room, quint64 attempt);
    // The steps of connectCall.
    struct FetchedToken {
        std::optional<CallToken> token;
        std::optional<QString> error;  // the text to show when there is no token
    };
    struct OpenedRoom {
        std::shared_ptr<media::MediaRoom> room;  // none when none was made
        bool failed = false;
    };
    quint64 _startConnecting(std::optional<QString> channelId, bool isDirect, std::optional<QString> roomId,
                             std::optional<QString> roomTitle);
    QCoro::Task<std::optional<QString>> _accessForJoin();
    QCoro::Task<FetchedToken> _fetchBesideDevices(TokenFetch fetch, QString access);
    QCoro::Task<OpenedRoom> _connectRoom(CallToken token);
    QCoro::Task<void> _enterCall(std::shared_ptr<media::MediaRoom> room, quint64 attempt);
    QCoro::Task<void> _failJoin(quint64 attempt, std::optional<QString> error);
    QCoro::Task<void> _guardedPreJoin();
    QCoro::Task<void> _pollLevel();
    void _startLevelTimer();
    bool _current(quint64 attempt, const std::shared_ptr<media::MediaRoom>& room) const;
    void _onKicked();
    void _notifySpeakers();
    QCoro::Task<void> _onMoved(RoomMoved moved);
    QCoro::Task<void> _onDeviceChange();
    QCoro::Task<std::optional<QString>> _applyChoice(QString kind, std::vector<AudioDevice> list,
                                                     std::optional<QString> preferredId,
                                                     std::optional<QString> preferredLabel, QString kindLabel);
    void _resetCall();

    ApiClient& _api;
    Session& _session;
    VellSocket& _socket;
    media::MediaEngine& _engine;
    Clock& _clock;

    std::shared_ptr<media::MediaRoom> _room;
    Subscription _roomEvents;
    // Every join, leave, kick and dispose takes a new number; a wait that comes back to a
    // different number stops.
    Attempts _attempts;
    quint64 _attempt = 0;
    LifeToken _life;

    bool _muted = false;
    bool _deafened = false;
    bool _pttMode = false;
    bool _pttHeld = false;
    std::optional<QString> _error;
    bool _micFailed = false;
    bool _speaking = false;
    bool _notifyingSpeakers = false;
    MicLevel _micLevel;
    qint64 _lastVoiceAt = std::numeric_limits<qint64>::min() / 2;

    QSet<QString> _activeSpeakers;
    ConnectionQuality _connectionQuality = ConnectionQuality::unknown;
    QHash<QString, ConnectionQuality> _qualities;
    std::vector<VellUser> _participants;
    // Each participant as last read, so a join or a leave reads only what changed.
    struct ReadParticipant {
        QString name;
        QString metadata;
        VellUser user;
    };
    QHash<QString, ReadParticipant> _read;
    QHash<QString, double> _volumes;

    std::vector<AudioDevice> _inputs;
    std::vector<AudioDevice> _outputs;
    std::optional<QString> _inputLabel;
    std::optional<QString> _outputLabel;
    std::map<QString, media::MediaDevice> _devicesByKey;
    std::optional<QString> _lastWarningKey;
    bool _refreshing = false;
    Subscription _deviceChanges;

    ScreenShareLimits _shareLimits;
    bool _sharing = false;
    int _shareHeight = 0;
    std::vector<ScreenShare> _shares;
    std::optional<QString> _focusedShareId;

    Subscription _kicked;
    Subscription _moved;
    TimerHandle _releaseTimer;
    TimerHandle _levelTimer;
    bool _polling = false;
};

}  // namespace vell
