#pragma once
// Channel sets: a 32-bit set in which bit c selects channel c. A set can name channels 0 ... 31
// only; the operations ignore bits beyond the image's channels and never select a channel
// from 32 on (shifting by 32 or more would be undefined).

#include <cstdint>

/// Whether the set `channels` selects channel `c`; false for c < 0 and c >= 32.
constexpr bool ChannelSelected(uint32_t channels, int c) { return c >= 0 && c < 32 && ((channels >> c) & 1u) != 0; }

/// The set of channel `c` alone; empty for c < 0 and c >= 32.
constexpr uint32_t ChannelBit(int c) { return c >= 0 && c < 32 ? uint32_t{1} << c : 0u; }
