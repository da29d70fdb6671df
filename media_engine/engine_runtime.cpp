/*
 * Builds libwebrtc's peer connection factory around PCM audio supplied by the caller. Captured
 * samples go from a PcmSource through CapturerAdapter into the audio device module, and received
 * audio leaves through RendererAdapter to a PcmSink. The Runtime constructor starts the threads
 * first, then makes the audio processing and the device module, and last hands everything to the
 * factory. The destructor goes the other way: factory, device module, threads.
 */
#include "engine_runtime.h"

#include "caller_task_queue.h"
#include "idle_audio_device.h"

#include <api/audio_codecs/audio_decoder_factory_template.h>
#include <api/audio_codecs/audio_encoder_factory_template.h>
#include <api/audio_codecs/opus/audio_decoder_opus.h>
#include <api/audio_codecs/opus/audio_encoder_opus.h>
#include <api/call/call_factory_interface.h>
#include <api/rtc_event_log/rtc_event_log_factory.h>
#include <api/task_queue/default_task_queue_factory.h>
#include <api/transport/field_trial_based_config.h>
#include <api/video_codecs/builtin_video_decoder_factory.h>
#include <api/video_codecs/builtin_video_encoder_factory.h>
#include <media/engine/webrtc_media_engine.h>
#include <modules/audio_device/include/test_audio_device.h>
#include <modules/audio_processing/include/audio_processing.h>
#include <rtc_base/logging.h>
#include <system_wrappers/include/field_trial.h>

namespace vell::media::engine {

namespace {

// ---- audio device over PCM -----------------------------------------------------------------

class CapturerAdapter : public webrtc::TestAudioDeviceModule::Capturer {
public:
    explicit CapturerAdapter(std::shared_ptr<PcmSource> source) : _source(std::move(source)) {}
    int SamplingFrequency() const override { return kPcmRate; }
    int NumChannels() const override { return 1; }
    // The callback's return value becomes the buffer's size. It claims the full block without
    // knowing what the source did, so a source must fill every sample it is asked for. Returning
    // true tells the device module that more audio will follow; false would end the capture.
    bool Capture(rtc::BufferT<int16_t>* buffer) override {
        buffer->SetData(kPcmBlock, [&](rtc::ArrayView<int16_t> data) {
            _source->read(data.data(), data.size());
            return data.size();
        });
        return true;
    }

private:
    std::shared_ptr<PcmSource> _source;
};

class RendererAdapter : public webrtc::TestAudioDeviceModule::Renderer {
public:
    explicit RendererAdapter(std::shared_ptr<PcmSink> sink) : _sink(std::move(sink)) {}
    int SamplingFrequency() const override { return kPcmRate; }
    int NumChannels() const override { return 1; }
    // True keeps rendering going, whatever the sink did with the samples.
    bool Render(rtc::ArrayView<const int16_t> data) override {
        _sink->write(data.data(), data.size());
        return true;
    }

private:
    std::shared_ptr<PcmSink> _sink;
};

// Opus for a voice call. libwebrtc's desktop default, complexity 9 (10 below 12.5 kbit/s), spends
// about half of a call's encoding CPU on search that speech at our rates hardly hears; 5 is what
// libwebrtc itself uses on phones.
struct VoiceOpus : webrtc::AudioEncoderOpus {
    static constexpr int kComplexity = 5;
    static std::unique_ptr<webrtc::AudioEncoder> MakeAudioEncoder(const webrtc::AudioEncoderOpusConfig& config, int payloadType,
                                                                  absl::optional<webrtc::AudioCodecPairId> pair = absl::nullopt,
                                                                  const webrtc::FieldTrialsView* trials = nullptr) {
        webrtc::AudioEncoderOpusConfig voice = config;
        voice.complexity = kComplexity;
        // libwebrtc uses this second setting at low bitrates, so overriding only the first would
        // bring the costlier search back there.
        voice.low_rate_complexity = kComplexity;
        return webrtc::AudioEncoderOpus::MakeAudioEncoder(voice, payloadType, pair, trials);
    }
};

// The pacer and the send-side controller run on the worker thread instead of two task queues of
// their own per peer connection: every packet and every controller tick would otherwise wake
// another thread. Read by libwebrtc for the life of the process, so set once and never freed.
void useFieldTrials() {
    // A static initializer runs once per process, however many Runtimes are built, and concurrent
    // first callers wait for it.
    static const bool set = [] {
        webrtc::field_trial::InitFieldTrialsFromString("WebRTC-SendPacketsOnWorkerThread/Enabled/");
        return true;
    }();
    (void)set;
}

// Writes zeros rather than leaving the buffer alone, since CapturerAdapter passes on the whole
// block regardless.
class SilentSource : public PcmSource {
public:
    void read(int16_t* samples, std::size_t count) override { std::fill(samples, samples + count, int16_t(0)); }
};
class DiscardSink : public PcmSink {
public:
    void write(const int16_t*, std::size_t) override {}
};

}  // namespace

Runtime::Runtime(const WebRtcEngineConfig& config) : taskQueues(webrtc::CreateDefaultTaskQueueFactory()), limits(config.reconnect) {
    rtc::LogMessage::LogToDebug(rtc::LS_ERROR);
    // Has to come before the factory is built, because the trials it is given read this
    // process-wide string.
    useFieldTrials();
    network->SetName("vell-media-net", nullptr);
    signaling->SetName("vell-media-signal", nullptr);
    network->Start();
    signaling->Start();
    // The adapters call their source and sink without a null check, so an absent one is replaced
    // here.
    std::shared_ptr<PcmSource> capture = config.capture ? config.capture : std::make_shared<SilentSource>();
    std::shared_ptr<PcmSink> playout = config.playout ? config.playout : std::make_shared<DiscardSink>();
    // A raw pointer, because the lambda below may make a module long after this constructor
    // returns. taskQueues is the first member and so is destroyed last, after the destructor has
    // let go of adm.
    webrtc::TaskQueueFactory* queues = taskQueues.get();
    // The media engine and the echo canceller restart below share this one object, so the restart
    // acts on the canceller the calls use.
    rtc::scoped_refptr<webrtc::AudioProcessing> processing =
        webrtc::AudioProcessingBuilder().SetCapturePostProcessing(std::make_unique<CaptureLevelMeter>(micLevel)).Create();
    // Made on the worker thread, where the destructor also drops it. The idle device gets a way to
    // make the real module, not the module itself.
    adm = worker->BlockingCall([&] {
        return rtc::scoped_refptr<webrtc::AudioDeviceModule>(rtc::make_ref_counted<IdleAudioDevice>(
            [queues, capture, playout] {
                return rtc::scoped_refptr<webrtc::AudioDeviceModule>(webrtc::TestAudioDeviceModule::Create(
                    queues, std::make_unique<CapturerAdapter>(capture), std::make_unique<RendererAdapter>(playout)));
            },
            [processing] { restartEchoCanceller(*processing); }));
    });
    // libwebrtc's CreatePeerConnectionFactory, but with the encoder's queue on the caller's thread.
    webrtc::PeerConnectionFactoryDependencies deps;
    deps.network_thread = network.get();
    deps.worker_thread = worker;
    deps.signaling_thread = signaling.get();
    deps.socket_factory = network->socketserver();
    deps.task_queue_factory = std::make_unique<EngineTaskQueues>();
    deps.call_factory = webrtc::CreateCallFactory();
    deps.event_log_factory = std::make_unique<webrtc::RtcEventLogFactory>(deps.task_queue_factory.get());
    deps.trials = std::make_unique<webrtc::FieldTrialBasedConfig>();
    cricket::MediaEngineDependencies media;
    // This pointer and the trials one below refer to heap objects that deps owns, so their
    // addresses stay valid when deps is moved into the factory.
    media.task_queue_factory = deps.task_queue_factory.get();
    media.adm = adm;
    media.audio_encoder_factory = webrtc::CreateAudioEncoderFactory<VoiceOpus>();
    media.audio_decoder_factory = webrtc::CreateAudioDecoderFactory<webrtc::AudioDecoderOpus>();
    media.audio_processing = processing;
    media.video_encoder_factory = webrtc::CreateBuiltinVideoEncoderFactory();
    media.video_decoder_factory = webrtc::CreateBuiltinVideoDecoderFactory();
    media.trials = deps.trials.get();
    deps.media_engine = cricket::CreateMediaEngine(std::move(media));
    factory = webrtc::CreateModularPeerConnectionFactory(std::move(deps));
}
Runtime::~Runtime() {
    // The factory goes while both threads still run, as its teardown needs them. The worker is the
    // network thread, so adm must be dropped before network stops or the blocking call would have
    // nowhere to run.
    factory = nullptr;
    worker->BlockingCall([&] { adm = nullptr; });
    signaling->Stop();
    network->Stop();
}
void Runtime::gatherFor(bool loopback) {
    // loopbackOnly starts false, so a first call with false leaves the factory's options
    // untouched. Options apply to peer connections created afterwards, so call this before
    // creating one.
    if (loopback == loopbackOnly) return;
    loopbackOnly = loopback;
    webrtc::PeerConnectionFactoryInterface::Options options;
    // A set bit means an adapter type is ignored. Loopback is 0x10, so the first mask is 0xffef:
    // everything but loopback is skipped. The default mask does the reverse and skips loopback.
    options.network_ignore_mask = loopback ? (0xffff & ~rtc::ADAPTER_TYPE_LOOPBACK) : rtc::kDefaultNetworkIgnoreMask;
    factory->SetOptions(options);
}

}  // namespace vell::media::engine
