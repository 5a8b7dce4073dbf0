#pragma once
// Loading a gray or RGB TIFF file (8 or 16 bits per sample, or 32-bit floats, chunky or
// planar, any compression libtiff decodes) into an image of 16-bit planes.

#include <string>

#include "files/FloatSampleMapping.h"
#include "files/IPTCPhotoInfo.h"
#include "image/RGBImage.h"

/// Reads the TIFF file `fileName` into `image` and sets its BitsPerSample to 8 or 16 (16 for
/// float samples). When given, `options` receives the file's storage options and text tags
/// (SixteenBitsPerChannel true for float samples) and `iptc` the items of its IPTC block
/// (cleared when the file has none); both are filled before any pixel is read, so they
/// describe the new file even when reading the pixels fails.
/// 8-bit samples v become v * 257; 16-bit samples are taken as libtiff delivers them.
/// 32-bit IEEE float samples (SampleFormat 3) are mapped by FloatSampleMapping over the
/// whole image: round(v x 65535) when every finite value lies within [0, 1], else from the
/// smallest to the largest finite value over 0 ... 65535 (all 0 when they are equal); NaN
/// and +-Inf become 0. On success `floatMapping`, when given, receives that mapping (rule
/// NotFloat for integer samples); a failure leaves it untouched.
///
/// Progress: "Loading Planar TIFF file" over rows x channels (one-channel files and planar
/// configuration 2), else "Loading Chunky TIFF file" over rows; twice that for float
/// samples, whose second pass is skipped (advanced at once) when the values lie within
/// [0, 1]. An abort requested through the progress event leaves the image empty and throws
/// AbortProcessEvent.
///
/// Throws, each carrying the image and file name: UnableToOpenFile; UnsupportedTIFFColorMode
/// (photometric other than 1 or 2), then UnsupportedTIFFBitsPerSample (neither 8- or 16-bit
/// integers nor 32-bit floats), then
/// UnsupportedTIFFSamplesPerPixel (not 1 or 3), all three with the image untouched;
/// FileReadError for tiled files, headers whose strips cannot hold the pixels they claim
/// (refused before the planes are allocated, with the image left empty) and rows libtiff
/// cannot deliver (the planes keep what was read). LastTIFFMessage() says why.
/// The file is closed and every buffer freed on every path.
void ReadTIFF(RGBImage<unsigned short>& image, const std::string& fileName,
              RGBImage<unsigned short>::TIFFOptions* options, IPTCPhotoInfo* iptc,
              FloatSampleMapping* floatMapping = nullptr);
