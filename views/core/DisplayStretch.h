#pragma once
// Display stretches: the tables through which the renderer turns 16-bit samples into screen
// bytes. "Linear" is the straight 16-to-8-bit mapping. "Auto stretch" lifts linear data, whose
// sky sits near black, with a midtones transfer function per channel: the black point goes a
// fixed number of noise sigmas below the median background, and the midtones balance puts the
// background at a quarter of the screen range. Only the display changes, never the image.
// Qt-free.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "image/PixelData.h"
#include "views/core/ChannelLevels.h"
#include "views/core/DisplayBitmap.h"

/// How the image view and the preview window show the samples.
enum class DisplayStretchMode { Linear, AutoStretch };

/// The black point, in noise sigmas from the median (negative: below it).
inline constexpr double AutoStretchShadowsClipping = -2.8;
/// The factor from the MAD to the sigma of normally distributed noise.
inline constexpr double MADToSigma = 1.4826;
/// Where the auto stretch puts the median background, as a fraction of the screen range.
inline constexpr double AutoStretchTargetBackground = 0.25;

/// The midtones transfer function with balance m (0 < m < 1) at x in [0, 1]:
/// (m - 1) x / ((2m - 1) x - m). It maps 0 to 0, m to 1/2 and 1 to 1.
double MidtonesTransfer(double m, double x);

/// One channel's auto stretch curve, as fractions of the 16-bit range: samples at or below
/// Shadows show black, the rest (x - Shadows) / (1 - Shadows) through MidtonesTransfer(Midtones).
struct StretchCurve {
  double Shadows = 0;
  double Midtones = 0.5;
};

/// The auto stretch curve for a channel with `levels`: Shadows = median + (-2.8) x 1.4826 x MAD
/// (limited to 0 .. 1), and the balance that maps the median to 0.25. None when the MAD is
/// zero (more than half of the samples share one value: a flat or saturated channel has no
/// noise to set a black point from); such a channel is shown linear.
std::optional<StretchCurve> AutoStretchCurve(const ChannelLevels& levels);

/// A display stretch: one 65536-entry table to screen bytes per channel. Copies share the
/// tables, which never change.
class DisplayStretch {
 public:
  /// "Linear": LinearDisplayTable for every channel, the renderer's own mapping.
  DisplayStretch();

  /// "Auto stretch" of an image whose channels have `levels` (one entry for a gray image,
  /// three for RGB): each channel's table follows its own AutoStretchCurve, or with `linked`
  /// all channels follow the curve of the channels' mean median and mean MAD, which keeps the
  /// colour balance of the data. Throws std::invalid_argument for other than 1 or 3 entries.
  static DisplayStretch Auto(const std::vector<ChannelLevels>& levels, bool linked = false);
  /// "Auto stretch" measured on the whole of `image` (MeasureChannelLevels).
  static DisplayStretch Auto(const PixelData<unsigned short>& image, bool linked = false);

  /// The table of `channel` (0 red, 1 green, 2 blue); a gray stretch has one table for all.
  const uint8_t* Table(int channel) const { return tables_[channel]; }
  /// The tables for the renderer.
  DisplayTables Tables() const { return {tables_}; }
  /// The table of `channel` for all three, for that channel drawn alone as a gray image.
  DisplayTables ChannelTables(int channel) const {
    return {{tables_[channel], tables_[channel], tables_[channel]}};
  }

 private:
  std::shared_ptr<const std::vector<uint8_t>> storage_;  // the stretched tables; none if linear
  std::array<const uint8_t*, 3> tables_;
};
