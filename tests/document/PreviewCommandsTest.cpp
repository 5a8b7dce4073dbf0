/*
 * Runs the filtered preview and the mask-only preview on a small region of a star field and
 * compares the results with ones computed separately from the same document. A test that needs an
 * image calls Open first, which sets the parameters, the image and the region; Region() then
 * rebuilds that region without going through the host. The results are read from host.Preview,
 * while host.Log holds the host calls in order, so pixels and call sequence are checked side by
 * side. The fault cases stop a command inside a named operation and check what the user is told
 * and what state remains.
 */
#include "document/PreviewCommands.h"
#include "shell/core/Version.h"

#include <gtest/gtest.h>

#include "tests/document/CommandTestSupport.h"

namespace {

class PreviewTest : public CommandTest {
 protected:
  void Open(int channels, bool imageMasks, int iterations = 1) {
    document.Parameters.EnableImageMasks = imageMasks;
    document.Parameters.Iterations = iterations;
    OpenStarField(document, 60, 40, channels);
    // The region covers columns 10 to 39 and rows 6 to 25 before margins, so it lies inside the 60
    // x 40 image with at least 6 samples to spare on each side.
    host.Preview.RegionX = 10;
    host.Preview.RegionY = 6;
    host.RegionWidth = 30;
    host.RegionHeight = 20;
  }
  // The region copy, margins included, as the preview window builds it.
  std::unique_ptr<Image> Region() const {
    PreviewData data;
    // These offsets repeat the ones in Open and must change with them; otherwise the expected
    // samples come from a different part of the image.
    data.RegionX = 10;
    data.RegionY = 6;
    data.Build(document, host.RegionWidth, host.RegionHeight, false);
    return std::move(data.PreviewImage);
  }
  void RunPreview() { Preview(document, host, host.Preview.PreviewImage, host.Preview.PreviewMasks); }
};

struct PreviewCase {
  const char* Name;
  int Channels;
  bool ImageMasks;
  int Iterations;
};

// GoogleTest finds this overload through the namespace of the type and prints the case by name
// rather than as raw bytes.
void PrintTo(const PreviewCase& c, std::ostream* out) { *out << c.Name; }

class PreviewFilters : public PreviewTest, public ::testing::WithParamInterface<PreviewCase> {};

// The region gets exactly what Apply's filter step makes of it, and the masks shown are those
// the filter used; the document image is not touched.
TEST_P(PreviewFilters, TheRegionAsApplyWould) {
  const PreviewCase& c = GetParam();
  Open(c.Channels, c.ImageMasks, c.Iterations);
  const auto image = CopyOf(*document.OpenImage);
  const auto region = Region();
  // Computed before the command runs, from a region of its own, so nothing the command does to the
  // host's preview can leak into the expectation.
  const auto expected = FilteredCopy(*region, document);

  RunPreview();

  ASSERT_TRUE(host.Preview.PreviewImage);
  EXPECT_TRUE(SameSamples(*host.Preview.PreviewImage, *expected));
  EXPECT_TRUE(SameSamples(*document.OpenImage, *image));
  for (int ch = 0; ch < c.Channels; ++ch) {
    ASSERT_TRUE(host.Preview.PreviewMasks[ch]);
    if (c.ImageMasks) {
      // The expected mask comes from the unfiltered region, also in the case with three
      // iterations: the mask shown must not be one derived from partly filtered samples.
      const auto mask = BuildImageMask(*region, ch, document.Levels, document.Parameters.MidtonesBalance, {});
      EXPECT_TRUE(SameSamples(*host.Preview.PreviewMasks[ch], *mask)) << "channel " << ch;
    }
  }
  // The whole log is compared, so an extra, missing or reordered call fails. Abort mode lies
  // within the busy state, and rendering starts once both have ended.
  EXPECT_EQ(host.Log, (std::vector<std::string>{"BeginBusy", "ShowPreviewPage(Image)", "BuildPreviewData(true)",
                                                "EnterAbortMode", "LeaveAbortMode", "EndBusy", "RenderPreview(true)",
                                                "InvalidatePreviews", "DisablePreviewButtons"}));
  EXPECT_TRUE(messages.Shown.empty());
  // The masks are held separately in host.Preview, so the image must not keep a pointer to one,
  // nor a progress event, after the command returns.
  EXPECT_EQ(host.Preview.PreviewImage->Mask, nullptr);
  EXPECT_FALSE(host.Preview.PreviewImage->Monitor.Assigned());
  EXPECT_FALSE(ScratchFilesExist());
  // A preview does not count as a change to the document.
  EXPECT_EQ(document.ModifiedCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewFilters,
                         ::testing::Values(PreviewCase{"RGBUniform", 3, false, 1},
                                           PreviewCase{"RGBImageMasksThreeIterations", 3, true, 3},
                                           PreviewCase{"GrayImageMasks", 1, true, 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Preview Mask reshapes the image masks with the mask levels and filters nothing; with image
// masks off the uniform masks are shown as built.
TEST_F(PreviewTest, PreviewMaskComputesTheMasksOnly) {
  for (const bool imageMasks : {true, false}) {
    SCOPED_TRACE(imageMasks ? "image masks" : "uniform mask");
    Open(3, imageMasks);
    // Each channel gets its own levels, so a mask built with another channel's values would not
    // match.
    document.Levels.ShadowsLevel = {0.01f, 0.02f, 0.03f};
    document.Levels.HighlightsLevel = {0.5f, 0.6f, 0.7f};
    document.Parameters.MidtonesBalance = 0.3f;
    // The fixture is shared by both rounds; without this the second exact comparison would also
    // see the calls of the first.
    host.Log.clear();
    PreviewMask(document, host, host.Preview.PreviewMasks);

    ASSERT_TRUE(host.Preview.PreviewImage);
    // Equality with a freshly built region shows that the image samples were left unfiltered.
    EXPECT_TRUE(SameSamples(*host.Preview.PreviewImage, *Region()));
    for (int c = 0; c < 3; ++c) {
      ASSERT_TRUE(host.Preview.PreviewMasks[c]);
      std::unique_ptr<PixelData<unsigned short>> expected;
      if (imageMasks) {
        expected = BuildImageMask(*Region(), c, document.Levels, 0.3f, {});
      } else {
        expected = BuildUniformMask(*Region(), document.Parameters.UniformMask, {});
      }
      EXPECT_TRUE(SameSamples(*host.Preview.PreviewMasks[c], *expected)) << "channel " << c;
      EXPECT_FALSE(host.Preview.PreviewMasks[c]->Monitor.Assigned());
    }
    EXPECT_EQ(host.Log, (std::vector<std::string>{"BeginBusy", "ShowPreviewPage(Mask)", "BuildPreviewData(true)",
                                                  "EnterAbortMode", "LeaveAbortMode", "EndBusy",
                                                  "RenderPreview(true)", "InvalidatePreviews",
                                                  "DisableMaskPreviewButton"}));
  }
  EXPECT_TRUE(messages.Shown.empty());
}

// Stopped anywhere, a preview renders nothing, reports as the kind of stop asks, and leaves no
// event or mask behind; the busy state ends.
struct PreviewFaultCase {
  const char* Name;
  bool MaskOnly;
  Fault Kind;
  const char* At;  // the operation in which the fault comes
};

void PrintTo(const PreviewFaultCase& c, std::ostream* out) { *out << c.Name; }

class PreviewFault : public PreviewTest, public ::testing::WithParamInterface<PreviewFaultCase> {};

TEST_P(PreviewFault, RendersNothingAndLeavesNothingAssigned) {
  const PreviewFaultCase& c = GetParam();
  Open(3, true, 2);
  document.Levels.HighlightsLevel = {0.5f, 0.5f, 0.5f};  // so the masks go through their table
  const auto image = CopyOf(*document.OpenImage);
  host.InjectAt(0, c.Kind, c.At);
  if (c.MaskOnly)
    PreviewMask(document, host, host.Preview.PreviewMasks);
  else
    RunPreview();

  // Without this check a case whose operation was never reached would say nothing about handling
  // the fault.
  ASSERT_TRUE(host.Injections[0].Fired);
  EXPECT_EQ(host.Count("RenderPreview(true)"), 0);
  EXPECT_EQ(host.Count("DisablePreviewButtons") + host.Count("DisableMaskPreviewButton"), 0);
  EXPECT_EQ(host.BusyDepth, 0);
  EXPECT_FALSE(host.AbortMode);
  // With EndBusy as the last entry, none of the calls that follow it on success, such as
  // InvalidatePreviews, took place.
  EXPECT_EQ(host.Log.back(), "EndBusy");
  ASSERT_TRUE(host.Preview.PreviewImage);
  EXPECT_EQ(host.Preview.PreviewImage->Mask, nullptr);
  EXPECT_FALSE(host.Preview.PreviewImage->Monitor.Assigned());
  // A mask may be null here, as the fault can come before it is made; one that exists must have no
  // event left.
  for (const auto& mask : host.Preview.PreviewMasks) EXPECT_FALSE(mask && mask->Monitor.Assigned());
  EXPECT_TRUE(SameSamples(*document.OpenImage, *image));
  // An abort is silent, since the user asked for it; the other kinds each show one particular
  // message or report.
  switch (c.Kind) {
    case Fault::Abort:
      EXPECT_TRUE(messages.Shown.empty());
      break;
    case Fault::ImageException:
      EXPECT_EQ(messages.Shown, (std::vector<ShownMessage>{
                                    {"File write error", "File I/O Error", MessageIcon::Warning, MessageButtons::Ok}}));
      break;
    case Fault::Unexpected:
      EXPECT_TRUE(messages.OnlyUnexpectedReport());
      break;
    case Fault::OutOfMemory:
      EXPECT_EQ(messages.Shown, (std::vector<ShownMessage>{{InjectedOutOfMemoryText, ApplicationTitle(),
                                                            MessageIcon::Warning, MessageButtons::Ok}}));
      break;
  }
}

// The mask-only cases fail in the transformation, because that command runs no convolution.
// UnexpectedInTheMasks stops the full preview while it is still at its masks.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewFault,
    ::testing::Values(PreviewFaultCase{"AbortInTheFilter", false, Fault::Abort, "Performing convolution"},
                      PreviewFaultCase{"FailureInTheFilter", false, Fault::ImageException, "Performing convolution"},
                      PreviewFaultCase{"UnexpectedInTheMasks", false, Fault::Unexpected, "Applying transformation"},
                      PreviewFaultCase{"MaskAbort", true, Fault::Abort, "Applying transformation"},
                      PreviewFaultCase{"MaskFailure", true, Fault::ImageException, "Applying transformation"},
                      PreviewFaultCase{"OutOfMemoryInTheFilter", false, Fault::OutOfMemory, "Performing convolution"},
                      PreviewFaultCase{"MaskOutOfMemory", true, Fault::OutOfMemory, "Applying transformation"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Open is not called, so the document has no image; the empty log shows that both commands return
// before even BeginBusy.
TEST_F(PreviewTest, NothingWithoutAnImage) {
  RunPreview();
  PreviewMask(document, host, host.Preview.PreviewMasks);
  EXPECT_TRUE(host.Log.empty());
}

}  // namespace
