// What the processor offers the picture kernels of the host and of media/.
#pragma once

// Whether this processor runs AVX2 code (checked once).
bool processor_has_avx2();
