#pragma once
// The only conversions between 8-bit and 16-bit samples.

/// 256 entries: v * 257 (0 -> 0, 128 -> 32896, 255 -> 65535).
const unsigned short* Table8To16();
/// 65536 entries: round(v / 257) with halves up, i.e. (v + 128) div 257; users read the low byte.
const unsigned short* Table16To8();
