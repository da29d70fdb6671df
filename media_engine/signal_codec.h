#pragma once

// The media service's client signalling in its protobuf form: decoding what the service sends
// and encoding what the client sends. A frame that does not decode is dropped, never fatal.

#include "signal.pb.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace vell::media::signal {

std::optional<livekit::SignalResponse> decodeResponse(const QByteArray& frame);
QByteArray encode(const livekit::SignalRequest& request);

// The signalling address for a media server address: `<url>/rtc` over ws or wss with the
// client's parameters; with a participant sid, the address that resumes it (and why, a
// livekit::ReconnectReason). The token goes in the Authorization header, never in the address.
QUrl signalUrl(const QString& serverUrl, const QString& resumeSid = {}, int reconnectReason = 0);

// True when the server address names this machine (127.0.0.0/8, ::1 or localhost).
bool isLoopback(const QString& serverUrl);

// Whether an ICE candidate line ("candidate:<foundation> <component> <transport> <priority>
// <address> <port> typ ...") may be used: in a loopback call only candidates on this machine's
// loopback addresses are, since adapters of unknown type slip past the gathering filter.
bool keepsCandidate(const std::string& candidateLine, bool loopbackOnly);

}  // namespace vell::media::signal
