// A key for the hash tables that a file's names fill: drawn from the
// system's random source once per table, so that no file can be made in
// advance whose names all fall on one slot or share one hash. One
// implementation per platform.
#pragma once

#include <chrono>
#include <cstdint>

std::uint64_t RandomKey();

// The key when the system's source fails: the clock and where the program
// was loaded, which a file made in advance cannot know either.
inline std::uint64_t FallbackRandomKey()
{
    const auto Ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const auto Place = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&FallbackRandomKey));
    return Ticks * 0x9E3779B97F4A7C15u ^ Place;
}
