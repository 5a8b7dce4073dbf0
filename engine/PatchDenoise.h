#pragma once
// The patch method of noise reduction: non-local means. Every sample becomes a weighted mean
// of the samples around it (a search window), each weighted by how much the small patch of
// pixels about it looks like the patch about the sample itself, in units of the noise. A
// star's core finds no patch like its own and keeps its value and profile; the sky finds many
// and is averaged over all of them.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/NoiseEstimate.h"
#include "engine/NoiseStabiliser.h"
#include "image/PixelData.h"
#include "image/SampleScale.h"

/// The parameters of the patch method.
struct PatchParameters {
  /// Patches of (2 PatchRadius + 1)^2 pixels (1 ... 3).
  int PatchRadius = 1;
  /// A search window of (2 SearchRadius + 1)^2 pixels about each sample (1 ... 15).
  int SearchRadius = 5;
  /// The width of the weights, in noise deviations (0.05 ... 10): a candidate whose patch
  /// differs from the sample's by a mean squared difference of d (in units of the noise
  /// variance) has the weight exp(-max(d - Offset, 0) / Smoothing^2).
  float Smoothing = 0.5f;
  /// The distance below which candidates count in full (0 ... 2): 2 is what two patches of
  /// the same sky differ by on average, so that they are all averaged alike; lower values
  /// make the method gentler than the least Smoothing can.
  float Offset = 2.0f;
  /// The noise deviation of each channel, as a fraction of the full scale (0 ... 1); the
  /// patch distance adds the channels' squared differences each in units of its own noise,
  /// so that all channels of a pixel share its weights and colour noise is averaged with the
  /// brightness noise. One entry per channel of the image; one entry serves every channel.
  std::vector<double> Noise{0.001};
  /// How each channel's noise varies with the level (one curve per channel, or one for all);
  /// empty: the deviations of Noise at every level. With curves, patches are compared in
  /// units of the noise at their own levels (NoiseStabiliser): as many candidates count in
  /// the bright parts of a frame as in its dark sky.
  std::vector<NoiseCurve> Curves;

  bool operator==(const PatchParameters&) const = default;
};

/// The stabilisers of the patch distances of each of `channels` channels: of the channel's
/// curve, or of its constant Noise.
std::vector<NoiseStabiliser> Stabilisers(const PatchParameters& p, int channels, const SampleScale& scale);

/// Whether every field of `p` lies in its range (Noise: one or more entries; curves: one or
/// more points at finite, strictly ascending levels, deviations within 0 ... 1).
bool PatchParametersWithinRanges(const PatchParameters& p);

/// The parameters as the command line's words: "patch radius 1, search radius 5, ...".
std::string PatchParametersText(const PatchParameters& p);

/// Runs the patch method on every channel of a float image of full scale `scale` (the unit
/// of Noise). A missing sample (NaN) stays missing and is left out of every patch distance
/// and mean; beyond the edges the image counts as missing, so edges need no other rule: a
/// patch distance is the mean over the pixel pairs present in both patches, a candidate with
/// no such pair has no weight. The sample itself always counts with weight 1.
/// Reports "Comparing patches" over Height units (rows), with the image's Monitor. An abort
/// throws AbortProcessEvent and leaves the image untouched (the result is built beside it and
/// takes its place once complete: the image's size again in memory, plus some rows per
/// thread). Throws std::invalid_argument for parameters out of range or a Noise list that
/// fits neither one nor every channel.
void PatchDenoise(PixelData<float>& image, const PatchParameters& parameters,
                  const SampleScale& scale);

/// The same on a 16-bit image (full scale 0 ... 65535): the samples as floats, the results
/// rounded half up.
void PatchDenoise(PixelData<unsigned short>& image, const PatchParameters& parameters);
