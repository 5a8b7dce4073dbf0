#pragma once
// Loading the image of a FITS file (any BITPIX, plain or tile-compressed, also gzip-wrapped)
// through cfitsio into an image of float planes holding the physical values, or of 16-bit
// planes mapped from them.

#include <string>

#include "files/FITSHDUChoice.h"
#include "files/FITSInfo.h"
#include "image/RGBImage.h"

/// Reads the image of the FITS file `fileName` into `image` and describes it in `info`.
///
/// The file is opened with fits_open_diskfile, so the name is taken literally: brackets,
/// '!', '+' and URL prefixes select no HDU, filter or network resource. It must name an
/// existing regular file.
///
/// The image HDU is the one `choice` names (by number or EXTNAME), which must hold an image
/// with NAXIS >= 2 and no axis of length 0; by default the primary one when it holds such an
/// image, else the first such IMAGE extension (tile-compressed images count as images).
/// NAXIS 2, and NAXIS 3 with NAXIS3 = 1, give one channel; NAXIS 3 with NAXIS3 = 3 gives
/// red, green and blue from planes 1, 2, 3. FITS pixel (1, 1) is the lower-left corner, so
/// FITS row 1 becomes the bottom row of the image.
///
/// The physical values v (BSCALE and BZERO applied by cfitsio; undefined BLANK pixels, NaN
/// and +-Inf count as non-finite, become 0 and are flagged in info.NonFiniteSamples) are mapped by
/// the first rule that fits the whole image, all in double precision and rounded half up
/// (FITSInfo::MappingRule): BITPIX 8 with integers 0 ... 255: v x 257; integer BITPIX with integers
/// 0 ... 65535: v; finite values within [0, 1]: round(v x 65535); otherwise min to max over 0 ...
/// 65535. BitsPerSample becomes 8 for the first rule and 16 for the others.
///
/// Progress: "Loading FITS file", one unit per row per channel and pass. The pixels are read
/// once when BITPIX and the scaling fix the rule in advance (BITPIX 8 unscaled, unsigned
/// 16-bit), else the total counts two passes and the second, when the rule expected from
/// BITPIX holds after all, is skipped at once. An abort leaves the image empty and throws
/// AbortProcessEvent.
///
/// Throws, each with the image and file name: UnableToOpenInputFile (an UnableToOpenFile with
/// the reason on a line of its own) when the file cannot be opened or is not a regular file,
/// found out without blocking on a named pipe; UnsupportedFITSImage for an image of another shape;
/// and FileContentsError, with cfitsio's status text and messages or our own reason, for files
/// cfitsio refuses (bad or truncated headers, unsupported BITPIX), files without an image,
/// a chosen HDU that is not in the file or holds no image,
/// sizes beyond what the image model holds or the file can contain, and pixel rows cfitsio
/// cannot deliver. Headers and tiles that cfitsio 4.2 would mishandle are refused the same
/// way before cfitsio meets them: gzip data claiming more than deflate can give, extension
/// headers with malformed column or tile-compression cards, tile pointers outside the heap,
/// gzip tiles that do not end, and HCOMPRESS tiles altogether (its decoder overruns its
/// buffers on damaged data). `image` and `info` are untouched by every refusal made before the
/// pixels are read; a failure while reading them leaves the image empty and `info` untouched.
/// LastFITSMessage() repeats the reason. The file is closed on every path.
///
/// info.HeaderCards: the image HDU's cards; for an extension also the observation cards of
/// the primary header that the extension does not have itself (its own cards win); for a
/// tile-compressed image the header of the image, rebuilt from the table's Z-keywords when
/// cfitsio cannot convert it.
void ReadFITS(RGBImage<unsigned short>& image, const std::string& fileName, FITSInfo& info,
              const FITSHDUChoice& choice = {});

/// Reads the image of the FITS file `fileName` into the float image `image` and describes it
/// in `info`: the file, HDU and shape are chosen, checked and refused, the header read and
/// the progress and abort handled as by the 16-bit ReadFITS above, but the pixels are read in
/// one pass ("Loading FITS file", one unit per row per channel) and not mapped: each sample is
/// the physical value (BSCALE and BZERO applied, in double precision, then held as a 32-bit
/// float), NaN where the file has an undefined (BLANK) pixel, NaN or +-Inf.
/// info.Rule is FITSInfo::Physical, info.Lo and info.Hi the finite range of the physical
/// values (0 and 0 without any), info.NonFinite the number of NaN samples (NonFiniteSamples
/// stays empty: the NaN mark the places); image.BitsPerSample becomes 32 and image.Scale
/// FullScaleOf(image). The exceptions are the 16-bit reader's, of the same types (so that
/// callers catch them alike) but naming no image (FailedImage null); an abort leaves the
/// image empty and throws RGBImage<unsigned short>::AbortProcessEvent.
void ReadFITS(FloatImage& image, const std::string& fileName, FITSInfo& info, const FITSHDUChoice& choice = {});

/// The header cards of the image HDU ReadFITS reads by default, as it gives them in
/// FITSInfo::HeaderCards, without reading the pixels. Throws as ReadFITS does.
std::vector<std::string> ReadFITSHeader(const std::string& fileName);

/// The HDUs of the FITS file `fileName`, in file order, opened and checked as ReadFITS opens
/// and checks it. A later HDU that cannot be read safely ends the list (its index in
/// `unreadableFrom`, else -1), so that a damaged extension after the image still lets the
/// rest be shown. Throws as ReadFITS does when the file itself cannot be opened or its
/// primary header cannot be read.
std::vector<FITSHDUSummary> ListFITSHDUs(const std::string& fileName, int& unreadableFrom);
