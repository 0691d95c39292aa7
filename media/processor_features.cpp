/*
 * Asks the processor once, on the first call, whether it runs AVX2, and answers false off x86.
 */
#include "media/processor_features.h"

bool processor_has_avx2() {
#if defined(__i386__) || defined(__x86_64__)
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return supported;
#else
    return false;
#endif
}
