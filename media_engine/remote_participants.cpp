/*
 * Keeps the remote participants in step with the service's updates and tells the app what changed.
 * Each update is a participant's whole description: it adds an unknown participant, removes a
 * disconnected one, or is compared with the stored one to find the differences. Events go out
 * after the stored state has changed, so a handler that looks at the room sees the new state.
 * `tracks` and `order` hold the same sids and must be changed together.
 */
#include "webrtc_room.h"

#include <set>

namespace vell::media::engine {

using namespace std::chrono_literals;

QString RemoteParticipantImpl::identity() const { return str(info.identity()); }
QString RemoteParticipantImpl::name() const { return str(info.name()); }
QString RemoteParticipantImpl::metadata() const { return str(info.metadata()); }
// Walks `order` because the map sorts by sid: tracks published as "b" then "a" are listed in that
// order.
std::vector<TrackPublication> RemoteParticipantImpl::trackPublications() const {
    std::vector<TrackPublication> out;
    for (const auto& sid : order) {
        const auto it = tracks.find(sid);
        if (it == tracks.end()) continue;
        const auto& track = it->second;
        TrackPublication publication;
        publication.sid = str(sid);
        publication.kind = track.info.type() == livekit::VIDEO ? TrackKind::video : TrackKind::audio;
        publication.source = sourceOf(track.info.source());
        publication.name = str(track.info.name());
        // A receiver is there only while the track is subscribed, so its presence answers both
        // this and `hasTrack`.
        publication.subscribed = track.receiver != nullptr;
        publication.hasTrack = track.receiver != nullptr;
        publication.muted = track.info.muted();
        publication.videoTrack = track.video.track();
        out.push_back(std::move(publication));
    }
    return out;
}
// Keeps the volume as given, even when there is no receiver to apply it to yet. An unknown sid is
// ignored.
void RemoteParticipantImpl::setVolume(const QString& publicationSid, double volume) {
    auto it = tracks.find(publicationSid.toStdString());
    if (it == tracks.end()) return;
    it->second.volume = volume;
    applyVolume(it->second);
}
void RemoteParticipantImpl::applyVolume(RemoteTrack& track) {
    if (!track.receiver || !track.signaling) return;
    // Limits only what is applied, not what is stored: 3.0 plays at 2.0 and -1.0 at 0.
    const double volume = std::clamp(track.volume, 0.0, 2.0);
    // The task holds its own reference to the receiver and not the `RemoteTrack`, which may be
    // erased before the task runs.
    track.signaling->PostTask([receiver = track.receiver, volume] {
        auto media = receiver->track();
        // This check is what makes the cast below valid, as video tracks come through here too.
        if (!media || media->kind() != webrtc::MediaStreamTrackInterface::kAudioKind) return;
        auto* audio = static_cast<webrtc::AudioTrackInterface*>(media.get());
        if (auto* source = audio->GetSource()) source->SetVolume(volume);
    });
}

// The pointer stays good when `_remotes` grows, since the vector holds owning pointers, but not
// once that participant is erased.
RemoteParticipantImpl* WebRtcRoom::_remoteBySid(const std::string& sid) {
    for (auto& remote : _remotes)
        if (remote->info.sid() == sid) return remote.get();
    return nullptr;
}

QString WebRtcRoom::_identityOf(const std::string& sid) {
    if (sid == _local.info.sid()) return str(_local.info.identity());
    if (auto* remote = _remoteBySid(sid)) return remote->identity();
    return {};
}

void WebRtcRoom::_addRemote(const livekit::ParticipantInfo& info, bool announce) {
    auto remote = std::make_unique<RemoteParticipantImpl>();
    remote->info = info;
    for (const auto& track : info.tracks()) {
        remote->tracks[track.sid()] = RemoteTrack{track, nullptr, 1.0};
        remote->order.push_back(track.sid());
    }
    // The identity and sids are copied out now because `remote` is null after the move below.
    const QString identity = remote->identity();
    std::vector<QString> sids;
    for (const auto& sid : remote->order) sids.push_back(str(sid));
    _remotes.push_back(std::move(remote));
    if (announce) {
        deliver(ParticipantConnected{identity});
        for (const auto& sid : sids) deliver(TrackPublished{identity, sid});
    }
    _attachPending();
}

void WebRtcRoom::_onParticipant(const livekit::ParticipantInfo& info) {
    // For the local participant only the name and metadata are taken over; its tracks are kept by
    // the room's own records.
    if (info.sid() == _local.info.sid() || info.identity() == _local.info.identity()) {
        _local.info.set_name(info.name());
        _local.info.set_metadata(info.metadata());
        return;
    }
    auto it = std::find_if(_remotes.begin(), _remotes.end(), [&](const auto& r) { return r->info.sid() == info.sid(); });
    if (info.state() == livekit::ParticipantInfo::DISCONNECTED) {
        if (it == _remotes.end()) return;
        // Taken out of the list before the events, yet kept alive here so that its sid and
        // identity can still be read.
        std::unique_ptr<RemoteParticipantImpl> gone = std::move(*it);
        _remotes.erase(it);
        _speakers.erase(gone->info.sid());
        deliver(ParticipantDisconnected{gone->identity()});
        _deliverSpeakers();
        return;
    }
    if (it == _remotes.end()) return _addRemote(info, true);
    RemoteParticipantImpl& remote = **it;
    // Version 0 counts as unversioned and is accepted. With 5 stored, 4 is dropped while another 5
    // is applied.
    if (info.version() != 0 && info.version() < remote.info.version()) return;  // stale
    // Compared here because `remote.info` is overwritten before the events are delivered.
    const bool renamed = info.name() != remote.info.name();
    const bool newMetadata = info.metadata() != remote.info.metadata();
    const QString identity = remote.identity();
    std::set<std::string> present;
    std::vector<QString> added;
    for (const auto& track : info.tracks()) {
        present.insert(track.sid());
        auto existing = remote.tracks.find(track.sid());
        if (existing == remote.tracks.end()) {
            remote.tracks[track.sid()] = RemoteTrack{track, nullptr, 1.0};
            remote.order.push_back(track.sid());
            added.push_back(str(track.sid()));
        } else {
            // Only the description is replaced, so the receiver, the chosen volume and the
            // attached video survive an update.
            existing->second.info = track;
        }
    }
    std::vector<std::pair<QString, bool>> removed;
    for (auto t = remote.tracks.begin(); t != remote.tracks.end();) {
        if (present.count(t->first)) {
            ++t;
            continue;
        }
        // The entry is about to go, so note whether it had a receiver: such a track is reported as
        // unsubscribed before it is reported as unpublished.
        removed.emplace_back(str(t->first), t->second.receiver != nullptr);
        std::erase(remote.order, t->first);
        t = remote.tracks.erase(t);
    }
    remote.info = info;
    if (renamed) deliver(ParticipantNameChanged{identity});
    if (newMetadata) deliver(ParticipantMetadataChanged{identity});
    for (const auto& [sid, hadTrack] : removed) {
        if (hadTrack) deliver(TrackUnsubscribed{identity, sid});
        deliver(TrackUnpublished{identity, sid});
    }
    for (const auto& sid : added) deliver(TrackPublished{identity, sid});
    _attachPending();
}

}  // namespace vell::media::engine
