/*
 * Stands in for sound output in tests: each player writes what it is told into a State that the
 * output holds too, so a test can still read it after the player is gone. Loads answer at once
 * from failLoads, or wait on a gate until finishLoads() opens it. Players keep a plain reference
 * to their output, so it has to outlive their calls.
 */
#pragma once

#include "platform/sound_player.h"

#include "base/tasks.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace vell::test {

// Players that record what they were told. While `gateLoads` is set, a load waits until
// finishLoads() (a slow asset on a busy machine).
class FakeSoundOutput final : public SoundOutput {
public:
    struct State {
        QString asset;
        bool looping = false;
        double volume = 1.0;
        bool playing = false;
        int plays = 0;
        bool alive = true;
    };

    class Player final : public SoundPlayer {
    public:
        Player(FakeSoundOutput& output, std::shared_ptr<State> state) : _output(output), _state(std::move(state)) {}
        ~Player() override { _state->alive = false; }
        QCoro::Task<bool> load(QString asset) override {
            _state->asset = asset;
            if (_output.gateLoads) {
                Completion<bool> gate;
                // The list gets a copy of the same completion, so finishLoads() setting that copy
                // ends the await below. A gated load takes its result from finishLoads() and
                // ignores failLoads.
                _output._gates.push_back(gate);
                co_return co_await gate;
            }
            co_return !_output.failLoads;
        }
        void setLooping(bool looping) override { _state->looping = looping; }
        void setVolume(double volume) override { _state->volume = volume; }
        void play() override {
            _state->playing = true;
            ++_state->plays;
            _output.played << _state->asset;
        }
        void stop() override { _state->playing = false; }

    private:
        FakeSoundOutput& _output;
        std::shared_ptr<State> _state;
    };

    std::unique_ptr<SoundPlayer> createPlayer() override {
        players.push_back(std::make_shared<State>());
        return std::make_unique<Player>(*this, players.back());
    }

    void finishLoads(bool ok = true) {
        // Moved out first, so a load that starts while these are released joins a new list instead
        // of changing the one being walked.
        auto gates = std::move(_gates);
        _gates.clear();
        for (auto& gate : gates) gate.setValue(ok);
    }
    // Sounds playing right now, by asset.
    QStringList playing() const {
        QStringList out;
        for (const auto& player : players) {
            // A player destroyed without stop() leaves `playing` true, so `alive` is needed too.
            if (player->alive && player->playing) out << player->asset;
        }
        return out;
    }

    std::vector<std::shared_ptr<State>> players;
    QStringList played;  // every play(), in order
    bool gateLoads = false;
    bool failLoads = false;

private:
    std::vector<Completion<bool>> _gates;
};

}  // namespace vell::test
