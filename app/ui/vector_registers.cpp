/*
 * Asks the processor at run time whether it has AVX and AVX2, and clears the upper vector halves
 * only where AVX exists.
 */
#include "ui/vector_registers.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vell {

#if defined(__GNUC__) && defined(__x86_64__)
namespace {
// The attribute allows the AVX intrinsic without building the whole file for AVX.
__attribute__((target("avx"))) void zeroUpperAvx() { _mm256_zeroupper(); }
}  // namespace

void clearUpperVectors() {
    static const bool avx = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
    if (avx) zeroUpperAvx();
}

const bool detail::processorAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#else
void clearUpperVectors() {}
const bool detail::processorAvx2 = false;
#endif

}  // namespace vell
