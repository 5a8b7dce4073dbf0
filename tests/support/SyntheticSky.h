#pragma once
// Star fields with known truth for the noise estimate and the quality benchmark: Gaussian
// stars of chosen peaks and widths on a sky gradient, then Poisson and read noise.

#include <cstdint>
#include <vector>

#include "image/PixelData.h"

struct SkyStar {
  double X = 0, Y = 0;  ///< centre, pixels
  double Peak = 0;      ///< above the sky, in samples (may exceed 65535: saturated)
  double Sigma = 1;     ///< Gaussian width, pixels
  int Class = 0;        ///< index of its brightness class
};

struct SkyOptions {
  int Width = 512, Height = 384, Channels = 1;
  double Sky = 2000;       ///< background at the left edge, samples
  double Gradient = 1000;  ///< added from the left edge to the right edge, samples
  double Gain = 0;         ///< electrons per sample for the Poisson noise; 0: none
  double ReadNoise = 30;   ///< Gaussian noise, samples
  std::vector<double> ClassPeaks = {300, 1500, 8000, 80000};
  int StarsPerClass = 40;
  double SigmaLow = 1.0, SigmaHigh = 2.5;  ///< star widths are drawn evenly in between
  int StarMargin = 12;  ///< no star centre closer to an edge (the border stays sky)
  double ChannelScale[3] = {1.0, 0.8, 0.6};  ///< colour of sky and stars per channel
  uint64_t Seed = 1;
};

/// The truth: per channel a plane of noiseless samples (double, not clipped) and the stars.
struct SkyTruth {
  int Width = 0, Height = 0, Channels = 0;
  std::vector<std::vector<double>> Planes;
  std::vector<SkyStar> Stars;
  double SkyAt(int channel, int x) const;  ///< noiseless background of column x
  const SkyOptions* Options = nullptr;
};

/// Builds the noiseless field; `options` must outlive `truth`.
void MakeSkyTruth(const SkyOptions& options, SkyTruth& truth);

/// The noisy 16-bit image of `truth` (noise drawn with the options' seed), clipped to 0 ... 65535.
void MakeNoisySky(const SkyTruth& truth, PixelData<unsigned short>& image);
/// The same noise (the same draws) kept as floats, neither rounded nor clipped, in units of
/// `unit` per sample (value = unit x (truth + noise)): the float frame of the same field.
void MakeNoisyFloatSky(const SkyTruth& truth, PixelData<float>& image, double unit = 1.0);

/// The pixels of pure sky: 1 where no channel has star light of half a sample or more within
/// `clearance` pixels (a square about the pixel: room for a smoothing to carry the light
/// out) and the pixel is at least `margin` pixels from every edge, else 0 (one per pixel).
std::vector<uint8_t> SkyBackground(const SkyTruth& truth, int margin = 16, int clearance = 0);

/// The true background noise of `channel` of `image`: the root mean square of (image - truth)
/// over the pixels of `background`, in samples.
double DeviationFromTruth(const PixelData<unsigned short>& image, const SkyTruth& truth,
                          const std::vector<uint8_t>& background, int channel);

/// The asinh stretch of a sample: 65535 asinh(max(v - black, 0) / softness) / asinh((65535 - black)
/// / softness).
double AsinhStretch(double v, double black, double softness);
