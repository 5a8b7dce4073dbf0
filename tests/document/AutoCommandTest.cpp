/*
 * Runs ChooseAutoParameters against a fake host that records busy calls, progress and status text,
 * then checks the wording of AutoParametersText on its own. Expected values come from calling the
 * engine's estimators directly on copies of the same image, so the command is held to the engine's
 * results and not to fixed numbers. The fixture supplies a fresh document, host and message
 * recorder for each command test.
 */
#include "document/AutoCommand.h"

#include <gtest/gtest.h>

#include "engine/AutoParameters.h"
#include "engine/BackgroundNoise.h"
#include "tests/document/CommandTestSupport.h"

namespace {

using AutoCommandTest = CommandTest;

// Counts the progress calls that open an estimate, those with Count 0 under this message; later
// calls of the same estimate have a higher Count and add nothing.
int EstimateStarts(const FakeCommandHost& host) {
  int n = 0;
  for (const ReceivedProgress& call : host.Progress) n += call.Message == "Estimating noise" && call.Count == 0;
  return n;
}

// The choice of zelor-cli --auto, made in one busy section, the document left as it was.
TEST_F(AutoCommandTest, ChoosesTheEngineParametersWhileBusy) {
  OpenStarField(document, 64, 48, 3);
  const std::unique_ptr<Image> original = CopyOf(*document.OpenImage);
  const ProcessingParameters before = document.Parameters;
  // The estimate gets a throwaway copy, so whatever it does to its argument cannot reach the image
  // compared at the end.
  const std::vector<NoiseSigma> noise = EstimateNoiseOfChannels(*CopyOf(*original));
  const ProcessingParameters expected = AutoParameters(noise, 4.5f);

  const std::optional<AutoChoice> chosen = ChooseAutoParameters(document, host, 4.5f);
  // Stops the test here when nothing was chosen, since the lines below dereference the optional.
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->Parameters.FilterRadius, expected.FilterRadius);
  EXPECT_EQ(chosen->Parameters.FilterOrder, expected.FilterOrder);
  EXPECT_EQ(chosen->Parameters.EdgesProtectionDarkThreshold, expected.EdgesProtectionDarkThreshold);
  EXPECT_EQ(chosen->Parameters.EdgesProtectionBrightThreshold,
            expected.EdgesProtectionBrightThreshold);
  EXPECT_EQ(chosen->Parameters.UniformMask, expected.UniformMask);
  // Mirrored borders go with the choice; the document keeps its own mode until the caller
  // passes the choice on.
  EXPECT_EQ(chosen->Border, BorderMode::Mirror);
  EXPECT_EQ(document.Border, BorderMode::Zero);
  // The whole log is compared, so an ImageChanged between the two entries would fail too.
  EXPECT_EQ(host.Log, (std::vector<std::string>{"BeginBusy", "EndBusy"}));
  EXPECT_EQ(host.BusyDepth, 0);
  // The choice from the fine-scale estimate; the status line names the background noise.
  EXPECT_EQ(EstimateStarts(host), 2);
  EXPECT_EQ(host.StatusText,
            AutoParametersText(EstimateBackgroundNoiseOfChannels(*CopyOf(*original)), 4.5f));
  EXPECT_TRUE(messages.Shown.empty());
  EXPECT_TRUE(SameSamples(*document.OpenImage, *original));
  EXPECT_EQ(document.Parameters.FilterRadius, before.FilterRadius);
  EXPECT_EQ(document.ModifiedCount, 0);
  EXPECT_FALSE(document.UndoAvailable);
}

TEST_F(AutoCommandTest, NothingWithoutAnImage) {
  // No image was opened; the empty log below shows that the command returns before it enters the
  // busy state.
  EXPECT_FALSE(ChooseAutoParameters(document, host, AutoStrength::Default).has_value());
  EXPECT_TRUE(host.Log.empty());
  EXPECT_TRUE(host.Progress.empty());
}

// A failure of the estimate is reported after the busy state ended, and chooses nothing.
TEST_F(AutoCommandTest, AFailureIsReportedAndChoosesNothing) {
  OpenStarField(document, 64, 48, 1);
  host.InjectAt(0, Fault::ImageException, "Estimating noise");
  // Holds the busy depth at the latest progress call; -1 would mean that none arrived.
  int busyWhenShown = -1;
  host.OnProgress = [&](const ReceivedProgress&) { busyWhenShown = host.BusyDepth; };
  EXPECT_FALSE(ChooseAutoParameters(document, host, AutoStrength::Default).has_value());
  EXPECT_EQ(busyWhenShown, 1);
  EXPECT_EQ(host.BusyDepth, 0);
  EXPECT_EQ(messages.Shown, (std::vector<ShownMessage>{{"File write error", "File I/O Error",
                                                        MessageIcon::Warning, MessageButtons::Ok}}));
  // A failed estimate leaves no parameter text in the status line.
  EXPECT_EQ(host.StatusText, "");
}

TEST(AutoParametersTextTest, NamesTheNoiseOfEveryChannelAndTheStrength) {
  std::vector<NoiseSigma> noise(3);
  // The three values cover rounding to two decimals: 12.344 goes down to 12.34, 11.2 is padded to
  // 11.20 and 1305.126 goes up to 1305.13.
  noise[0].Samples = 12.344;
  noise[1].Samples = 11.2;
  noise[2].Samples = 1305.126;
  EXPECT_EQ(AutoParametersText(noise, 3.0f),
            "Auto parameters for noise sigma 12.34, 11.20, 1305.13 (16-bit samples), strength 3.00");
  // One channel gives a single number without a comma.
  EXPECT_EQ(AutoParametersText({noise[1]}, 1.25f),
            "Auto parameters for noise sigma 11.20 (16-bit samples), strength 1.25");
}

}  // namespace
