// libFuzzer target: any bytes as the host state a project hands the plug-in.
#include "FuzzMain.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& harness = fuzzHarness();
    harness.feedState (data, size);

    if (! harness.parametersAreSane())
        std::abort();

    return 0;
}
