#include "ui/vector_registers.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vell {

#if defined(__GNUC__) && defined(__x86_64__)
namespace {
__attribute__((target("avx"))) void zeroUpperAvx() { _mm256_zeroupper(); }
}  // namespace

void clearUpperVectors() {
    static const bool avx = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
    if (avx) zeroUpperAvx();
}

bool processorHasAvx2() {
    static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return avx2;
}
#else
void clearUpperVectors() {}
bool processorHasAvx2() { return false; }
#endif

}  // namespace vell
