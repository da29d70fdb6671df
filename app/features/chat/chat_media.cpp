/*
 * Computes the clock text and wave bars that chat rows draw, and holds the pictures, avatars and
 * voice players behind them. A first request for a picture stores a loading entry, starts a
 * coroutine and returns at once; the coroutine later fills that entry and a signal tells the rows.
 * A voice bubble creates its player on the first press and takes its state from the player's
 * signals. Bubbles share one pointer to the latest one pressed, through which starting a message
 * pauses the one before.
 */
#include "features/chat/chat_media.h"

#include "core/text.h"
#include "ui/network_image.h"

#include "base/tasks.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <random>

namespace vell {

// Negative input reads as zero. Minutes are not split into hours: 75 gives 1 and 15, and 3600
// gives 60 and 00.
QString secondsClock(int seconds) {
    seconds = std::max(seconds, 0);
    const int rest = seconds % 60;
    return toPersianDigits(QString::number(seconds / 60) + QLatin1Char(':') +
                           (rest < 10 ? QStringLiteral("0") : QString()) + QString::number(rest));
}

// A rolling hash over the UTF-16 units, kept below 2^31 at each step so the 64-bit product cannot
// overflow. "ab" gives 97, then 31 * 97 + 98 = 3105. Changing the formula would redraw the wave of
// existing messages.
quint32 waveSeed(const QString& seed) {
    quint64 value = 0;
    for (const QChar c : seed) value = (31 * value + c.unicode()) % (quint64(1) << 31);
    return quint32(value);
}

std::vector<WaveBar> waveBars(const QString& seed, double width, double height, double progress) {
    // A width of 100 gives 18 bars. Below 44 px the minimum of 8 takes over and the last bars may
    // pass the given width.
    const int n = std::max(8, int(std::floor(width / 5.5)));
    // minstd_rand is fully specified, so a message draws the same wave everywhere.
    std::minstd_rand random(waveSeed(seed));
    std::vector<WaveBar> bars;
    bars.reserve(std::size_t(n));
    for (int j = 0; j < n; ++j) {
        // Maps the generator's range onto 0 up to, but not including, 1. It is done by hand
        // because the standard distributions may give different values on different libraries.
        const double r = double(random() - std::minstd_rand::min()) /
                         double(std::minstd_rand::max() - std::minstd_rand::min() + 1);
        // Heights run from 28% to the full height, but not below 4 px. A bar is played once
        // progress reaches its start: with 10 bars and progress 0.5, bars 0 to 5 are.
        bars.push_back({5.5 * j + 1.5, std::max(4.0, (0.28 + 0.72 * r) * height), progress >= double(j) / n});
    }
    return bars;
}

// Slots run from the right edge leftward: a width of 60 gives 10, centred at 58.5, 52.5 and on to
// 4.5. Levels older than the last slot are not drawn.
std::vector<LiveBar> liveBars(const std::vector<double>& levels, double width, double height) {
    const int n = std::max(0, int(std::floor(width / 6)));
    std::vector<LiveBar> bars;
    bars.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const double x = width - 1.5 - 6.0 * i;
        if (i < int(levels.size())) {
            // Reads the levels from the back, so slot 0 is the newest. The clamp keeps the opacity
            // between 0.35 and 1: a level of 0.5 gives 0.675.
            const double level = std::clamp(levels[levels.size() - 1 - std::size_t(i)], 0.0, 1.0);
            bars.push_back({x, std::max(3.0, level * height), 0.35 + 0.65 * level});
        } else {
            bars.push_back({x, 3.0, 0.18});
        }
    }
    return bars;
}

namespace {
// A QPointer, so a bubble destroyed elsewhere reads as null instead of dangling.
QPointer<VoiceBubble> currentBubble;
}  // namespace

VoiceBubble::VoiceBubble(QString url, QString messageId, std::optional<int> durationSec, AudioPlayerFactory makePlayer,
                         QObject* parent)
    : QObject(parent),
      _url(std::move(url)),
      _messageId(std::move(messageId)),
      _durationSec(durationSec),
      _makePlayer(std::move(makePlayer)) {}

// The player is disconnected before its release, so nothing it emits while shutting down reaches a
// bubble that is being destroyed.
VoiceBubble::~VoiceBubble() {
    if (currentBubble == this) currentBubble = nullptr;
    if (_player) {
        _player->disconnect(this);
        _player->release();
    }
}

VoiceBubble* VoiceBubble::current() { return currentBubble; }

// A missing or negative message length counts as 0, which progress and seekTo take as unknown.
qint64 VoiceBubble::totalMs() const {
    if (_durationMs) return *_durationMs;
    return qint64(std::max(0, _durationSec.value_or(0))) * 1000;
}

// An unknown length gives 0 rather than a division by zero, and the clamp covers a position
// reported past the end.
double VoiceBubble::progress() const {
    const qint64 total = totalMs();
    if (total <= 0) return 0;
    return std::clamp(double(_positionMs) / double(total), 0.0, 1.0);
}

QString VoiceBubble::timeText() const {
    const qint64 ms = playing() || _positionMs > 0 ? _positionMs : totalMs();
    // Whole seconds, rounded down: 1999 ms still reads as one second.
    return secondsClock(int(ms / 1000));
}

// Makes the player once, on first use, so messages that are merely shown hold none. An empty
// factory or a null result leaves the player unset, which toggle turns into a failure.
void VoiceBubble::_ensurePlayer() {
    if (_player) return;
    _player = _makePlayer ? _makePlayer() : nullptr;
    if (!_player) return;
    connect(_player.get(), &AudioPlayer::stateChanged, this, [this](PlayerState state) {
        _state = state;
        Q_EMIT changed();
    });
    connect(_player.get(), &AudioPlayer::positionChanged, this, [this](qint64 ms) {
        // The system reports the end position after the end too; a stopped message shows its start.
        if (_state == PlayerState::stopped || _state == PlayerState::completed) return;
        _positionMs = ms;
        Q_EMIT changed();
    });
    connect(_player.get(), &AudioPlayer::durationChanged, this, [this](qint64 ms) {
        _durationMs = ms;
        Q_EMIT changed();
    });
    connect(_player.get(), &AudioPlayer::completed, this, [this] {
        // The next press plays from the start, and the time shows the length again.
        _state = PlayerState::stopped;
        _positionMs = 0;
        Q_EMIT changed();
    });
    connect(_player.get(), &AudioPlayer::failed, this, [this] { _fail(); });
}

// A failure lasts for the bubble's lifetime, as nothing clears the flag; repeated errors emit a
// single change.
void VoiceBubble::_fail() {
    if (_failed) return;
    _failed = true;
    Q_EMIT changed();
}

// Only asks the player to act; the state changes when the player reports it. That is also why
// playing implies a player here: only its signals can set that state.
void VoiceBubble::toggle() {
    if (_failed) return;
    if (playing()) {
        _player->pause();
        return;
    }
    VoiceBubble* previous = currentBubble;
    // Paused through its own player rather than stopped, so the earlier message can resume where
    // it was.
    if (previous && previous != this && previous->_player && previous->playing()) previous->_player->pause();
    currentBubble = this;
    _ensurePlayer();
    if (!_player) {
        _fail();
        return;
    }
    if (_state == PlayerState::paused) {
        _player->resume();
    } else {
        _player->play(QUrl(_url));
    }
}

void VoiceBubble::seekTo(double fraction) {
    const qint64 total = totalMs();
    if (total <= 0 || _failed) return;
    // Worked out before the toggle, which may bring a new length: a quarter of 8000 ms is 2000.
    const qint64 target = std::llround(double(total) * std::clamp(fraction, 0.0, 1.0));
    // A stopped message has to start before it can seek, and starting may fail, hence the second
    // check. A paused message moves its position and stays paused.
    if (!_player || _state == PlayerState::stopped || _state == PlayerState::completed) toggle();
    if (!_player || _failed) return;
    _player->seek(target);
}

ChatMedia::ChatMedia(QObject* parent) : QObject(parent) {
    _loadImage = [](QUrl url, QSize fit) { return NetworkImages::shared().load(std::move(url), fit); };
}

// Loads still running hold their own reference to this flag, so they can read it after the object
// is gone.
ChatMedia::~ChatMedia() { *_alive = false; }

// The entry goes in before the load starts, so asking again meanwhile finds it and starts no
// second load. A failed entry stays too, and is not tried again until clear.
const ChatMedia::Image& ChatMedia::image(const QString& url) {
    auto found = _images.find(url);
    if (found != _images.end()) return *found;
    auto& entry = _images[url];
    spawn(_load(url), "chat image");
    return entry;
}

QCoro::Task<void> ChatMedia::_load(QString url) {
    const std::shared_ptr<bool> alive = _alive;
    const QUrl address(url);
    std::optional<QImage> picture;
    // An address that is not allowed skips the network and ends as failed, as does a loader that
    // throws.
    if (NetworkImages::isAllowed(address)) {
        try {
            QCoro::Task<std::optional<QImage>> load = _loadImage(address, QSize(decodeWidth, NetworkImages::maxSide));
            picture = co_await std::move(load);
        } catch (...) {
            picture.reset();
        }
    }
    // The flag comes before any member access. The entry is then looked up afresh, because clear
    // may have removed it during the wait.
    if (!*alive) co_return;
    auto found = _images.find(url);
    if (found == _images.end()) co_return;
    if (picture && !picture->isNull()) {
        found->state = ImageState::loaded;
        found->image = *picture;
    } else {
        found->state = ImageState::failed;
    }
    Q_EMIT imageChanged(url);
}

// Cached by address alone, so the size given on the first request holds for later ones until
// clear.
const ChatMedia::Image& ChatMedia::avatar(const QString& url, int pixels) {
    auto found = _avatars.find(url);
    if (found != _avatars.end()) return *found;
    auto& entry = _avatars[url];
    spawn(_loadAvatar(url, pixels), "chat avatar");
    return entry;
}

QCoro::Task<void> ChatMedia::_loadAvatar(QString url, int pixels) {
    const std::shared_ptr<bool> alive = _alive;
    const QUrl address(url);
    std::optional<QImage> picture;
    if (NetworkImages::isAllowed(address)) {
        QCoro::Task<std::optional<QImage>> load =
            NetworkImages::shared().load(address, QSize(pixels, pixels), NetworkImages::Fit::cover);
        picture = co_await std::move(load);
    }
    if (!*alive) co_return;
    auto found = _avatars.find(url);
    if (found == _avatars.end()) co_return;
    found->state = picture && !picture->isNull() ? ImageState::loaded : ImageState::failed;
    if (found->state == ImageState::loaded) found->image = *picture;
    // Only a picture changes what the rows show; a failure keeps the letter.
    if (found->state == ImageState::loaded) Q_EMIT avatarChanged(url);
}

// Reuses the bubble while the address is unchanged. A new address for the same message replaces
// it, which destroys the old bubble and its player.
VoiceBubble* ChatMedia::voice(const ChatMessage& message, const QString& url) {
    auto found = _voices.find(message.id);
    if (found != _voices.end() && found->second->url() == url) return found->second.get();
    auto bubble = std::make_unique<VoiceBubble>(url, message.id, message.mediaDurationSec, _makePlayer);
    const QString id = message.id;
    // The id is captured by value, since the message reference may not outlive this call.
    connect(bubble.get(), &VoiceBubble::changed, this, [this, id] { Q_EMIT voiceChanged(id); });
    VoiceBubble* made = bubble.get();
    _voices[message.id] = std::move(bubble);
    return made;
}

VoiceBubble* ChatMedia::findVoice(const QString& messageId) const {
    auto found = _voices.find(messageId);
    return found == _voices.end() ? nullptr : found->second.get();
}

// A held message that is no longer a voice message loses its bubble as well.
void ChatMedia::keepOnly(const std::vector<ChatMessage>& messages) {
    if (_voices.empty()) return;
    QSet<QString> held;
    for (const ChatMessage& m : messages) {
        if (m.isVoice()) held.insert(m.id);
    }
    for (auto it = _voices.begin(); it != _voices.end();) {
        // Erasing returns the next iterator, so the walk stays valid as entries go.
        it = held.contains(it->first) ? std::next(it) : _voices.erase(it);
    }
}

// Returns copies, so a caller can drop voices while going through the list.
std::vector<QString> ChatMedia::voiceIds() const {
    std::vector<QString> ids;
    ids.reserve(_voices.size());
    for (const auto& [id, voice] : _voices) ids.push_back(id);
    return ids;
}

void ChatMedia::dropVoice(const QString& messageId) { _voices.erase(messageId); }

// Destroying the bubbles releases their players. A load under way then finds its entry gone and
// ends without a signal, unless the address was asked for again.
void ChatMedia::clear() {
    _voices.clear();
    _images.clear();
    _avatars.clear();
}

}  // namespace vell
