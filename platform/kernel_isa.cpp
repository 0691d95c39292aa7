/*
 * Detects the processor's best instruction set once and keeps an optional override beside it.
 * active_kernel_isa returns the override when set_kernel_isa has stored one, otherwise the
 * detected set; reset_kernel_isa drops the override.
 */
#include "platform/kernel_isa.h"

namespace {

KernelIsa detect() {
#if defined(__i386__) || defined(__x86_64__)
    // On x86 the AVX2 test runs at run time; otherwise the compile-time SSE2 flag decides.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return KernelIsa::avx2;
#endif
#if defined(__SSE2__)
    return KernelIsa::sse2;
#else
    return KernelIsa::reference;
#endif
}

bool isa_chosen = false;                      // set_kernel_isa overrides the detected one
KernelIsa chosen_isa = KernelIsa::reference;  // the override

}  // namespace

KernelIsa best_kernel_isa() {
    // A function-local static, so detect() runs on the first call only.
    static const KernelIsa best = detect();
    return best;
}

bool kernel_isa_supported(KernelIsa isa) {
    switch (isa) {
    case KernelIsa::reference: return true;
    // Any detected set above reference includes SSE2.
    case KernelIsa::sse2: return best_kernel_isa() != KernelIsa::reference;
    case KernelIsa::avx2: return best_kernel_isa() == KernelIsa::avx2;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

KernelIsa active_kernel_isa() { return isa_chosen ? chosen_isa : best_kernel_isa(); }

bool set_kernel_isa(KernelIsa isa) {
    if (!kernel_isa_supported(isa)) return false;
    isa_chosen = true;
    chosen_isa = isa;
    return true;
}

void reset_kernel_isa() { isa_chosen = false; }

const char* kernel_isa_name(KernelIsa isa) {
    switch (isa) {
    case KernelIsa::reference: return "reference";
    case KernelIsa::sse2: return "sse2";
    case KernelIsa::avx2: return "avx2";
    }
    return "?";
}
