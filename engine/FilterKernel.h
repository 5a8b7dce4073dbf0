#pragma once
// The smoothing kernel: n x n integer weights sampling a generalised Gaussian profile.

#include <cstdint>
#include <string>
#include <vector>

class FilterKernel {
 public:
  /// Rebuilds size and weights in place from radius r, order k and cutoff c. The array is
  /// reused when the size does not change. Throws std::invalid_argument for values that are
  /// not finite and positive, a cutoff outside (0, 1), or a kernel side above MaxSize.
  void Build(float radius, float order, float cutoff);
  /// The side n that Build gives for radius r, order k and cutoff c, computed without the
  /// weights; 0 for the values Build refuses (also a side above MaxSize).
  static int SideFor(float radius, float order, float cutoff);
  /// Releases the weights; Size becomes 0.
  void Clear();

  int Half() const { return Size / 2; }
  int64_t Sum() const;
  int At(int row, int column) const { return Weights[static_cast<size_t>(row) * Size + column]; }

  static constexpr int MaxSize = 1025;

  int Size = 0;              ///< odd side n >= 3 once built, 0 before
  std::vector<int> Weights;  ///< n x n, row-major, each 0..1000, centre 1000
};

