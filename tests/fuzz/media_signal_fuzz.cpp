// Feeds arbitrary frames to the media signalling decoder: it must never crash, and whatever it
// accepts must encode to bytes that decode to the same message.
#include "signal_codec.h"

#include <google/protobuf/stubs/logging.h>

#include <cstdint>
#include <cstdlib>

using namespace vell::media;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    google::protobuf::SetLogHandler(nullptr);  // refused frames are the point, not news
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray frame(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto response = signal::decodeResponse(frame);
    if (!response) return 0;
    const std::string once = response->SerializeAsString();
    const auto again = signal::decodeResponse(QByteArray::fromStdString(once));
    if (!again || again->message_case() != response->message_case() || again->SerializeAsString() != once) std::abort();
    // The request side: a request carrying the same session description round-trips too.
    livekit::SignalRequest request;
    if (response->has_offer()) *request.mutable_offer() = response->offer();
    if (response->has_trickle()) *request.mutable_trickle() = response->trickle();
    livekit::SignalRequest back;
    const QByteArray encoded = signal::encode(request);
    if (!back.ParseFromArray(encoded.constData(), int(encoded.size())) || back.SerializeAsString() != request.SerializeAsString()) std::abort();
    return 0;
}
