// libFuzzer target: any bytes as a preset file in the presets folder.
#include "FuzzMain.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& harness = fuzzHarness();
    harness.feedPreset (data, size);

    if (! harness.parametersAreSane())
        std::abort();

    return 0;
}
