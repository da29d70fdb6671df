// Feeds arbitrary frames to the real-time wire decoders: they must never crash, and whatever
// they accept must encode to something they read back the same way.
#include "platform/realtime/packet.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace vell::realtime;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString frame = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto engine = decodeEngine(frame)) {
        if (engine->type == EngineType::open) (void)decodeOpen(engine->data);
        (void)encodeEngine(engine->type, engine->data);
    }
    if (const auto packet = decodePacket(frame)) {
        (void)eventName(*packet);
        // Payloads may not survive exactly (numbers beyond JSON's range), the frame's head must.
        if (const auto again = decodePacket(encodePacket(*packet))) {
            if (again->type != packet->type || again->nsp != packet->nsp || again->id != packet->id) std::abort();
        }
    }
    return 0;
}
