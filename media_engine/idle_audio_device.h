#pragma once

// An audio device module that keeps its inner module only while playout or recording runs.
// libwebrtc's test device, which carries our PCM, wakes every 10 ms from its Init on, with or
// without a call; a program hidden in the tray for hours must not pay for that. The inner module
// is made (and given the audio callback) at the first start and dropped at the last stop.

#include <modules/audio_device/include/audio_device_default.h>

#include <functional>
#include <mutex>

namespace vell::media {

class IdleAudioDevice : public webrtc::webrtc_impl::AudioDeviceModuleDefault<webrtc::AudioDeviceModule> {
public:
    using Factory = std::function<rtc::scoped_refptr<webrtc::AudioDeviceModule>()>;
    explicit IdleAudioDevice(Factory make) : _make(std::move(make)) {}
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
    mutable std::mutex _mutex;
    webrtc::AudioTransport* _transport = nullptr;
    rtc::scoped_refptr<webrtc::AudioDeviceModule> _module;
};

}  // namespace vell::media
