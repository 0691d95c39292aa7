// libFuzzer target: small recordings read through FFmpeg's libraries.
#include "tests/fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_recording_input(data, size);
    return 0;
}
