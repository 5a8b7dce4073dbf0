#pragma once
// Loading a gray or RGB TIFF file (8 or 16 bits per sample, unsigned or signed, or 32-bit
// floats, chunky or planar, any compression libtiff decodes) into an image of 16-bit planes,
// or, for float and signed samples, of float planes holding the values as stored.

#include <string>

#include "files/FloatSampleMapping.h"
#include "files/IPTCPhotoInfo.h"
#include "image/RGBImage.h"

class RowValueCounter;

/// Reads the TIFF file `fileName` into `image` and sets its BitsPerSample to 8 or 16 (16 for
/// float samples and for mapped signed ones). When given, `options` receives the file's
/// storage options and text tags (SixteenBitsPerChannel true for float samples) and `iptc` the
/// items of its IPTC block (cleared when the file has none); both are filled before any pixel
/// is read, so they describe the new file even when reading the pixels fails.
/// The file must be a regular file (a named pipe or device is refused without blocking); it is
/// read without memory mapping, so a file cut short while it is read gives a read error.
/// 8-bit unsigned samples v become v * 257; 16-bit unsigned samples are taken as libtiff
/// delivers them. Signed integers (SampleFormat 2) and 32-bit IEEE floats (SampleFormat 3) are
/// mapped by FloatSampleMapping over the whole image, by the rules of FITS data: signed
/// integers with no negative value as unsigned ones (8-bit v x 257, BitsPerSample 8; 16-bit
/// v); floats with every finite value within [0, 1] as round(v x 65535); anything else from
/// the smallest to the largest finite value over 0 ... 65535 (all 0 when they are equal).
/// NaN and +-Inf become 0 and are flagged in NonFiniteSamples. On success `floatMapping`,
/// when given, receives that mapping (rule NotFloat for unsigned samples); a failure leaves
/// it untouched.
///
/// Progress: "Loading Planar TIFF file" over rows x channels (one-channel files and planar
/// configuration 2), else "Loading Chunky TIFF file" over rows; twice that for float and
/// signed samples, whose second pass is skipped (advanced at once) when the first pass's rule
/// (floats within [0, 1], integers not negative) holds. An abort requested through the
/// progress event leaves the image empty and throws AbortProcessEvent.
///
/// Throws, each carrying the image and file name: UnableToOpenInputFile (an UnableToOpenFile
/// with the reason) when the file cannot be opened or is no regular file, and
/// UnableToOpenFile when libtiff cannot read its header; UnsupportedTIFFColorMode
/// (photometric other than 1 or 2), then UnsupportedTIFFBitsPerSample (neither 8- or 16-bit
/// integers nor 32-bit floats: also other float widths, complex and untyped samples), then
/// UnsupportedTIFFSamplesPerPixel (not 1 or 3), all three with the image untouched;
/// FileReadError for tiled files, headers whose strips cannot hold the pixels they claim
/// (refused before the planes are allocated, with the image left empty) and rows libtiff
/// cannot deliver (the planes keep what was read). LastTIFFMessage() says why, except for a
/// file that cannot be opened, whose exception carries the reason itself.
/// The file is closed and every buffer freed on every path.
/// `rowCounter`, when given, is handed the rows of interleaved 8- and 16-bit RGB as they are
/// stored, to count them while the next ones are read (other layouts hand in none).
void ReadTIFF(RGBImage<unsigned short>& image, const std::string& fileName,
              RGBImage<unsigned short>::TIFFOptions* options, IPTCPhotoInfo* iptc,
              FloatSampleMapping* floatMapping = nullptr, RowValueCounter* rowCounter = nullptr);

/// Reads the TIFF file `fileName` as the ReadTIFF above does (the same checks, refusals,
/// records, progress texts and abort), but a file of 32-bit floats (SampleFormat 3) or of
/// signed integers (SampleFormat 2) goes into `floats` instead, unmapped: each sample is the
/// value as stored, NaN where it is NaN or +-Inf; floats.BitsPerSample becomes 32 and
/// floats.Scale FullScaleOf(floats), and `image` is left empty. Its pixels are read in one
/// pass ("Loading Planar TIFF file" over rows x channels, or "Loading Chunky TIFF file" over
/// rows). `floatMapping`, when given, then receives rule Physical with the file's SampleFormat
/// and BitsPerSample, the finite range and the number of non-finite values (no flags: the
/// NaN mark the places). A file of unsigned samples goes into `image` exactly as the ReadTIFF
/// above reads it, and `floats` is left as it was. Returns true when the file went into
/// `floats`. Exceptions raised while float pixels are read name no image (FailedImage null);
/// an abort leaves `floats` empty and throws RGBImage<unsigned short>::AbortProcessEvent.
/// `rowCounter` is handed the rows of 16-bit images only.
bool ReadTIFF(RGBImage<unsigned short>& image, FloatImage& floats, const std::string& fileName,
              RGBImage<unsigned short>::TIFFOptions* options, IPTCPhotoInfo* iptc,
              FloatSampleMapping* floatMapping = nullptr, RowValueCounter* rowCounter = nullptr);
