/*
 * Builds kernels with FilterKernel::Build and compares sides, weights and sums with fixed numbers.
 * The expected weights fit 1000 * exp(-(d / radius)^order / order), rounded, at distance d from
 * the centre; the side is 2h + 1, where h is the whole part of the distance at which the
 * exponential falls to the cutoff, and at least 1. Other tests rebuild one kernel to see when its
 * array is kept, replaced or left alone by a refused call, and hold SideFor against Build.
 */
#include "engine/FilterKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "engine/ProcessingParameters.h"

namespace {

std::vector<int> Row(const FilterKernel& k, int row) {
  return std::vector<int>(k.Weights.begin() + static_cast<ptrdiff_t>(row) * k.Size,
                          k.Weights.begin() + static_cast<ptrdiff_t>(row + 1) * k.Size);
}

FilterKernel Built(float radius, float order, float cutoff = 0.001f) {
  FilterKernel k;
  k.Build(radius, order, cutoff);
  return k;
}

}  // namespace

TEST(FilterKernel, DefaultIsTwentyOneWide) {
  const FilterKernel k = Built(1.5f, 1.0f);
  // The cut-off distance is 1.5 * ln(1000) = 10.36, so ten cells on either side of the centre and
  // 21 in all.
  ASSERT_EQ(k.Size, 21);
  EXPECT_EQ(k.Half(), 10);
  EXPECT_EQ(Row(k, 10), (std::vector<int>{1, 2, 5, 9, 18, 36, 69, 135, 264, 513, 1000, 513, 264, 135, 69,
                                          36, 18, 9, 5, 2, 1}));
  EXPECT_EQ(k.Sum(), 14200);
}

TEST(FilterKernel, GaussianOfRadiusOne) {
  const FilterKernel k = Built(1.0f, 2.0f);
  ASSERT_EQ(k.Size, 7);
  EXPECT_EQ(Row(k, 3), (std::vector<int>{11, 135, 607, 1000, 607, 135, 11}));
  // One row off the centre the squared distance is 1 + x * x: at x = 3 the weight is 1000 *
  // exp(-5) = 6.7, stored as 7.
  EXPECT_EQ(Row(k, 2), (std::vector<int>{7, 82, 368, 607, 368, 82, 7}));
  EXPECT_EQ(k.At(0, 0), 0);
  EXPECT_EQ(k.At(0, 6), 0);
  EXPECT_EQ(k.At(6, 0), 0);
  EXPECT_EQ(k.At(6, 6), 0);
}

TEST(FilterKernel, GaussianOfRadiusTwo) { EXPECT_EQ(Built(2.0f, 2.0f).Size, 15); }

TEST(FilterKernel, RadiusThreeOrderOneAndAHalf) {
  const FilterKernel k = Built(3.0f, 1.5f);
  ASSERT_EQ(k.Size, 29);
  const std::vector<int> centre = Row(k, 14);
  EXPECT_EQ(std::vector<int>(centre.begin() + 11, centre.begin() + 18),
            (std::vector<int>{513, 696, 880, 1000, 880, 696, 513}));
}

TEST(FilterKernel, TinyRadiusGivesTheMinimumKernel) {
  const FilterKernel k = Built(0.1f, 0.15f);
  // The cut-off distance is about 0.13 of a cell, which alone would leave a single cell; the side
  // still stops at 3, with the eight neighbours rounded to 0.
  ASSERT_EQ(k.Size, 3);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(k.At(r, c), r == 1 && c == 1 ? 1000 : 0) << r << "," << c;
}

TEST(FilterKernel, LargestKernelOfTheParameterRanges) {
  const FilterKernel k = Built(10.0f, 0.37f);
  EXPECT_EQ(k.Size, 253);
  EXPECT_EQ(k.Weights.size(), 253u * 253u);
}

// Weights in 0..1000, centre 1000, symmetric about both axes and both diagonals.
class KernelInvariants : public ::testing::TestWithParam<std::pair<float, float>> {};

TEST_P(KernelInvariants, Hold) {
  const auto [radius, order] = GetParam();
  const FilterKernel k = Built(radius, order);
  ASSERT_EQ(k.Size % 2, 1);
  ASSERT_GE(k.Size, 3);
  const int n = k.Size, h = k.Half();
  EXPECT_EQ(k.At(h, h), 1000);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      const int w = k.At(r, c);
      ASSERT_GE(w, 0);
      ASSERT_LE(w, 1000);
      // Mirroring rows, mirroring columns and swapping row with column together generate the
      // symmetries of the square, so the other diagonal needs no check.
      ASSERT_EQ(w, k.At(n - 1 - r, c));
      ASSERT_EQ(w, k.At(r, n - 1 - c));
      ASSERT_EQ(w, k.At(c, r));
    }
}

INSTANTIATE_TEST_SUITE_P(ParameterRanges, KernelInvariants,
                         ::testing::Values(std::pair{1.5f, 1.0f}, std::pair{1.0f, 2.0f}, std::pair{3.0f, 1.5f},
                                           std::pair{0.1f, 0.15f}, std::pair{10.0f, 3.0f},
                                           std::pair{5.0f, 0.5f}, std::pair{0.35f, 2.5f}));

TEST(FilterKernel, SameSizeReusesTheArray) {
  FilterKernel k;
  k.Build(1.5f, 1.0f, 0.001f);
  const int* before = k.Weights.data();
  k.Build(1.45f, 1.0f, 0.001f);  // cut-off radius about 10.0: still 21 wide
  ASSERT_EQ(k.Size, 21);
  EXPECT_EQ(k.Weights.data(), before);
  EXPECT_NE(k.At(10, 9), 513);  // but the weights were rewritten
}

TEST(FilterKernel, ChangedSizeReplacesTheArray) {
  FilterKernel k;
  k.Build(1.5f, 1.0f, 0.001f);
  k.Build(1.0f, 2.0f, 0.001f);
  EXPECT_EQ(k.Size, 7);
  EXPECT_EQ(k.Weights.size(), 49u);
  // Shrinking the 441-element vector in place would leave its capacity at 441; 49 shows that the
  // larger array was given up.
  EXPECT_EQ(k.Weights.capacity(), 49u);
  EXPECT_EQ(k.At(3, 3), 1000);
  k.Build(1.5f, 1.0f, 0.001f);
  EXPECT_EQ(k.Size, 21);
  EXPECT_EQ(k.Sum(), 14200);
}

TEST(FilterKernel, ClearReleasesTheWeights) {
  FilterKernel k = Built(1.5f, 1.0f);
  k.Clear();
  EXPECT_EQ(k.Size, 0);
  EXPECT_TRUE(k.Weights.empty());
}

TEST(FilterKernel, InvalidParametersThrowAndKeepTheKernel) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // One kernel takes the whole series of refused calls, so the checks at the end show that none of
  // them changed it.
  FilterKernel k = Built(1.5f, 1.0f);
  EXPECT_THROW(k.Build(0.0f, 1.0f, 0.001f), std::invalid_argument);
  EXPECT_THROW(k.Build(-1.0f, 1.0f, 0.001f), std::invalid_argument);
  // NaN compares false with every number, so a plain test for radius <= 0 would let it through.
  EXPECT_THROW(k.Build(nan, 1.0f, 0.001f), std::invalid_argument);
  EXPECT_THROW(k.Build(inf, 1.0f, 0.001f), std::invalid_argument);
  EXPECT_THROW(k.Build(1.5f, 0.0f, 0.001f), std::invalid_argument);
  EXPECT_THROW(k.Build(1.5f, nan, 0.001f), std::invalid_argument);
  // The cutoff must lie strictly between 0 and 1: at 1 the cut-off distance shrinks to 0, and
  // towards 0 it grows without bound.
  EXPECT_THROW(k.Build(1.5f, 1.0f, 0.0f), std::invalid_argument);
  EXPECT_THROW(k.Build(1.5f, 1.0f, 1.0f), std::invalid_argument);
  EXPECT_THROW(k.Build(1.5f, 1.0f, nan), std::invalid_argument);
  EXPECT_THROW(k.Build(1000.0f, 1.0f, 0.001f), std::invalid_argument);  // side beyond MaxSize
  EXPECT_EQ(k.Size, 21);
  EXPECT_EQ(k.Sum(), 14200);
}

// The side is known without the weights: the very size Build gives, 0 where Build refuses,
// and over the accepted ranges at the default cutoff never above the limit the parameters
// file and the command line keep to.
TEST(FilterKernel, SideWithoutTheWeights) {
  namespace R = ParameterRanges;
  int largest = 0;
  FilterKernel k;
  // For a fixed radius the side does not rise steadily with the order: the cut-off distance peaks
  // near order 0.39, where radius 10 gives 126.96 cells and so a side of 253. Trying the ends of
  // the range would miss that peak, hence the sweep.
  for (float radius : {R::FilterRadius.Low, 1.0f, 2.75f, 6.0f, R::FilterRadius.High})
    for (int step = 0; step <= 285; ++step) {
      const float order = R::FilterOrder.Low + 0.01f * static_cast<float>(step);
      const int side = FilterKernel::SideFor(radius, order, 0.001f);
      largest = std::max(largest, side);
      if (step % 15 == 0) {
        k.Build(radius, order, 0.001f);
        ASSERT_EQ(side, k.Size) << radius << " " << order;
      }
    }
  EXPECT_EQ(largest, R::MaxKernelSize);
  EXPECT_EQ(FilterKernel::SideFor(10.0f, 0.37f, 0.001f), 253);
  EXPECT_EQ(FilterKernel::SideFor(10.0f, 0.5f, 1e-6f), 955);
  EXPECT_EQ(FilterKernel::SideFor(10.0f, 0.15f, 1e-6f), 0);  // beyond MaxSize
  EXPECT_EQ(FilterKernel::SideFor(1.5f, 1.0f, 0.0f), 0);
  EXPECT_EQ(FilterKernel::SideFor(1.5f, 1.0f, 1.0f), 0);
  EXPECT_EQ(FilterKernel::SideFor(std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.001f), 0);
}
