#pragma once

#include "core/vell_models.h"
#include "platform/audio_player.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vell {

// Minutes, a colon and two-digit seconds in Persian digits: 5 reads ۰:۰۵, 75 ۱:۱۵.
QString secondsClock(int seconds);

// The waveform drawn for a voice message, made from its id alone, so a message always shows
// the same wave. One bar every 5.5 px (at least 8), each 3 px wide with round caps.
struct WaveBar {
    double x = 0;       // the bar's centre, from the left edge
    double height = 0;
    bool played = false;
};
quint32 waveSeed(const QString& seed);
std::vector<WaveBar> waveBars(const QString& seed, double width, double height, double progress);

// The live input levels of a recording, newest at the right edge, one slot every 6 px; slots
// without a level show a faint 3-px dot.
struct LiveBar {
    double x = 0;
    double height = 0;
    double alpha = 0;
};
std::vector<LiveBar> liveBars(const std::vector<double>& levels, double width, double height);

// One voice message's player state. Only one voice message plays at a time in the program:
// starting one pauses the one that played before, through that one's own player, so it keeps
// its place and resumes there.
class VoiceBubble : public QObject {
    Q_OBJECT
public:
    VoiceBubble(QString url, QString messageId, std::optional<int> durationSec, AudioPlayerFactory makePlayer,
                QObject* parent = nullptr);
    ~VoiceBubble() override;

    // Play, resume or pause.
    void toggle();
    // Jumps to `fraction` of the message; a stopped message starts playing first.
    void seekTo(double fraction);

    const QString& url() const { return _url; }
    const QString& messageId() const { return _messageId; }
    PlayerState playerState() const { return _state; }
    bool playing() const { return _state == PlayerState::playing; }
    bool failed() const { return _failed; }
    bool hasPlayer() const { return bool(_player); }
    qint64 positionMs() const { return _positionMs; }
    // The player's length once reported, else the message's own.
    qint64 totalMs() const;
    double progress() const;
    // The position while playing or once moved, else the length.
    QString timeText() const;

    // The bubble that started playing last, if it still exists.
    static VoiceBubble* current();

Q_SIGNALS:
    void changed();

private:
    void _ensurePlayer();
    void _fail();

    QString _url;
    QString _messageId;
    std::optional<int> _durationSec;
    AudioPlayerFactory _makePlayer;
    std::unique_ptr<AudioPlayer> _player;
    PlayerState _state = PlayerState::stopped;
    qint64 _positionMs = 0;
    std::optional<qint64> _durationMs;
    bool _failed = false;
};

// The pictures and voice players of one chat's rows: images load once per address through the
// kit's network loader (http and https only, a capped body, decoded off the UI thread at 680 px
// wide); a voice bubble is made for a message when it is first shown and goes when the message
// leaves the chat.
class ChatMedia : public QObject {
    Q_OBJECT
public:
    static constexpr int decodeWidth = 680;

    enum class ImageState { loading, loaded, failed };
    struct Image {
        ImageState state = ImageState::loading;
        QImage image;
    };
    using ImageLoader = std::function<QCoro::Task<std::optional<QImage>>(QUrl url, QSize fit)>;

    explicit ChatMedia(QObject* parent = nullptr);
    ~ChatMedia() override;

    void setPlayerFactory(AudioPlayerFactory factory) { _makePlayer = std::move(factory); }
    void setImageLoader(ImageLoader loader) { _loadImage = std::move(loader); }

    // The picture at `url` (resolved); the first ask starts its load.
    const Image& image(const QString& url);
    // A sender's avatar at `url` (resolved), decoded to cover a square of `pixels`.
    const Image& avatar(const QString& url, int pixels);
    // The bubble of a voice message, made on the first ask.
    VoiceBubble* voice(const ChatMessage& message, const QString& url);
    VoiceBubble* findVoice(const QString& messageId) const;
    // Ends the players of messages no longer held.
    void keepOnly(const std::vector<ChatMessage>& messages);
    // The messages that have a bubble now, and letting one go with its player (its row is
    // discarded: the message starts again from stopped when it is shown next).
    std::vector<QString> voiceIds() const;
    void dropVoice(const QString& messageId);
    void clear();

Q_SIGNALS:
    void imageChanged(const QString& url);
    void avatarChanged(const QString& url);
    void voiceChanged(const QString& messageId);

private:
    QCoro::Task<void> _load(QString url);
    QCoro::Task<void> _loadAvatar(QString url, int pixels);

    AudioPlayerFactory _makePlayer = makeSystemAudioPlayer;
    ImageLoader _loadImage;
    QHash<QString, Image> _images;
    QHash<QString, Image> _avatars;
    std::map<QString, std::unique_ptr<VoiceBubble>> _voices;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace vell
