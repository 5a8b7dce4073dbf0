// The kernel size line for built, rebuilt and cleared kernels.

#include "shell/core/EngineTexts.h"

#include <gtest/gtest.h>

namespace {

TEST(MatrixSizeTextTest, GivesTheSideAndTheElementCount) {
  FilterKernel kernel;
  EXPECT_EQ(MatrixSizeText(kernel), " Matrix size: 0, 0 elements");
  kernel.Build(1.5f, 1.0f, 0.001f);
  EXPECT_EQ(MatrixSizeText(kernel), " Matrix size: 21, 441 elements");
  kernel.Build(1.0f, 2.0f, 0.001f);
  EXPECT_EQ(MatrixSizeText(kernel), " Matrix size: 7, 49 elements");
  kernel.Build(10.0f, 0.37f, 0.001f);  // the largest kernel of the parameter ranges
  EXPECT_EQ(MatrixSizeText(kernel), " Matrix size: 253, 64009 elements");
  kernel.Clear();
  EXPECT_EQ(MatrixSizeText(kernel), " Matrix size: 0, 0 elements");
}

}  // namespace
