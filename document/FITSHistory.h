#pragma once
// The HISTORY text a FITS output carries (of zelor-cli and of the application alike): what was
// done to the image, in the words of the command line, so that the run can be repeated.

#include <string>
#include <vector>

#include "engine/BorderedConvolve.h"
#include "engine/ProcessingParameters.h"

/// "<application title> denoise" followed by the options that reproduce `parameters`, the
/// parameters the noise reduction ran with (after any fallback of the shadows clip):
/// --radius, --order, --iterations, --dark-threshold and --dark-amount or --no-dark, the
/// same for bright, --uniform-mask, and --image-masks with --shadows-clip,
/// --highlights-clip and --midtones, or --no-image-masks, then --border with `border`.
/// Numbers are written in the shortest plain decimal that reads back as the same float. The
/// text is laid out in pieces of 72 characters, padded with spaces, so that each HISTORY card
/// cfitsio makes of it holds whole options.
std::string DenoiseHistory(const ProcessingParameters& parameters, BorderMode border);

/// "<application title> convert": the image was only read and written again.
std::string ConvertHistory();

/// The HISTORY text of several runs in order: each starts on a card of its own (the text
/// before it padded to whole cards).
std::string JoinedHistory(const std::vector<std::string>& runs);
