/*
 * Builds a synthetic sky whose exact values are known, derives noisy images from it, and measures
 * how far an image lies from the truth. MakeSkyTruth comes first: it fills the planes that the
 * noise, the background mask and the deviation all read. The truth keeps a pointer to its options
 * rather than a copy, so the options must outlive it and stay unchanged. Stars and noise come from
 * seeded generators, so the order of the random draws is part of the result.
 */
#include "tests/support/SyntheticSky.h"

#include <algorithm>
#include <cmath>
#include <random>

double SkyTruth::SkyAt(int channel, int x) const {
  // Runs from 0 at the left edge to 1 at the right; a one-pixel-wide image takes 0 instead of
  // dividing by zero. With Sky 1000, Gradient 200 and Width 101, x = 50 gives 1100 before the
  // channel scale.
  const double t = Width > 1 ? static_cast<double>(x) / (Width - 1) : 0.0;
  return (Options->Sky + Options->Gradient * t) * Options->ChannelScale[channel % 3];
}

void MakeSkyTruth(const SkyOptions& o, SkyTruth& truth) {
  truth.Width = o.Width;
  truth.Height = o.Height;
  truth.Channels = o.Channels;
  truth.Options = &o;
  truth.Stars.clear();
  // The noise generator starts from Seed itself, so this derived seed keeps the star layout from
  // replaying the same random sequence.
  std::mt19937_64 random(o.Seed * 7919 + 17);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (size_t c = 0; c < o.ClassPeaks.size(); ++c)
    for (int s = 0; s < o.StarsPerClass; ++s) {
      SkyStar star;
      // Each star takes four draws in the order X, Y, Peak, Sigma; reordering them changes every
      // field. With Width 100 and StarMargin 10, X falls between 10 and 89, usually between pixel
      // centres.
      star.X = o.StarMargin + unit(random) * (o.Width - 1 - 2 * o.StarMargin);
      star.Y = o.StarMargin + unit(random) * (o.Height - 1 - 2 * o.StarMargin);
      star.Peak = o.ClassPeaks[c] * (0.8 + 0.4 * unit(random));
      star.Sigma = o.SigmaLow + (o.SigmaHigh - o.SigmaLow) * unit(random);
      star.Class = static_cast<int>(c);
      truth.Stars.push_back(star);
    }
  truth.Planes.assign(o.Channels, std::vector<double>(static_cast<size_t>(o.Width) * o.Height));
  for (int c = 0; c < o.Channels; ++c) {
    std::vector<double>& plane = truth.Planes[c];
    for (int y = 0; y < o.Height; ++y)
      for (int x = 0; x < o.Width; ++x)
        plane[static_cast<size_t>(y) * o.Width + x] = truth.SkyAt(c, x);
    const double scale = o.ChannelScale[c % 3];
    for (const SkyStar& star : truth.Stars) {
      // At five sigma a star has fallen to about 4 millionths of its peak, so the cut leaves no
      // visible step. The extra 1 at the far end makes up for the cast dropping the fraction of
      // the centre: X 20.7 with Sigma 1.5 covers columns 12 to 29.
      const int r = static_cast<int>(std::ceil(5 * star.Sigma));
      const int x0 = std::max(0, static_cast<int>(star.X) - r),
                x1 = std::min(o.Width - 1, static_cast<int>(star.X) + r + 1);
      const int y0 = std::max(0, static_cast<int>(star.Y) - r),
                y1 = std::min(o.Height - 1, static_cast<int>(star.Y) + r + 1);
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
          const double dx = x - star.X, dy = y - star.Y;
          // Adding, not assigning, lets overlapping stars sum on top of the sky.
          plane[static_cast<size_t>(y) * o.Width + x] +=
              scale * star.Peak * std::exp(-(dx * dx + dy * dy) / (2 * star.Sigma * star.Sigma));
        }
    }
  }
}

namespace {

// Calls sample(c, i, v) with the noisy value v of every sample of `truth`, channel after
// channel, the noise drawn with the options' seed.
template <class Sample>
void ForEachNoisySample(const SkyTruth& truth, Sample&& sample) {
  const SkyOptions& o = *truth.Options;
  std::mt19937_64 random(o.Seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  const size_t n = static_cast<size_t>(truth.Width) * static_cast<size_t>(truth.Height);
  for (int c = 0; c < truth.Channels; ++c)
    for (size_t i = 0; i < n; ++i) {
      const double clean = truth.Planes[c][i];
      double v = clean;
      // A Gain of 0 leaves out the shot noise. A clean value of 100 at Gain 2 is 200 electrons,
      // which scatter by about 14, or 7 in sample units.
      if (o.Gain > 0) {
        // Poisson of the electrons; a Gaussian of the same variance for large counts (exact
        // enough).
        const double electrons = std::max(clean, 0.0) * o.Gain;
        if (electrons < 1000) {
          std::poisson_distribution<long> poisson(electrons);
          v = static_cast<double>(poisson(random)) / o.Gain;
        } else {
          v = (electrons + std::sqrt(electrons) * gauss(random)) / o.Gain;
        }
      }
      // Added after the division by Gain, so ReadNoise is in sample units.
      v += o.ReadNoise * gauss(random);
      sample(c, i, v);
    }
}

}  // namespace

void MakeNoisySky(const SkyTruth& truth, PixelData<unsigned short>& image) {
  image.Allocate(truth.Width, truth.Height, truth.Channels);
  ForEachNoisySample(truth, [&](int c, size_t i, double v) {
    // Rounding comes before the clamp, and the clamp before the cast, so -3.2 is stored as 0 and
    // 70000 as 65535 instead of wrapping around.
    image.Data[c][i] = static_cast<unsigned short>(std::clamp(std::lround(v), 0L, 65535L));
  });
}

void MakeNoisyFloatSky(const SkyTruth& truth, PixelData<float>& image, double unit) {
  image.Allocate(truth.Width, truth.Height, truth.Channels);
  ForEachNoisySample(truth, [&](int c, size_t i, double v) {
    // For the same truth these are the values behind MakeNoisySky, times unit, but neither rounded
    // to integers nor clamped, so negative samples can occur.
    image.Data[c][i] = static_cast<float>(v * unit);
  });
}

std::vector<uint8_t> SkyBackground(const SkyTruth& truth, int margin, int clearance) {
  const int W = truth.Width, H = truth.Height;
  // Star light anywhere, then spread over the clearance: along the rows, then the columns.
  std::vector<uint8_t> lit(static_cast<size_t>(W) * H, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < truth.Channels; ++c)
        if (truth.Planes[c][static_cast<size_t>(y) * W + x] - truth.SkyAt(c, x) >= 0.5)
          lit[static_cast<size_t>(y) * W + x] = 1;
  // Two passes along one axis each give the same square as a full search. With clearance 2, a lit
  // pixel at (10, 10) marks columns 8 to 12 of its row, then rows 8 to 12 of those columns.
  std::vector<uint8_t> rows(lit.size(), 0), near(lit.size(), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int d = -clearance; d <= clearance && !rows[static_cast<size_t>(y) * W + x]; ++d)
        rows[static_cast<size_t>(y) * W + x] =
            x + d >= 0 && x + d < W && lit[static_cast<size_t>(y) * W + x + d];
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int d = -clearance; d <= clearance && !near[static_cast<size_t>(y) * W + x]; ++d)
        near[static_cast<size_t>(y) * W + x] =
            y + d >= 0 && y + d < H && rows[static_cast<size_t>(y + d) * W + x];
  std::vector<uint8_t> background(lit.size(), 0);
  // Pixels within margin of an edge stay 0, and an image no larger than twice the margin in either
  // direction has no background at all.
  for (int y = margin; y < H - margin; ++y)
    for (int x = margin; x < W - margin; ++x)
      background[static_cast<size_t>(y) * W + x] = near[static_cast<size_t>(y) * W + x] ? 0 : 1;
  return background;
}

double DeviationFromTruth(const PixelData<unsigned short>& image, const SkyTruth& truth,
                          const std::vector<uint8_t>& background, int channel) {
  double squares = 0;
  int64_t n = 0;
  // The mask covers one plane and is indexed like it. Deviations of 3 and 4 give the root of 12.5,
  // about 3.54; an empty mask gives 0, the same as a perfect match.
  for (size_t i = 0; i < background.size(); ++i)
    if (background[i]) {
      const double d = image.Data[channel][i] - truth.Planes[channel][i];
      squares += d * d;
      ++n;
    }
  return n > 0 ? std::sqrt(squares / static_cast<double>(n)) : 0.0;
}

double AsinhStretch(double v, double black, double softness) {
  // The divisor makes 65535 map to itself, while black and anything below it map to 0. With black
  // 1000 and softness 100, v = 1100 comes out near 8060, so faint light is lifted strongly.
  return 65535.0 * std::asinh(std::max(v - black, 0.0) / softness) /
         std::asinh((65535.0 - black) / softness);
}
