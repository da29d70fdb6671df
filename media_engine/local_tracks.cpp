/*
 * Publishes and withdraws the local microphone and screen share. The participant object reads the
 * room's `_mic` and `_screen` records and forwards its calls to the room. The room announces a
 * track to the service, waits for its track info, adds a send-only transceiver to the publisher
 * connection, fills the record and then negotiates. Withdrawal empties the record first, so a set
 * `track` in it is what marks a publication as present. Code that touches the room after a wait
 * takes a watch on the room's life beforehand and checks it afterwards, because the room can close
 * during the wait.
 */
#include "webrtc_room.h"

#include <QUuid>

namespace vell::media::engine {

using namespace std::chrono_literals;

QString LocalParticipantImpl::identity() const { return str(info.identity()); }
QString LocalParticipantImpl::name() const { return str(info.name()); }
QString LocalParticipantImpl::metadata() const { return str(info.metadata()); }
// Builds a fresh list from the room's two records on each call, microphone before screen. A record
// without a track is left out, so the list holds between zero and two entries.
std::vector<TrackPublication> LocalParticipantImpl::trackPublications() const {
    std::vector<TrackPublication> out;
    const Microphone& mic = _room.microphone();
    if (mic.track) {
        TrackPublication publication;
        publication.sid = str(mic.sid);
        publication.kind = TrackKind::audio;
        publication.source = TrackSource::microphone;
        publication.name = QStringLiteral("microphone");
        publication.hasTrack = true;
        publication.muted = mic.muted;
        out.push_back(publication);
    }
    if (const Screen& screen = _room.screen(); screen.track) {
        out.push_back({.sid = str(screen.sid), .kind = TrackKind::video, .source = TrackSource::screenShare,
                       .name = QStringLiteral("screen"), .hasTrack = true, .videoTrack = screen.track});
    }
    return out;
}
// A missing track counts as disabled, whatever the muted flag says.
bool LocalParticipantImpl::isMicrophoneEnabled() const { return _room.microphone().track && !_room.microphone().muted; }
QCoro::Task<void> LocalParticipantImpl::setMicrophoneEnabled(bool enabled, AudioCaptureOptions options) {
    co_await _room.enableMicrophone(enabled, options);
}
QCoro::Task<void> LocalParticipantImpl::unpublishTrack(QString sid) { co_await _room.unpublish(sid); }
QCoro::Task<std::optional<double>> LocalParticipantImpl::microphoneLevel() { co_return co_await _room.micLevel(); }
QCoro::Task<void> LocalParticipantImpl::publishVideoTrack(std::shared_ptr<LocalVideoTrack> track, VideoPublishOptions options) {
    co_await _room.publishScreen(std::move(track), std::move(options));
}
QCoro::Task<void> LocalParticipantImpl::stopScreenShare() { co_await _room.stopScreen(); }

// The first enabling call publishes the microphone. While that track is there, later calls only
// mute or unmute it, and their `options` are not applied.
QCoro::Task<void> WebRtcRoom::enableMicrophone(bool enabled, AudioCaptureOptions options) {
    if (!_joined) throw MediaError(QStringLiteral("not connected"));
    if (_mic.track) {
        // The track is switched before the comparison below, so the local state is set even when
        // the service needs no message.
        _mic.track->set_enabled(enabled);
        // The service hears only about changes: enabling with `muted` already false compares false
        // with false and returns without a request.
        if (_mic.muted == !enabled) co_return;
        _mic.muted = !enabled;
        livekit::SignalRequest request;
        request.mutable_mute()->set_sid(_mic.sid);
        request.mutable_mute()->set_muted(_mic.muted);
        _signal.send(request);
        co_return;
    }
    if (!enabled) co_return;
    co_await _publishMicrophone(options);
}

// The sid decides which record is meant. One that matches neither the screen nor the microphone is
// ignored without an error.
QCoro::Task<void> WebRtcRoom::unpublish(QString sid) {
    if (_screen.track && str(_screen.sid) == sid) {
        co_await stopScreen();
        co_return;
    }
    if (!_mic.track || str(_mic.sid) != sid) co_return;
    // Emptying `_mic` before the wait below means that a call arriving meanwhile no longer finds
    // this track. The local copy keeps the sender and the sid for the removal.
    Microphone mic = std::exchange(_mic, {});
    if (_publisher.pc && mic.sender) _publisher.pc->RemoveTrackOrError(mic.sender);
    deliver(LocalTrackUnpublished{sid});
    auto alive = _life.watch();
    try {
        // The track is already gone from the record and the event is out, so a failed negotiation
        // is not passed on to the caller.
        co_await _negotiatePublisher(false);
    } catch (const std::exception&) {
    }
    if (!alive) co_return;
}

// Takes only a running `ScreenShareTrack`. The cast gives null for a null pointer or another kind
// of track, and both are refused with the same error as a stopped one.
QCoro::Task<void> WebRtcRoom::publishScreen(std::shared_ptr<LocalVideoTrack> track, VideoPublishOptions options) {
    auto screen = std::dynamic_pointer_cast<ScreenShareTrack>(track);
    if (!screen || screen->stopped()) throw MediaError(QStringLiteral("not a live screen track of this engine"));
    if (!_joined || !_publisher.pc) throw MediaError(QStringLiteral("not connected"));
    auto alive = _life.watch();
    if (_screen.track) {
        co_await stopScreen();  // one share at a time
        // Stopping the old share waits for a negotiation, during which the room may close or lose
        // its publisher connection, so the conditions checked above are checked again.
        if (!alive || !_joined || !_publisher.pc) throw MediaError(QStringLiteral("room closed"));
    }
    auto rtcTrack = screen->rtcTrack();
    const ScreenCaptureOptions& capture = screen->options();
    livekit::SignalRequest request;
    auto* add = request.mutable_add_track();
    // `_requestTrack` reads this cid back from the request and files the pending wait under it.
    add->set_cid(rtcTrack->id());
    add->set_name(options.name.isEmpty() ? "screen" : options.name.toStdString());
    add->set_type(livekit::VIDEO);
    add->set_source(livekit::SCREEN_SHARE);
    // Clamped before the cast, since a negative size would wrap: -1 would be announced as
    // 4294967295.
    add->set_width(uint32_t(std::max(0, capture.width)));
    add->set_height(uint32_t(std::max(0, capture.height)));
    auto* layer = add->add_layers();
    layer->set_quality(livekit::HIGH);
    layer->set_width(add->width());
    layer->set_height(add->height());
    if (options.encoding) layer->set_bitrate(uint32_t(std::max(0, options.encoding->maxBitrate)));
    const livekit::TrackInfo info = co_await _requestTrack(request, QStringLiteral("the screen"));
    // The capture may have stopped while the service was answering. No transceiver has been added
    // yet at this point, so throwing leaves the peer connection as it was.
    if (!alive || !_publisher.pc || screen->stopped()) throw MediaError(QStringLiteral("room closed"));
    webrtc::RtpTransceiverInit init;
    init.direction = webrtc::RtpTransceiverDirection::kSendOnly;
    // The stream id joins the participant's sid and the track's sid with a bar: "a" and "b" give
    // "a|b".
    init.stream_ids = {_local.info.sid() + "|" + info.sid()};
    // One layer: a screen is read, not scaled down for small tiles.
    webrtc::RtpEncodingParameters encoding;
    // A limit of zero or less stays unset, which leaves the choice to libwebrtc instead of asking
    // for a rate of nothing.
    if (options.encoding && options.encoding->maxBitrate > 0) encoding.max_bitrate_bps = options.encoding->maxBitrate;
    if (options.encoding && options.encoding->maxFramerate > 0) encoding.max_framerate = options.encoding->maxFramerate;
    init.send_encodings = {encoding};
    auto transceiver = _publisher.pc->AddTransceiver(rtcTrack, init);
    if (!transceiver.ok()) throw MediaError(QStringLiteral("screen track not added"));
    // Codec preferences shape the offer, so they must be set before the negotiation below.
    _preferVideoCodec(transceiver.value(), options.videoCodec);
    // Recorded before the negotiation, so that a `stopScreen()` arriving during that wait finds
    // the share and its sender.
    _screen = {info.sid(), screen, transceiver.value()->sender()};
    screen->setSid(str(info.sid()));
    co_await _negotiatePublisher(false);
    if (!alive) co_return;
    // Reached only when the negotiation succeeded. If it throws, the caller gets the exception and
    // this event is not sent.
    deliver(LocalTrackPublished{str(info.sid())});
}

// Takes the record out first, so a second call, even one made during the negotiation, finds
// nothing and returns at once.
QCoro::Task<void> WebRtcRoom::stopScreen() {
    Screen screen = std::exchange(_screen, {});
    if (!screen.track) co_return;
    screen.track->stop();
    if (_publisher.pc && screen.sender) _publisher.pc->RemoveTrackOrError(screen.sender);
    // Delivered ahead of the negotiation, so the app learns of the end of the share even if that
    // fails.
    deliver(LocalTrackUnpublished{str(screen.sid)});
    auto alive = _life.watch();
    try {
        co_await _negotiatePublisher(false);
    } catch (const std::exception&) {
    }
    if (!alive) co_return;
}

QCoro::Task<void> WebRtcRoom::_publishMicrophone(AudioCaptureOptions options) {
    auto alive = _life.watch();
    cricket::AudioOptions audio;
    audio.echo_cancellation = options.echoCancellation;
    audio.noise_suppression = options.noiseSuppression;
    audio.auto_gain_control = options.autoGainControl;
    audio.highpass_filter = options.highPassFilter;
    // This libwebrtc has no typing-noise detection; the switch has nothing to drive.
    const std::string cid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    auto source = _runtime->factory->CreateAudioSource(audio);
    auto track = _runtime->factory->CreateAudioTrack(cid, source.get());
    livekit::SignalRequest request;
    auto* add = request.mutable_add_track();
    add->set_cid(cid);
    add->set_name("microphone");
    add->set_type(livekit::AUDIO);
    add->set_source(livekit::MICROPHONE);
    // The request's switches are the inverse of the options: `dtx` true is sent as `disable_dtx`
    // false.
    add->set_disable_dtx(!_options.audioPublish.dtx);
    add->set_disable_red(!_options.audioPublish.red);
    // Tells the service which processing is on. The processing itself is set by the `audio`
    // options given to the source above.
    if (options.echoCancellation) add->add_audio_features(livekit::TF_ECHO_CANCELLATION);
    if (options.noiseSuppression) add->add_audio_features(livekit::TF_NOISE_SUPPRESSION);
    if (options.autoGainControl) add->add_audio_features(livekit::TF_AUTO_GAIN_CONTROL);
    if (!_options.audioPublish.dtx) add->add_audio_features(livekit::TF_NO_DTX);
    // No `co_await` stands between this send and the entry in `_pendingTracks`, so the coroutine
    // does not give up its thread before the wait is on file.
    _sendAwaitingAnswer(request);
    Completion<livekit::TrackInfo> published;
    // Copies of a `Completion` share one result, so completing the copy in the map wakes the wait
    // below.
    _pendingTracks[cid] = published;
    livekit::TrackInfo info;
    try {
        info = co_await withDeadline(awaitCompletion(published), kRequestLimit);
    } catch (const DeadlineExceeded&) {
        // The map belongs to the room, so it may be touched only while the room lives. The error
        // is thrown either way.
        if (alive) _dropPendingTrack(cid);
        throw MediaError(QStringLiteral("the media service did not accept the microphone"));
    }
    if (!alive || !_publisher.pc) throw MediaError(QStringLiteral("room closed"));
    webrtc::RtpTransceiverInit init;
    init.direction = webrtc::RtpTransceiverDirection::kSendOnly;
    init.stream_ids = {_local.info.sid() + "|" + info.sid()};
    auto transceiver = _publisher.pc->AddTransceiver(track, init);
    if (!transceiver.ok()) throw MediaError(QStringLiteral("microphone track not added"));
    _preferRed(transceiver.value());
    // The record is filled without a wait in between and before negotiating, so an
    // `enableMicrophone()` call during the negotiation finds the track and switches its mute
    // instead of publishing again.
    _mic.sid = info.sid();
    _mic.cid = cid;
    _mic.options = options;
    _mic.muted = false;
    _mic.track = track;
    _mic.sender = transceiver.value()->sender();
    co_await _negotiatePublisher(false);
    if (!alive) co_return;
    deliver(LocalTrackPublished{str(info.sid())});
}

// Announces a track and waits until the service gave it a sid.
QCoro::Task<livekit::TrackInfo> WebRtcRoom::_requestTrack(livekit::SignalRequest request, QString what) {
    auto alive = _life.watch();
    const std::string cid = request.add_track().cid();
    _sendAwaitingAnswer(request);
    Completion<livekit::TrackInfo> published;
    _pendingTracks[cid] = published;
    try {
        co_return co_await withDeadline(awaitCompletion(published), kRequestLimit);
    } catch (const DeadlineExceeded&) {
        if (alive) _dropPendingTrack(cid);
        throw MediaError(QStringLiteral("the media service did not accept ") + what);
    }
}

// A track the service never confirmed; the wait that the deadline left behind ends too.
void WebRtcRoom::_dropPendingTrack(const std::string& cid) {
    // No entry means that the wait has already been taken off the map, and nothing is left to end.
    auto it = _pendingTracks.find(cid);
    if (it == _pendingTracks.end()) return;
    // Copied out because the erase destroys the map's handle. The entry goes before the exception
    // is set, so whatever wakes up no longer finds it.
    Completion<livekit::TrackInfo> pending = it->second;
    _pendingTracks.erase(it);
    pending.setException(std::make_exception_ptr(MediaError(QStringLiteral("track not confirmed"))));
}

// Moves the codecs of the given name to the front, ignoring case, and keeps the others behind them
// as fallbacks. With VP8, H264, VP9 on offer and "vp9" asked for, the order becomes VP9, VP8,
// H264. Entries sharing a name keep their relative order.
void WebRtcRoom::_preferVideoCodec(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver, const QString& name) {
    auto capabilities = _runtime->factory->GetRtpSenderCapabilities(cricket::MEDIA_TYPE_VIDEO);
    std::vector<webrtc::RtpCodecCapability> first, rest;
    for (const auto& codec : capabilities.codecs) {
        (QString::fromStdString(codec.name).compare(name, Qt::CaseInsensitive) == 0 ? first : rest).push_back(codec);
    }
    // An unknown codec name leaves the transceiver's default order in place.
    if (first.empty()) return;
    first.insert(first.end(), rest.begin(), rest.end());
    transceiver->SetCodecPreferences(first);
}

void WebRtcRoom::_preferRed(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) {
    auto capabilities = _runtime->factory->GetRtpSenderCapabilities(cricket::MEDIA_TYPE_AUDIO);
    std::vector<webrtc::RtpCodecCapability> red, opus, rest;
    for (const auto& codec : capabilities.codecs) {
        if (codec.name == "red") red.push_back(codec);
        else if (codec.name == "opus") opus.push_back(codec);
        else rest.push_back(codec);
    }
    // The first codec is the one sent. This libwebrtc's RED across DTX gaps makes the receiving
    // jitter buffer hold the stream some 50 ms longer (measured with bench/media/run.sh), so with
    // DTX on, Opus goes first and RED stays offered behind it; with DTX off RED leads.
    const bool redFirst = _options.audioPublish.red && !_options.audioPublish.dtx;
    // With RED and DTX both on the order is opus, red, rest; with RED alone it is red, opus, rest.
    // With RED off it is left out of the list, and codecs missing from the preferences are not
    // offered.
    std::vector<webrtc::RtpCodecCapability> order;
    if (redFirst) order.insert(order.end(), red.begin(), red.end());
    order.insert(order.end(), opus.begin(), opus.end());
    if (_options.audioPublish.red && !redFirst) order.insert(order.end(), red.begin(), red.end());
    order.insert(order.end(), rest.begin(), rest.end());
    transceiver->SetCodecPreferences(order);
}

}  // namespace vell::media::engine
