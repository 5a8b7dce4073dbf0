#pragma once
// Import of Windows bitmap and JPEG files into the 16-bit planes of an image.

#include <string>

#include "files/Bitmap.h"
#include "image/RGBImage.h"

/// Replaces the contents of `image` with the pixels of `bitmap`: an 8-bit bitmap gives one
/// channel (each byte taken as its gray level, whatever the colour table said), a 24-bit bitmap
/// three channels red, green, blue. Every sample v becomes v * 257 (Table8To16), and
/// BitsPerSample becomes 8. Progress "Loading bitmap", one unit per row.
///
/// Throws RGBImage<unsigned short>::InvalidBitmapType when the bitmap is not a DIB and
/// InvalidBitmapColorMode when its pixel format is neither 8 nor 24 bits; the image is then
/// untouched. On an abort through the progress event the image is released and
/// PixelData<unsigned short>::AbortProcessEvent thrown. std::bad_alloc (image left empty) when
/// the planes cannot be had.
void ReadBitmap(RGBImage<unsigned short>& image, const Bitmap& bitmap);

/// Loads the Windows bitmap file `fileName` (LoadBMPFile) and imports it with ReadBitmap.
/// A file that cannot be opened, read or decoded throws UnableToOpenFile, FileReadError or
/// FileContentsError before the image is touched.
void ReadBitmap(RGBImage<unsigned short>& image, const std::string& fileName);

/// Decodes the JPEG file `fileName` (LoadJPEGFile) and imports it with ReadBitmap: a gray
/// JPEG opens with one channel, a colour JPEG with three. A file that cannot be opened, read or
/// decoded throws UnableToOpenFile, FileReadError or FileContentsError before the image is
/// touched; a CMYK file throws InvalidBitmapColorMode.
void ReadJPEG(RGBImage<unsigned short>& image, const std::string& fileName);
