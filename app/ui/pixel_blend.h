#pragma once

#include <QtGlobal>

namespace vell {

// Each channel of the premultiplied 32-bit pixel `x` times `a` / 255, rounded as Qt's own
// blending rounds it, two channels at a time.
inline quint32 byteMul(quint32 x, quint32 a) {
    quint32 t = (x & 0x00ff00ff) * a;
    t = ((t + ((t >> 8) & 0x00ff00ff) + 0x00800080) >> 8) & 0x00ff00ff;
    x = ((x >> 8) & 0x00ff00ff) * a;
    x = (x + ((x >> 8) & 0x00ff00ff) + 0x00800080) & 0xff00ff00;
    return x | t;
}

}  // namespace vell
