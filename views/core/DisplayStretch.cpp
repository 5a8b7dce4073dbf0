#include "views/core/DisplayStretch.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

constexpr int Values = 65536;

// ---- The algorithm ---------------------------------------------------------------------

// Table entry v: the curve at v / 65535, rounded to a screen byte with halves up.
void FillTable(const StretchCurve& curve, uint8_t* table) {
  const double range = 1.0 - curve.Shadows;
  for (int v = 0; v < Values; ++v) {
    const double x = v / 65535.0;
    const double y =
        x <= curve.Shadows ? 0.0 : MidtonesTransfer(curve.Midtones, (x - curve.Shadows) / range);
    table[v] = static_cast<uint8_t>(std::clamp(std::floor(255.0 * y + 0.5), 0.0, 255.0));
  }
}

}  // namespace

double MidtonesTransfer(double m, double x) { return (m - 1.0) * x / ((2.0 * m - 1.0) * x - m); }

std::optional<StretchCurve> AutoStretchCurve(const ChannelLevels& levels) {
  if (!(levels.MAD > 0)) return std::nullopt;
  const double median = levels.Median / 65535.0;
  const double sigma = MADToSigma * levels.MAD / 65535.0;
  StretchCurve curve;
  curve.Shadows = std::clamp(median + AutoStretchShadowsClipping * sigma, 0.0, 1.0);
  // With a positive MAD the median lies above the black point and below 65535, so the
  // background after the black point is in (0, 1) and so is the balance that maps it to the
  // target: the function's inverse at the target, MidtonesTransfer(x0, t) = MTF(t, x0).
  const double background = (median - curve.Shadows) / (1.0 - curve.Shadows);
  curve.Midtones = MidtonesTransfer(AutoStretchTargetBackground, background);
  return curve;
}

DisplayStretch::DisplayStretch() {
  const uint8_t* linear = LinearDisplayTable();
  tables_ = {linear, linear, linear};
}

DisplayStretch DisplayStretch::Auto(const std::vector<ChannelLevels>& levels, bool linked) {
  if (levels.size() != 1 && levels.size() != 3)
    throw std::invalid_argument("DisplayStretch: levels for 1 or 3 channels");
  std::vector<ChannelLevels> curves = levels;
  if (linked) {
    ChannelLevels mean;
    for (const ChannelLevels& l : levels) {
      mean.Median += l.Median / static_cast<double>(levels.size());
      mean.MAD += l.MAD / static_cast<double>(levels.size());
    }
    curves.assign(1, mean);
  }
  DisplayStretch stretch;
  auto storage = std::make_shared<std::vector<uint8_t>>(curves.size() * Values);
  std::array<const uint8_t*, 3> tables = stretch.tables_;
  for (size_t c = 0; c < curves.size(); ++c) {
    const std::optional<StretchCurve> curve = AutoStretchCurve(curves[c]);
    if (!curve) continue;  // shown linear
    uint8_t* table = storage->data() + c * Values;
    FillTable(*curve, table);
    tables[c] = table;
  }
  if (curves.size() == 1) tables[1] = tables[2] = tables[0];
  stretch.storage_ = std::move(storage);
  stretch.tables_ = tables;
  return stretch;
}

DisplayStretch DisplayStretch::Auto(const PixelData<unsigned short>& image, bool linked) {
  return Auto(MeasureChannelLevels(image), linked);
}
