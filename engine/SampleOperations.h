#pragma once
// Whole-plane sample operations used to build protection masks.

#include <cstdint>

#include "image/PixelData.h"

/// v -> 65535 - v in every channel selected by the bit set. "Inverting image".
void Invert(PixelData<unsigned short>& image, uint32_t channels);
/// Every sample of the selected channels becomes `value`. "Filling image".
void Fill(PixelData<unsigned short>& image, unsigned short value, uint32_t channels);
/// v -> table[v] (65536 entries) in one channel. "Applying transformation".
void ApplyLookupTable(PixelData<unsigned short>& image, int channel, const unsigned short* table);
