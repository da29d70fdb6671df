#pragma once

// Where a loop may be built for AVX2 beside its SSE2 one (a function of target "avx2", taken when
// processorHasAvx2() says so).
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VELL_AVX2 1
#endif

namespace vell {

// Qt's vector fills and draws (QImage::fill among them) return with the upper halves of the vector
// registers still in use; until they are cleared, every SSE instruction after them runs at about
// half speed on CPUs that have AVX. Code of ours that runs a vector loop after Qt painted calls
// this first.
void clearUpperVectors();

namespace detail {
extern const bool processorAvx2;
}
// Whether the processor runs AVX2, for the pixel loops that take eight pixels at a time there.
// Asked for every short run a frame blends: a flag read, not a call.
inline bool processorHasAvx2() { return detail::processorAvx2; }

}  // namespace vell
