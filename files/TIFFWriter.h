#pragma once
// Saving an image as a single-image TIFF file of 8-bit, 16-bit or 32-bit float samples.

#include <string>

#include "files/FloatOutputScale.h"
#include "files/IPTCPhotoInfo.h"
#include "image/RGBImage.h"

/// Writes `image` (1 or 3 channels) to `fileName`, replacing an existing file, and on success
/// sets its BitsPerSample to the depth written. `options` chooses 16 or 8 bits (through
/// Table16To8), LZW with horizontal differencing, planar or interleaved RGB, resolution and
/// unit and the Software, ImageDescription and Copyright texts; without options the file is
/// 8-bit, uncompressed, planar for RGB and carries no resolution or texts. A non-empty IPTC
/// record goes into tag 33723. RowsPerStrip is 8192 div (2 x Width), at least 1.
///
/// With `floatOutput` the samples are written as 32-bit IEEE floats (SampleFormat 3) mapped
/// by that inverse map (v / 65535, or back onto a float or FITS input's physical range; NaN
/// where it flags a sample that was not finite), whatever depth `options` asks for; LZW
/// then uses the floating-point predictor. BitsPerSample becomes 16, the depth of the
/// samples the floats came from. A range a float cannot hold within one 16-bit step
/// (FloatOutputScale::NeedsDoubles) is still written as floats, to the float's precision.
///
/// Progress: "Writing TIFF file", one tick after each row written (rows x channels when the
/// channels are written one after another); the result of the event is not acted upon.
///
/// Throws UnableToCreateFile when the file cannot be created, and FileWriteError, with the
/// file left as far as it got, when any data does not reach the file: a failed row, the final
/// flush of strips and directory, or the close (disk full, quota, file size limit). An image
/// that is empty or has neither 1 nor 3 channels is refused with FileWriteError before the
/// file is touched. The file is closed and every buffer freed on every path.
void WriteTIFF(RGBImage<unsigned short>& image, const std::string& fileName,
               const RGBImage<unsigned short>::TIFFOptions* options, const IPTCPhotoInfo* iptc,
               const FloatOutputScale* floatOutput = nullptr);

/// The same into the open, empty, writable file `descriptor` (left open; the writer uses a
/// duplicate of it), with `fileName` only naming it in errors: nothing is opened by name, so
/// what is written is the file the caller holds, whatever the name meanwhile refers to.
void WriteTIFF(RGBImage<unsigned short>& image, int descriptor, const std::string& fileName,
               const RGBImage<unsigned short>::TIFFOptions* options, const IPTCPhotoInfo* iptc,
               const FloatOutputScale* floatOutput = nullptr);

/// Writes the float image `image` to `fileName` as the 16-bit WriteTIFF above does (options,
/// IPTC, strips, progress, failures). With `floatSamples` the samples are 32-bit IEEE floats
/// (SampleFormat 3) holding the values as they are, NaN included, and BitsPerSample becomes
/// 32. Otherwise they are the image's rendition on 16 bits, each value v becoming
/// image.Scale.FractionOf(v) x 65535 rounded half up and clamped to 0 ... 65535, NaN 0 (a
/// TIFF of integers has no mark for a missing sample), written at the depth `options` asks
/// for as a 16-bit image would be (8 bits through Table16To8); BitsPerSample becomes 16 or 8.
void WriteTIFF(FloatImage& image, const std::string& fileName, const RGBImage<unsigned short>::TIFFOptions* options,
               const IPTCPhotoInfo* iptc, bool floatSamples);

/// The same into the open, empty, writable file `descriptor`, as the 16-bit one.
void WriteTIFF(FloatImage& image, int descriptor, const std::string& fileName,
               const RGBImage<unsigned short>::TIFFOptions* options, const IPTCPhotoInfo* iptc, bool floatSamples);
