#pragma once

#include "formats/clap/ClapAbi.h"

#include <cstdint>
#include <string_view>

namespace halvane::clap
{
/** The CLAP id of a parameter: the 32-bit FNV-1a hash of its id string's UTF-8 bytes.

    Hosts store these numbers in their projects and automation lanes, so they must never change
    for a given id string; they do not depend on the parameter's position. The one value CLAP
    reserves (CLAP_INVALID_ID) is moved to 0. The adapter checks the whole set for collisions when
    an instance starts. */
constexpr clap_id paramIdFor (std::string_view idString) noexcept
{
    uint32_t hash = 2166136261u;

    for (const char c : idString)
    {
        hash ^= static_cast<uint8_t> (c);
        hash *= 16777619u;
    }

    return hash == CLAP_INVALID_ID ? 0u : hash;
}
} // namespace halvane::clap
