#pragma once

// An audio device module that keeps its inner module only while playout or recording runs.
// libwebrtc's test device, which carries our PCM, wakes every 10 ms from its Init on, with or
// without a call; a program hidden in the tray for hours must not pay for that. The inner module
// is made (and given the audio callback) at the first start and dropped at the last stop.

#include <modules/audio_device/include/audio_device_default.h>
#include <modules/audio_processing/include/audio_processing.h>

#include <functional>
#include <mutex>

namespace vell::media {

class IdleAudioDevice : public webrtc::webrtc_impl::AudioDeviceModuleDefault<webrtc::AudioDeviceModule> {
public:
    using Factory = std::function<rtc::scoped_refptr<webrtc::AudioDeviceModule>()>;
    // `playoutStopped` runs (without the device's lock) each time a running playout stops.
    explicit IdleAudioDevice(Factory make, std::function<void()> playoutStopped = {})
        : _make(std::move(make)), _playoutStopped(std::move(playoutStopped)) {}
    ~IdleAudioDevice() override;

    // Whether an inner module exists, that is whether audio runs.
    bool active() const;

    int32_t RegisterAudioCallback(webrtc::AudioTransport* transport) override;
    int32_t Terminate() override;

    int32_t InitPlayout() override;
    bool PlayoutIsInitialized() const override;
    int32_t StartPlayout() override;
    int32_t StopPlayout() override;
    bool Playing() const override;

    int32_t InitRecording() override;
    bool RecordingIsInitialized() const override;
    int32_t StartRecording() override;
    int32_t StopRecording() override;
    bool Recording() const override;

    int32_t PlayoutDelay(uint16_t* delayMs) const override;

private:
    webrtc::AudioDeviceModule& _inner();  // made on first use; called with the lock held
    void _releaseIfIdle();

    Factory _make;
    std::function<void()> _playoutStopped;
    mutable std::mutex _mutex;
    webrtc::AudioTransport* _transport = nullptr;
    rtc::scoped_refptr<webrtc::AudioDeviceModule> _module;
};

// Gives the echo canceller a fresh start, as one that has never heard playout. Once it has heard
// any, libwebrtc's echo canceller keeps running its whole echo path on every 10 ms block, even
// with nothing playing (about a point of a core); a fresh one passes blocks by until playout
// comes back. Nothing changes when echo cancellation is off.
void restartEchoCanceller(webrtc::AudioProcessing& processing);

}  // namespace vell::media
