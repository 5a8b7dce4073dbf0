#pragma once
// Whole-plane sample operations used to build protection masks.

#include <cstdint>

#include "image/PixelData.h"

/// The progress messages of the passes below.
inline constexpr const char* InvertingMessage = "Inverting image";
inline constexpr const char* TransformingMessage = "Applying transformation";

// Each reports through the image's monitor exactly as its sample-by-sample loop would: one
// ProgressTick before each sample it changes, one ProgressAdvance of Width x Height for each
// channel it leaves out. When the event asks to abort, the operation stops at that unit (the
// sample whose tick aborted and all later ones, in every later channel, stay untouched) and
// throws AbortProcessEvent. The samples between two event calls are processed in parallel.
// Bits of the channel set beyond the image's channels are ignored.

/// v -> 65535 - v in every channel selected by the bit set. "Inverting image", over
/// Width x Height x NumberOfChannels units.
void Invert(PixelData<unsigned short>& image, uint32_t channels);

/// Fills the one-channel `image` with the inverted samples of `source` (image.PlaneSize() of
/// them): the result, progress and abort of copying `source` into the image and calling
/// Invert(image, 1), in one pass over the samples instead of two. After an abort the samples
/// from the aborting one on hold their copies. Throws std::invalid_argument unless the image
/// has one channel.
void InvertedCopy(const unsigned short* source, PixelData<unsigned short>& image);
/// Every sample of the selected channels becomes `value`. "Filling image", over
/// Width x Height x NumberOfChannels units. 0 and 65535 set a whole plane at once and then
/// advance by Width x Height; other values tick per sample.
void Fill(PixelData<unsigned short>& image, unsigned short value, uint32_t channels);
/// v -> table[v] (65536 entries) in one channel. "Applying transformation", over Width x Height
/// units. Throws std::invalid_argument for a channel the image lacks.
void ApplyLookupTable(PixelData<unsigned short>& image, int channel, const unsigned short* table);
