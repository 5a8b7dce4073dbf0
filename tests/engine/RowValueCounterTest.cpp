#include "engine/RowValueCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "engine/EngineThreads.h"
#include "engine/Histogram.h"
#include "tests/support/StarField.h"

namespace {

using Image = RGBImage<unsigned short>;

std::vector<uint64_t> CountedAfresh(Image& image, int channel) {
  std::vector<uint64_t> counts(65536);
  CountSampleValues(image, counts.data(), channel);
  return counts;
}

std::vector<uint64_t> Held(SampleValueCounts& counts, Image& image, int channel) {
  const uint64_t* values = counts.Of(image, channel);
  return std::vector<uint64_t>(values, values + 65536);
}

// Rows in strips of `rows` (the last one shorter), each handed in once and in order, on one
// worker and on many: the counts are those of one pass over the finished planes.
TEST(RowValueCounter, RowsHandedInOnceInOrderGiveTheCountsOfTheImage) {
  Image image;
  MakeNoisyStarField(image, 301, 257, 3);
  for (const int threads : {1, 2, 0})
    for (const int rows : {1, 7, 256, 257, 1000}) {
      SetEngineThreads(threads);
      RowValueCounter counter;
      for (int first = 0; first < image.Height; first += rows)
        counter.RowsStored(image, first, std::min(rows, image.Height - first));
      SampleValueCounts counts;
      ASSERT_TRUE(counter.Finish(image, counts)) << threads << " " << rows;
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(Held(counts, image, c), CountedAfresh(image, c)) << threads << " " << rows << " " << c;
    }
  SetEngineThreads(0);
}

// Whatever leaves the counts short of one pass over the whole image is refused, and the
// counts handed to Finish stay as they were (counted afresh at their first use).
TEST(RowValueCounter, RefusesRowsMissingRepeatedOrOfAnotherImage) {
  Image image, other;
  MakeNoisyStarField(image, 120, 90, 3);
  MakeNoisyStarField(other, 120, 90, 3, 2);
  struct Case {
    const char* Name;
    std::vector<std::pair<int, int>> Strips;  // first row, rows
    bool OtherImageInTheMiddle = false;
  };
  const Case cases[] = {
      {"last rows missing", {{0, 40}, {40, 40}}},
      {"a strip skipped", {{0, 40}, {80, 10}}},
      {"a strip repeated", {{0, 40}, {0, 40}, {40, 50}}},
      {"beyond the last row", {{0, 40}, {40, 60}}},
      {"nothing", {}},
      {"another image's rows", {{0, 40}, {40, 10}, {50, 40}}, true},
  };
  for (const Case& c : cases) {
    RowValueCounter counter;
    for (size_t i = 0; i < c.Strips.size(); ++i)
      counter.RowsStored(c.OtherImageInTheMiddle && i == 1 ? other : image, c.Strips[i].first,
                         c.Strips[i].second);
    SampleValueCounts counts;
    EXPECT_FALSE(counter.Finish(image, counts)) << c.Name;
    EXPECT_EQ(Held(counts, image, 1), CountedAfresh(image, 1)) << c.Name;
  }
  // The whole of one image, finished against another.
  RowValueCounter counter;
  counter.RowsStored(image, 0, image.Height);
  SampleValueCounts counts;
  EXPECT_FALSE(counter.Finish(other, counts));
}

// A counter left before Finish (a read that failed) waits for its workers: the planes may
// go right after it.
TEST(RowValueCounter, LeftUnfinishedItWaitsForItsWorkers) {
  for (int run = 0; run < 20; ++run) {
    auto image = std::make_unique<Image>();
    MakeNoisyStarField(*image, 200, 400, 3, run + 1);
    {
      RowValueCounter counter;
      for (int first = 0; first < 300; first += 10) counter.RowsStored(*image, first, 10);
    }
    image.reset();
  }
}

}  // namespace
