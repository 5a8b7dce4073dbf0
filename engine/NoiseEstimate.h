#pragma once
// A robust estimate of the fine-scale noise of each channel: the standard deviation of
// Gaussian noise that would give the samples' pixel-to-pixel fluctuations. It is what the
// automatic parameters are chosen from (they take the image as white noise); it is not the
// image's noise once the image has been smoothed, since smoothing removes the pixel-to-pixel
// part first: the noise shown to the user is EstimateBackgroundNoise (BackgroundNoise.h).

#include <vector>

#include "image/PixelData.h"
#include "image/SampleScale.h"

/// The noise of one channel, in sample units (0 ... 65535) and as a fraction of 65535 (the
/// unit of the edge-protection thresholds).
struct NoiseSigma {
  double Samples = 0;
  /// How the noise varies across the image: the 5th, 15th, ... 95th percentiles (ten values,
  /// samples) of the local noise of 64 x 64 tiles; empty when no tile could be measured.
  std::vector<double> LocalLevels;
  double Fraction() const { return Samples / 65535.0; }
};

/// Estimates the noise of `channel`: the median absolute value of a high-pass (the centre
/// minus the mean of its four neighbours), scaled to the standard deviation of white
/// Gaussian noise. The high-pass removes gradients; the median ignores stars and other
/// structure as long as they cover less than about a third of the image. Pixels at 0 or
/// 65535 (clipped) and the outermost rows and columns are left out. A channel with fewer
/// than 3 x 3 samples, or nothing but clipped pixels, gives 0. The local levels come from a
/// second pass: per tile, the mean absolute high-pass of the values within 4 deviations of
/// the estimate, read as the deviation of a Gaussian truncated there; tiles with more than
/// half their pixels clipped or beyond those deviations (stars, nebulae) are left out.
/// Reports "Estimating noise" over Height units (rows) and throws AbortProcessEvent when
/// the event asks to abort. Throws std::invalid_argument for a channel the image lacks.
NoiseSigma EstimateNoise(PixelData<unsigned short>& image, int channel);

/// EstimateNoise of every channel in order, under one progress run of
/// Height x NumberOfChannels units.
std::vector<NoiseSigma> EstimateNoiseOfChannels(PixelData<unsigned short>& image);

/// The same for a float image, in the same units: Samples and LocalLevels are fractions of
/// `scale` times 65535 (so that Fraction() is the fraction of the scale). Missing samples
/// (NaN) are left out with every high-pass that reads them; pixels at or beyond the scale's
/// Lo or Hi count as clipped. The high-pass values are counted in bins of one step of 65535
/// (where the result equals the 16-bit estimate of the same integer samples) unless their
/// median, taken first on a sample of the rows, is below 8 steps: then in bins of 1/64 of
/// that median, so that a noise of a step or less is measured as finely as a larger one.
NoiseSigma EstimateNoise(PixelData<float>& image, int channel, const SampleScale& scale);

/// EstimateNoise of every channel of a float image, under one progress run of
/// Height x NumberOfChannels units.
std::vector<NoiseSigma> EstimateNoiseOfChannels(PixelData<float>& image, const SampleScale& scale);
