/*
 * Plays audio through QMediaPlayer and translates its signals into those of AudioPlayer. Qt
 * reports the end of a file as a stop and a media status that can come in either order, so both
 * handlers lead to _end(), which reports completion once per play(). After release() the playback
 * calls do nothing.
 */
#include "platform/audio_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>

namespace vell {

namespace {

class MediaAudioPlayer final : public AudioPlayer {
public:
    MediaAudioPlayer() {
        _player.setAudioOutput(&_output);
        connect(&_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
            switch (state) {
            case QMediaPlayer::PlayingState: Q_EMIT stateChanged(PlayerState::playing); break;
            case QMediaPlayer::PausedState: Q_EMIT stateChanged(PlayerState::paused); break;
            case QMediaPlayer::StoppedState:
                // A stop at the end of the media is a completion; a stop anywhere else is reported
                // as stopped.
                if (_player.mediaStatus() == QMediaPlayer::EndOfMedia) _end();
                else Q_EMIT stateChanged(PlayerState::stopped);
                break;
            }
        });
        connect(&_player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) { Q_EMIT positionChanged(ms); });
        connect(&_player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
            // Zero means the length is not known, so it is held back.
            if (ms > 0) Q_EMIT durationChanged(ms);
        });
        connect(&_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString&) {
            if (error != QMediaPlayer::NoError) Q_EMIT failed();
        });
        connect(&_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::InvalidMedia) Q_EMIT failed();
            // The end may come after the stop (GStreamer reports it so): it is the end all the same.
            if (status == QMediaPlayer::EndOfMedia && _player.playbackState() == QMediaPlayer::StoppedState) _end();
        });
    }

    void play(const QUrl& url) override {
        if (_released) return;
        // Cleared before playback starts, so that the end of this play is reported again.
        _ended = false;
        if (_player.source() != url) {
            _player.setSource(url);
        } else {
            // The same address is already loaded, so it is only rewound.
            _player.setPosition(0);
        }
        _player.play();
    }
    void pause() override {
        if (!_released) _player.pause();
    }
    void resume() override {
        if (!_released) _player.play();
    }
    void seek(qint64 positionMs) override {
        if (!_released) _player.setPosition(positionMs);
    }
    void release() override {
        if (_released) return;
        _released = true;
        // Disconnected first, so that stopping and clearing the source send no more signals to the
        // listeners.
        _player.disconnect(this);
        _player.stop();
        _player.setSource(QUrl());
    }

private:
    void _end() {
        if (_ended) return;
        _ended = true;
        // The state changes before completed() is emitted, so a listener of completed() has
        // already been told the new state.
        Q_EMIT stateChanged(PlayerState::completed);
        Q_EMIT completed();
    }

    // Declared before the player that uses it, so it is destroyed after the player.
    QAudioOutput _output;
    QMediaPlayer _player;
    bool _released = false;
    bool _ended = false;  // completion reported for this play
};

}  // namespace

std::unique_ptr<AudioPlayer> makeSystemAudioPlayer() { return std::make_unique<MediaAudioPlayer>(); }

}  // namespace vell
