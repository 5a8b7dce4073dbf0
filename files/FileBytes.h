#pragma once
// Whole-file reading for the decoders that work on a file held in memory.

#include <cstdint>
#include <string>
#include <vector>

#include "image/PixelData.h"

/// The complete contents of the regular file `fileName`.
/// Throws UnableToOpenInputFile (an UnableToOpenFile with the reason) when the file cannot be
/// opened or is not a regular file (found out without blocking on a named pipe), and
/// PixelData<unsigned short>::FileReadError when reading fails or ends early. `image` is only recorded in the exception as the image the read was for.
std::vector<std::uint8_t> ReadFileBytes(const std::string& fileName,
                                        const PixelData<unsigned short>* image = nullptr);
