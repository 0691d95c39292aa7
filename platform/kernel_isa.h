// Which instruction set the hot loops run on, for every family of kernels
// (the frame measures, the block shift test, the host's planar work, the
// sample conversions): the best one the processor has, detected once,
// unless a test or a benchmark asks for another.  A family without kernels
// of the chosen set runs the best of its own below it; all give identical
// results.
#pragma once

enum class KernelIsa {
    reference,  // plain C++ loops
    sse2,       // 128-bit integer vectors
    avx2,       // 256-bit integer vectors
};

// The best instruction set of this processor (checked once).
KernelIsa best_kernel_isa();

// Whether the kernels of this instruction set may run here.
bool kernel_isa_supported(KernelIsa isa);

// The instruction set the kernels use now: best_kernel_isa() unless chosen
// otherwise with set_kernel_isa.
KernelIsa active_kernel_isa();

// Makes the kernels use isa; returns false (and changes nothing) when this
// processor lacks it.  Not to be called while a kernel runs.
bool set_kernel_isa(KernelIsa isa);

// Back to best_kernel_isa().
void reset_kernel_isa();

const char* kernel_isa_name(KernelIsa isa);
