/*
 * Holds the fast sample operations (invert, fill, lookup table, inverted copy) to plain loops that
 * define their results. Each comparison runs both versions on equal copies with the same scripted
 * abort, then compares the samples, the recorded event calls and whether an abort was thrown. The
 * loops fix what a threaded version may not change: at which sample an abort takes hold, and how
 * far progress has come at each call. The thread count is a setting that outlives a test, so tests
 * that change it put it back to 0.
 */
#include "engine/SampleOperations.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "engine/EngineThreads.h"
#include "tests/engine/ProgressRecorder.h"
#include "tests/support/StarField.h"

namespace {

using Image = PixelData<unsigned short>;

// Shifting a 32-bit value by 32 or more is undefined, so the channel number is tested first;
// channels from 32 on count as not selected.
bool Selected(uint32_t channels, int c) { return c < 32 && (channels >> c) & 1u; }

// The sample-by-sample definitions. An abort stops the whole operation at the unit whose tick
// or advance reported it.
void LiteralInvert(Image& image, uint32_t channels) {
  const int64_t n = static_cast<int64_t>(image.PlaneSize());
  // The total covers the unselected channels too. They are advanced over in one go, so the count
  // still ends at the total.
  image.Monitor.BeginProgress("Inverting image", n * image.NumberOfChannels);
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    if (!Selected(channels, c)) {
      if (image.Monitor.ProgressAdvance(n)) break;
      continue;
    }
    int64_t i = 0;
    for (; i < n; ++i) {
      // The tick comes before the store, so the sample whose tick reports the abort keeps its old
      // value.
      if (image.Monitor.ProgressTick()) break;
      image.Data[c][i] = static_cast<unsigned short>(65535 - image.Data[c][i]);
    }
    // The break above leaves only the sample loop. An index short of n is the sign of an abort and
    // ends the channel loop as well.
    if (i < n) break;
  }
  if (image.Monitor.Abort) throw Image::AbortProcessEvent(&image);
}

void LiteralFill(Image& image, unsigned short value, uint32_t channels) {
  const int64_t n = static_cast<int64_t>(image.PlaneSize());
  image.Monitor.BeginProgress("Filling image", n * image.NumberOfChannels);
  for (int c = 0; c < image.NumberOfChannels; ++c) {
    if (!Selected(channels, c)) {
      if (image.Monitor.ProgressAdvance(n)) break;
      continue;
    }
    // Black and white are written as a whole plane before progress is told, so an abort here
    // leaves that plane completely filled. Other values stop in the middle of a plane.
    if (value == 0 || value == 65535) {
      std::fill(image.Data[c], image.Data[c] + n, value);
      if (image.Monitor.ProgressAdvance(n)) break;
      continue;
    }
    int64_t i = 0;
    for (; i < n; ++i) {
      if (image.Monitor.ProgressTick()) break;
      image.Data[c][i] = value;
    }
    if (i < n) break;
  }
  if (image.Monitor.Abort) throw Image::AbortProcessEvent(&image);
}

// Works in place: each sample is read as an index once and then overwritten. The total is one
// plane, as a single channel is touched.
void LiteralApplyLookupTable(Image& image, int channel, const unsigned short* table) {
  const int64_t n = static_cast<int64_t>(image.PlaneSize());
  image.Monitor.BeginProgress("Applying transformation", n);
  for (int64_t i = 0; i < n; ++i) {
    if (image.Monitor.ProgressTick()) break;
    image.Data[channel][i] = table[image.Data[channel][i]];
  }
  if (image.Monitor.Abort) throw Image::AbortProcessEvent(&image);
}

// The factor is odd, so modulo 65536 no two values share an entry. Entry minus index is 40502v +
// 17, which is odd and so cannot be 0: a lookup changes each sample, and a skipped one shows up.
// The largest product, about 2.65 billion, still fits 32 bits.
std::vector<unsigned short> ScrambleTable() {
  std::vector<unsigned short> table(65536);
  for (unsigned v = 0; v < 65536; ++v) table[v] = static_cast<unsigned short>(v * 40503u + 17u);
  return table;
}

using Operation = std::function<void(Image&)>;

// An operation with its arguments bound, next to the loop that defines it, so that both can be run
// on any image.
struct OperationCase {
  const char* Name;
  Operation Fast;
  Operation Literal;
};

// The cases keep only a pointer to this data. Being static, the table outlives them and is built
// once.
const std::vector<unsigned short>& Table() {
  static const std::vector<unsigned short> table = ScrambleTable();
  return table;
}

// The channel masks (2 is green, 4 blue, 5 red and blue, 7 the three together) put unselected
// channels before, between and after selected ones, so skipping is tried at each position. The
// fills cover both extremes, which have a path of their own, and ordinary levels.
std::vector<OperationCase> Operations() {
  return {
      {"invert_all", [](Image& i) { Invert(i, ~0u); }, [](Image& i) { LiteralInvert(i, ~0u); }},
      {"invert_green", [](Image& i) { Invert(i, 2); }, [](Image& i) { LiteralInvert(i, 2); }},
      {"invert_red_blue", [](Image& i) { Invert(i, 5); }, [](Image& i) { LiteralInvert(i, 5); }},
      {"fill_black", [](Image& i) { Fill(i, 0, 7); }, [](Image& i) { LiteralFill(i, 0, 7); }},
      {"fill_white_blue", [](Image& i) { Fill(i, 65535, 4); }, [](Image& i) { LiteralFill(i, 65535, 4); }},
      {"fill_level", [](Image& i) { Fill(i, 52428, 7); }, [](Image& i) { LiteralFill(i, 52428, 7); }},
      {"fill_level_green", [](Image& i) { Fill(i, 6554, 2); }, [](Image& i) { LiteralFill(i, 6554, 2); }},
      {"table_red", [](Image& i) { ApplyLookupTable(i, 0, Table().data()); },
       [](Image& i) { LiteralApplyLookupTable(i, 0, Table().data()); }},
      {"table_blue", [](Image& i) { ApplyLookupTable(i, 2, Table().data()); },
       [](Image& i) { LiteralApplyLookupTable(i, 2, Table().data()); }},
  };
}

// Runs both versions on copies of `source` with the same abort script; they must leave the
// same samples, make the same event calls and both throw or both return.
void ExpectSameAsLiteral(const OperationCase& op, const Image& source, int64_t abortAt) {
  Image fast, literal;
  CopySamples(source, fast);
  CopySamples(source, literal);
  ProgressRecorder expected, actual;
  // An index of -1 matches no call, so that script lets both versions run to their end. An index
  // past the last call does the same.
  expected.AbortAtCall = actual.AbortAtCall = abortAt;
  literal.Monitor.Event = expected.Event();
  fast.Monitor.Event = actual.Event();
  bool literalAborted = false, fastAborted = false;
  try {
    op.Literal(literal);
  } catch (const Image::AbortProcessEvent&) {
    literalAborted = true;
  }
  try {
    op.Fast(fast);
  } catch (const Image::AbortProcessEvent& e) {
    fastAborted = true;
    // The exception has to name the image being worked on, not a temporary used inside the
    // operation.
    EXPECT_EQ(e.FailedImage, &fast);
  }
  EXPECT_EQ(fastAborted, literalAborted) << op.Name << " abort at " << abortAt;
  EXPECT_EQ(actual.Calls, expected.Calls) << op.Name << " abort at " << abortAt;
  // Compared after an abort too: samples that workers computed ahead of the aborting call must not
  // be visible in the image.
  EXPECT_TRUE(SameSamples(fast, literal)) << op.Name << " abort at " << abortAt;
}

}  // namespace

TEST(SampleOperations, InvertSelectedChannelsOnly) {
  Image image;
  MakeRandomImage(image, 5, 3, 3, 1);
  Image before;
  CopySamples(image, before);
  Invert(image, 0b101 | 0xFFFFFFF8u);  // red and blue; bits beyond the channels are ignored
  for (size_t i = 0; i < image.PlaneSize(); ++i) {
    EXPECT_EQ(image.Data[0][i], 65535 - before.Data[0][i]);
    EXPECT_EQ(image.Data[1][i], before.Data[1][i]);
    EXPECT_EQ(image.Data[2][i], 65535 - before.Data[2][i]);
  }
}

TEST(SampleOperations, FillAndLookupTable) {
  Image image;
  MakeRandomImage(image, 7, 4, 3, 2);
  Fill(image, 1234, 0b010);
  EXPECT_TRUE(std::all_of(image.Data[1], image.Data[1] + image.PlaneSize(), [](auto v) { return v == 1234; }));
  Fill(image, 65535, 0b001);
  EXPECT_TRUE(std::all_of(image.Data[0], image.Data[0] + image.PlaneSize(), [](auto v) { return v == 65535; }));
  const std::vector<unsigned short> table = ScrambleTable();
  Image before;
  CopySamples(image, before);
  // Channel 2 still holds its random samples, as the fills above went to channels 1 and 0, so the
  // table is read at scattered entries.
  ApplyLookupTable(image, 2, table.data());
  for (size_t i = 0; i < image.PlaneSize(); ++i) EXPECT_EQ(image.Data[2][i], table[before.Data[2][i]]);
  EXPECT_TRUE(std::equal(image.Data[0], image.Data[0] + image.PlaneSize(), before.Data[0]));
}

TEST(SampleOperations, ExtremeFillsAdvanceByWholePlanes) {
  Image image;
  MakeRandomImage(image, 100, 30, 3, 3);
  ProgressRecorder recorder;
  image.Monitor.Event = recorder.Event();
  // Of the four calls one is the start and three are planes of 3000. The last plane belongs to the
  // unselected channel, which advances the count without being written.
  Fill(image, 0, 0b011);
  EXPECT_EQ(recorder.Calls, (std::vector<ProgressCall>{{"Filling image", 0, 9000},
                                                       {"Filling image", 3000, 9000},
                                                       {"Filling image", 6000, 9000},
                                                       {"Filling image", 9000, 9000}}));
}

TEST(SampleOperations, OtherFillsTickEverySample) {
  Image image;
  MakeRandomImage(image, 10, 10, 1, 3);
  ProgressRecorder recorder;
  image.Monitor.Event = recorder.Event();
  Fill(image, 1, 1);
  // 100 samples are fewer than the 256 or so steps a pass is divided into, so each sample makes a
  // call; the start makes it 101.
  EXPECT_EQ(recorder.Calls.size(), 101u);
  EXPECT_EQ(recorder.Calls.back(), (ProgressCall{"Filling image", 100, 100}));
}

TEST(SampleOperations, ProgressTotals) {
  Image image;
  MakeRandomImage(image, 40, 25, 3, 3);
  ProgressRecorder recorder;
  image.Monitor.Event = recorder.Event();
  // Just the first channel is inverted, yet the total is 3 x 1000.
  Invert(image, 1);
  EXPECT_EQ(recorder.Calls.front(), (ProgressCall{"Inverting image", 0, 3000}));
  EXPECT_EQ(recorder.Calls.back(), (ProgressCall{"Inverting image", 3000, 3000}));
  recorder.Calls.clear();
  // The lookup table reports one plane only, unlike the inversion above. The temporary table lives
  // until the call returns, which is as long as it is needed.
  ApplyLookupTable(image, 1, ScrambleTable().data());
  EXPECT_EQ(recorder.Calls.front(), (ProgressCall{"Applying transformation", 0, 1000}));
  EXPECT_EQ(recorder.Calls.back(), (ProgressCall{"Applying transformation", 1000, 1000}));
}

// Every operation against its literal loop: on a small image (Step 1), a medium one, and a
// large one whose batches between events are split over the workers; with and without
// aborts at calls in the first, a middle and the last channel.
class SampleOperationSchedule : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(SampleOperationSchedule, MatchesTheLiteralLoop) {
  const auto [width, height] = GetParam();
  Image source;
  // The seed depends on the size alone, so a failing case comes up again with the same samples.
  MakeRandomImage(source, width, height, 3, width * 31 + height);
  // The large image costs most of the time, so it gets a short list: no abort, one early and one
  // late.
  const bool large = source.PlaneSize() > 1000000;
  const std::vector<int64_t> aborts =
      large ? std::vector<int64_t>{-1, 86, 256} : std::vector<int64_t>{-1, 1, 2, 50, 85, 86, 170, 171, 200, 255, 256, 300};
  // One worker runs the batches inline, several compute ahead of the events.
  for (int threads : {1, 0}) {
    SetEngineThreads(threads);
    for (const OperationCase& op : Operations())
      for (int64_t abortAt : aborts) ExpectSameAsLiteral(op, source, abortAt);
  }
  SetEngineThreads(0);
}

// The 9 x 7 image has 189 samples in three channels and thus at most 190 calls. The abort indexes
// from 200 on are not reached there, and both versions must return normally.
INSTANTIATE_TEST_SUITE_P(Sizes, SampleOperationSchedule,
                         ::testing::Values(std::pair{9, 7}, std::pair{331, 197}, std::pair{2400, 1400}));

TEST(SampleOperations, AbortLeavesLaterSamplesUntouched) {
  Image image;
  MakeRandomImage(image, 1000, 1000, 1, 12);
  Image before;
  CopySamples(image, before);
  ProgressRecorder recorder;
  recorder.AbortAtCall = 100;  // Step 3906: the tick of sample 100 x 3906 - 1 aborts
  image.Monitor.Event = recorder.Event();
  EXPECT_THROW(Invert(image, 1), Image::AbortProcessEvent);
  // Sample 390599 is the one whose tick aborts. The 390599 samples before it are inverted, and it
  // keeps its value together with those after it.
  const size_t stop = 100 * 3906 - 1;
  for (size_t i = 0; i < image.PlaneSize(); ++i)
    ASSERT_EQ(image.Data[0][i], i < stop ? 65535 - before.Data[0][i] : before.Data[0][i]) << i;
}

TEST(SampleOperations, WithoutAnEventEverythingIsDone) {
  Image image, literal;
  MakeRandomImage(image, 1500, 900, 3, 13);
  CopySamples(image, literal);
  Invert(image, 7);
  LiteralInvert(literal, 7);
  EXPECT_TRUE(SameSamples(image, literal));
  // With no event there is nobody to report to, and the count must stay where it was.
  EXPECT_EQ(image.Monitor.Count, 0);
}

TEST(SampleOperations, TheThreadCountDoesNotChangeTheResult) {
  Image source;
  MakeRandomImage(source, 1100, 800, 3, 14);
  // No event is assigned here, so the work need not be cut at calls and only the split over the
  // workers can make a difference.
  for (int threads : {1, 2, 6, 0}) {
    SetEngineThreads(threads);
    for (const OperationCase& op : Operations()) {
      Image fast, literal;
      CopySamples(source, fast);
      CopySamples(source, literal);
      op.Fast(fast);
      op.Literal(literal);
      EXPECT_TRUE(SameSamples(fast, literal)) << op.Name << " threads " << threads;
    }
  }
  SetEngineThreads(0);
}

// The image masks' inverted copy against the copy and Invert it replaces: same samples, same
// event calls, same abort, on one worker and many.
TEST(SampleOperations, InvertedCopyIsTheCopyInverted) {
  Image source;
  MakeRandomImage(source, 700, 500, 2, 15);
  for (int threads : {1, 2, 4, 7, 0}) {
    SetEngineThreads(threads);
    for (int64_t abortAt :
         {int64_t{-1}, int64_t{1}, int64_t{50}, int64_t{86}, int64_t{255}, int64_t{256}}) {
      // fused gets a size but no samples; InvertedCopy has to write the whole plane. copied starts
      // as the plain copy that Invert then changes in place.
      Image fused, copied;
      fused.Allocate(700, 500, 1);
      copied.Allocate(700, 500, 1);
      // Channel 1 of the source is used, so reading the first plane by mistake would show.
      std::copy_n(source.Data[1], source.PlaneSize(), copied.Data[0]);
      ProgressRecorder expected, actual;
      expected.AbortAtCall = actual.AbortAtCall = abortAt;
      copied.Monitor.Event = expected.Event();
      fused.Monitor.Event = actual.Event();
      bool copiedAborted = false, fusedAborted = false;
      try {
        Invert(copied, 1);
      } catch (const Image::AbortProcessEvent&) {
        copiedAborted = true;
      }
      try {
        InvertedCopy(source.Data[1], fused);
      } catch (const Image::AbortProcessEvent& e) {
        fusedAborted = true;
        EXPECT_EQ(e.FailedImage, &fused);
      }
      EXPECT_EQ(fusedAborted, copiedAborted) << threads << " threads, abort at " << abortAt;
      EXPECT_EQ(actual.Calls, expected.Calls) << threads << " threads, abort at " << abortAt;
      // After an abort the rest of copied is still the uninverted source. InvertedCopy must
      // therefore fill the samples beyond the stopping point with plain copies and not leave them
      // unset.
      EXPECT_TRUE(SameSamples(fused, copied)) << threads << " threads, abort at " << abortAt;
    }
  }
  SetEngineThreads(0);
  // Here the destination has two channels and is also where the samples come from; it is refused
  // with an exception and not inverted in place.
  EXPECT_THROW(InvertedCopy(source.Data[0], source), std::invalid_argument);
}

TEST(SampleOperations, LookupTableOnAMissingChannelThrows) {
  Image image;
  MakeRandomImage(image, 4, 4, 1, 1);
  // The channel index starts at 0, so 1 is already missing in a one-channel image.
  EXPECT_THROW(ApplyLookupTable(image, 1, ScrambleTable().data()), std::invalid_argument);
}
