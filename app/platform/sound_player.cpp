#include "platform/sound_player.h"

#include "base/tasks.h"

#include <QSoundEffect>
#include <QUrl>

namespace vell {

namespace {

constexpr Millis loadLimit{5000};

// Assets live in the resource bundle under :/<asset>.
class EffectPlayer final : public SoundPlayer {
public:
    QCoro::Task<bool> load(QString asset) override {
        const QUrl source(QStringLiteral("qrc:/") + asset);
        if (_effect.source() != source) _effect.setSource(source);
        if (_effect.status() == QSoundEffect::Loading || _effect.status() == QSoundEffect::Null) {
            // Ends early when the effect changes state; a player that never answers counts
            // as silent.
            auto* effect = &_effect;
            const auto alive = _life.watch();
            co_await waitForSignal(effect, &QSoundEffect::statusChanged, loadLimit);
            if (!alive) co_return false;
        }
        co_return _effect.status() == QSoundEffect::Ready;
    }
    void setLooping(bool looping) override { _effect.setLoopCount(looping ? QSoundEffect::Infinite : 1); }
    void setVolume(double volume) override { _effect.setVolume(static_cast<float>(volume)); }
    void play() override { _effect.play(); }
    void stop() override { _effect.stop(); }

private:
    QSoundEffect _effect;
    // Declared after the effect: it dies first, so a load resumed by the effect's end sees it.
    LifeToken _life;
};

class EffectOutput final : public SoundOutput {
public:
    std::unique_ptr<SoundPlayer> createPlayer() override { return std::make_unique<EffectPlayer>(); }
};

}  // namespace

SoundOutput& SoundOutput::system() {
    static EffectOutput output;
    return output;
}

}  // namespace vell
