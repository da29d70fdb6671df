/*
 * Turns the service's speaker and quality updates, which name participants by sid, into events
 * that carry identities. Speaker updates are merged into one map of current levels, and the list
 * built from it, loudest first, is delivered only when it differs from the last one.
 */
#include "webrtc_room.h"

namespace vell::media::engine {

QCoro::Task<std::optional<double>> WebRtcRoom::micLevel() {
    if (!_mic.sender || !_publisher.pc) co_return std::nullopt;
    co_return _runtime->micLevel->value();
}

void WebRtcRoom::_onSpeakers(const livekit::SpeakersChanged& changed) {
    for (const auto& speaker : changed.speakers()) {
        if (speaker.active()) _speakers[speaker.sid()] = speaker.level();
        else _speakers.erase(speaker.sid());
    }
    _deliverSpeakers();
}

void WebRtcRoom::_deliverSpeakers() {
    std::vector<std::pair<float, QString>> sorted;
    for (const auto& [sid, level] : _speakers) {
        const QString identity = _identityOf(sid);
        // A sid whose identity comes back empty is left out but stays in the map, so a later call
        // can still list it.
        if (!identity.isEmpty()) sorted.emplace_back(level, identity);
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList identities;
    for (const auto& entry : sorted) identities << entry.second;
    if (identities == _lastSpeakers) return;
    _lastSpeakers = identities;
    deliver(ActiveSpeakersChanged{identities});
}

void WebRtcRoom::_onQuality(const livekit::ConnectionQualityInfo& update) {
    const QString identity = _identityOf(update.participant_sid());
    if (!identity.isEmpty()) deliver(ConnectionQualityChanged{identity, qualityOf(update.quality())});
}

}  // namespace vell::media::engine
