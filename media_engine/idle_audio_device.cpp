/*
 * Stands in front of an audio device module that exists only while it is needed. An init or start
 * call makes and prepares one through _inner, and a stop call drops it through _releaseIfIdle once
 * neither playout nor recording runs. One mutex guards the module and the remembered transport.
 * Queries made without a module answer false or zero instead of creating one.
 */
#include "idle_audio_device.h"

namespace vell::media {

IdleAudioDevice::~IdleAudioDevice() {
    std::lock_guard lock(_mutex);
    if (_module) _module->Terminate();
    _module = nullptr;
}

bool IdleAudioDevice::active() const {
    std::lock_guard lock(_mutex);
    return _module != nullptr;
}

// Call with _mutex held, and use the reference only under that same lock: a later stop or
// Terminate may destroy the module.
webrtc::AudioDeviceModule& IdleAudioDevice::_inner() {
    if (!_module) {
        _module = _make();
        // What the voice engine did with the module at its own start, done again for this one.
        _module->Init();
        _module->RegisterAudioCallback(_transport);
        _module->SetPlayoutDevice(0);
        _module->InitSpeaker();
        _module->SetRecordingDevice(0);
        _module->InitMicrophone();
    }
    return *_module;
}

void IdleAudioDevice::_releaseIfIdle() {
    if (!_module || _module->Playing() || _module->Recording()) return;
    _module->Terminate();
    _module = nullptr;
}

int32_t IdleAudioDevice::RegisterAudioCallback(webrtc::AudioTransport* transport) {
    std::lock_guard lock(_mutex);
    // Remembered even without a module, so that _inner can register it with each one made later.
    _transport = transport;
    return _module ? _module->RegisterAudioCallback(transport) : 0;
}

int32_t IdleAudioDevice::Terminate() {
    std::lock_guard lock(_mutex);
    if (_module) _module->Terminate();
    _module = nullptr;
    return 0;
}

int32_t IdleAudioDevice::InitPlayout() {
    std::lock_guard lock(_mutex);
    return _inner().InitPlayout();
}

bool IdleAudioDevice::PlayoutIsInitialized() const {
    std::lock_guard lock(_mutex);
    return _module && _module->PlayoutIsInitialized();
}

int32_t IdleAudioDevice::StartPlayout() {
    std::lock_guard lock(_mutex);
    return _inner().StartPlayout();
}

int32_t IdleAudioDevice::StopPlayout() {
    int32_t result = 0;
    bool stopped = false;
    {
        std::lock_guard lock(_mutex);
        if (!_module) return 0;
        // Read before the stop, which clears it, so that stopping an idle playout does not fire
        // the callback.
        stopped = _module->Playing();
        result = _module->StopPlayout();
        _releaseIfIdle();
    }
    // Called after the lock is released, so a callback that queries this device does not deadlock
    // on _mutex.
    if (stopped && _playoutStopped) _playoutStopped();
    return result;
}

bool IdleAudioDevice::Playing() const {
    std::lock_guard lock(_mutex);
    return _module && _module->Playing();
}

int32_t IdleAudioDevice::InitRecording() {
    std::lock_guard lock(_mutex);
    return _inner().InitRecording();
}

bool IdleAudioDevice::RecordingIsInitialized() const {
    std::lock_guard lock(_mutex);
    return _module && _module->RecordingIsInitialized();
}

int32_t IdleAudioDevice::StartRecording() {
    std::lock_guard lock(_mutex);
    return _inner().StartRecording();
}

int32_t IdleAudioDevice::StopRecording() {
    std::lock_guard lock(_mutex);
    if (!_module) return 0;
    const int32_t result = _module->StopRecording();
    _releaseIfIdle();
    return result;
}

bool IdleAudioDevice::Recording() const {
    std::lock_guard lock(_mutex);
    return _module && _module->Recording();
}

int32_t IdleAudioDevice::PlayoutDelay(uint16_t* delayMs) const {
    std::lock_guard lock(_mutex);
    if (_module) return _module->PlayoutDelay(delayMs);
    *delayMs = 0;
    return 0;
}

// Both steps start from the current config, so every other setting comes out as it was. With the
// canceller disabled there is nothing to restart.
void restartEchoCanceller(webrtc::AudioProcessing& processing) {
    const webrtc::AudioProcessing::Config config = processing.GetConfig();
    if (!config.echo_canceller.enabled) return;
    // Turning it off drops the canceller; turning it on makes a new one.
    webrtc::AudioProcessing::Config off = config;
    off.echo_canceller.enabled = false;
    processing.ApplyConfig(off);
    processing.ApplyConfig(config);
}

}  // namespace vell::media
