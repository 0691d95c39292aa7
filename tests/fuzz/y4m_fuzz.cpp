// libFuzzer target: Y4M headers and frames, from a file and from a pipe.
#include "tests/fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_y4m_input(data, size);
    return 0;
}
