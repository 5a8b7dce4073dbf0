/*
 * Writes the text for the pixel under the pointer: position, channel values in the file's units,
 * and sky coordinates where the header gives them. The constructor reduces the file's sample
 * mapping to an offset and a step, which ValueText applies in reverse to 16-bit samples; float
 * samples are shown as held. In both Text overloads (x, y) indexes the planes passed in, while
 * (sx, sy) is the place in the open image and serves position, sky and the undefined flags.
 */
#include "views/core/PixelReadout.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// The rules both FITSInfo and FloatSampleMapping number alike.
constexpr int Bytes = 1, UnitRange = 3, MinimumToMaximum = 4;

std::string Fixed(double value, int decimals) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return std::string(text, end.ptr);
}

std::string Significant(double value, int digits) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
  return std::string(text, end.ptr);
}

// to_chars writes a minus sign but no plus, so the plus is put in front here.
std::string Signed(double value, int decimals) {
  std::string text = Fixed(value, decimals);
  if (!(value < 0)) text.insert(text.begin(), '+');
  return text;
}

}  // namespace

PixelReadout::PixelReadout(const ImageSource& source, int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)) {
  int rule = 0;
  double lo = 0, hi = 0;
  if (source.Type == InputFileType::FITS) {
    fits_ = true;
    rule = source.FITS.Rule;
    lo = source.FITS.Lo;
    hi = source.FITS.Hi;
    // In FITS a negative BITPIX means floating-point data, whose undefined samples are NaN;
    // integer data marks them with BLANK.
    blankIsNaN_ = source.FITS.BitPix < 0;
    // Left empty when nothing is undefined, which switches the flag test in Text off.
    if (source.FITS.NonFinite > 0) undefined_ = source.FITS.NonFiniteSamples;
    wcs_ = FITSWorldCoordinates(source.FITS.HeaderCards);
  } else {
    rule = source.Float.Rule;
    lo = source.Float.Lo;
    hi = source.Float.Hi;
    if (source.Float.NonFinite > 0) undefined_ = source.Float.NonFiniteSamples;
  }
  samples_ = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  // Each case inverts the mapping to 16 bits: a byte 100 was stored as 25700, and 25700 / 257
  // gives 100 again. Any other rule keeps offset 0 and step 1, so samples print as integers.
  if (rule == Bytes) {
    scale_ = 1.0 / 257;
    integral_ = false;
  } else if (rule == UnitRange) {
    scale_ = 1.0 / 65535;
    integral_ = false;
  } else if (rule == MinimumToMaximum) {
    lo_ = lo;
    scale_ = (hi - lo) / 65535;
    integral_ = false;
  }
}

std::string PixelReadout::ValueText(unsigned short v) const {
  if (integral_) return std::to_string(v);
  const double value = lo_ + v * scale_;
  // With equal ends the step is 0, and the logarithms below would have no usable result.
  if (!(scale_ > 0) || !std::isfinite(scale_)) return Significant(value, 7);  // a flat image
  const double largest = std::max(std::fabs(lo_), std::fabs(lo_ + 65535 * scale_));
  if (largest >= 1e-3 && largest < 1e7) {
    // Fixed decimals down to the step: 0.000015 for [0, 1], 0.004 for bytes, 1 for 0 ... 1e6.
    const int decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(scale_))), 0, 9);
    return Fixed(value, decimals);
  }
  // Very large or small ranges get just enough significant digits to separate neighbouring steps:
  // for 0 to 1e8 the ratio is 65535, its logarithm 4.8 rounds up to 5, and one more makes 6.
  const int digits = std::clamp(static_cast<int>(std::ceil(std::log10(largest / scale_))) + 1, 3, 10);
  return Significant(value, digits);
}

std::string PixelReadout::PositionText(int sx, int sy) const {
  // In an image 100 rows high the top-left pixel reads x 1, y 100, and the bottom row y 1.
  if (fits_) return "x " + std::to_string(sx + 1) + "  y " + std::to_string(height_ - sy) + " (FITS, from 1)";
  return "x " + std::to_string(sx) + "  y " + std::to_string(sy) + " (from 0)";
}

std::string PixelReadout::SkyText(int sx, int sy) const {
  if (!fits_) return {};
  const auto sky = wcs_.At(sx + 1, height_ - sy);
  if (!sky) return {};
  return "\nRA " + FITSWorldCoordinates::RAText(sky->RA) + "  Dec " +
         FITSWorldCoordinates::DecText(sky->Dec) + "  (" + Fixed(sky->RA, 6) + "°, " +
         Signed(sky->Dec, 6) + "°)";
}

std::string PixelReadout::FloatValueText(float v) {
  if (std::isnan(v)) return "NaN";
  const double value = v;
  // Infinity equals its own floor but fails the size limit, so it goes to the general format.
  if (value == std::floor(value) && std::fabs(value) < 1e7) return Fixed(value, 0);
  return Significant(value, 7);
}

namespace {
const char* const ChannelNames[] = {"R", "G", "B"};
}

std::string PixelReadout::Text(const FloatImage& samples, int x, int y, int sx, int sy) const {
  if (samples.Empty() || x < 0 || y < 0 || x >= samples.Width || y >= samples.Height) return {};
  std::string text = PositionText(sx, sy);
  const size_t at = static_cast<size_t>(y) * static_cast<size_t>(samples.Width) + static_cast<size_t>(x);
  for (int c = 0; c < samples.NumberOfChannels; ++c) {
    text += c == 0 ? "   " : "  ";
    text += samples.NumberOfChannels == 1 ? "K" : c < 3 ? ChannelNames[c] : "?";
    text += ' ';
    const float v = samples.Data[c][at];
    text += std::isnan(v) && !blankIsNaN_ ? std::string("blank") : FloatValueText(v);
  }
  return text + SkyText(sx, sy);
}

std::string PixelReadout::Text(const Image& samples, int x, int y, int sx, int sy) const {
  if (samples.Empty() || x < 0 || y < 0 || x >= samples.Width || y >= samples.Height) return {};
  std::string text = PositionText(sx, sy);
  static const char* const Names[] = {"R", "G", "B"};
  const size_t at = static_cast<size_t>(y) * static_cast<size_t>(samples.Width) + static_cast<size_t>(x);
  // The flags cover the whole open image, so they are used only if (sx, sy) lies inside it and
  // their number matches its pixels times the channels; otherwise every sample shows its value.
  const bool flagged = !undefined_.empty() && sx >= 0 && sy >= 0 && sx < width_ && sy < height_ &&
                       undefined_.size() == samples_ * static_cast<size_t>(samples.NumberOfChannels);
  for (int c = 0; c < samples.NumberOfChannels; ++c) {
    text += c == 0 ? "   " : "  ";
    text += samples.NumberOfChannels == 1 ? "K" : c < 3 ? Names[c] : "?";
    text += ' ';
    // Flags lie plane after plane: in a 100 x 50 image, channel 1 at (3, 2) is 5000 + 200 + 3 =
    // 5203.
    const size_t index = static_cast<size_t>(c) * samples_ +
                         static_cast<size_t>(sy) * static_cast<size_t>(width_) + static_cast<size_t>(sx);
    if (flagged && index < undefined_.size() && undefined_[index])
      text += blankIsNaN_ ? "NaN" : "blank";
    else
      text += ValueText(samples.Data[c][at]);
  }
  return text + SkyText(sx, sy);
}
