/*
 * Lays out HISTORY text on 72-character cards. DenoiseHistory passes its options through Append,
 * which pads at card ends; JoinedHistory pads between runs, so each run's layout still holds after
 * joining.
 */
#include "document/FITSHistory.h"

#include <charconv>

#include "shell/core/Version.h"

namespace {

std::string Shortest(float value) {
  // Room for any finite float in fixed notation: at most 39 digits before the point, under 50
  // characters for the tiniest.
  char text[64];
  // Fixed notation: the options take plain decimals only.
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr;
  return std::string(text, end);
}

// cfitsio continues a long HISTORY text on further cards every 72 characters; a piece that
// would cross that line is moved onto the next card by padding, so no option is split.
constexpr size_t HistoryCardText = 72;

void Append(std::string& text, const std::string& piece) {
  const size_t used = text.size() % HistoryCardText;
  // With 60 characters used, an 11-character piece just fits after its space (72); a 12-character
  // one gets 12 spaces and opens the next card. After an exactly full card the separating space
  // leads the next one.
  if (used != 0 && used + 1 + piece.size() > HistoryCardText)
    text.append(HistoryCardText - used, ' ');
  else if (!text.empty()) text += ' ';
  text += piece;
}

}  // namespace

std::string DenoiseHistory(const ProcessingParameters& p, BorderMode border) {
  std::string text = ApplicationTitle() + " denoise";
  const auto option = [&text](const char* name, float value) {
    // Name and value form one piece, so padding cannot part them.
    Append(text, std::string(name) + " " + Shortest(value));
  };
  option("--radius", p.FilterRadius);
  option("--order", p.FilterOrder);
  Append(text, "--iterations " + std::to_string(p.Iterations));
  if (p.EnableEdgesProtectionDark) {
    option("--dark-threshold", p.EdgesProtectionDarkThreshold);
    option("--dark-amount", p.EdgesProtectionDarkAmount);
  } else {
    Append(text, "--no-dark");
  }
  if (p.EnableEdgesProtectionBright) {
    option("--bright-threshold", p.EdgesProtectionBrightThreshold);
    option("--bright-amount", p.EdgesProtectionBrightAmount);
  } else {
    Append(text, "--no-bright");
  }
  option("--uniform-mask", p.UniformMask);
  if (p.EnableImageMasks) {
    Append(text, "--image-masks");
    option("--shadows-clip", p.ShadowsClip);
    option("--highlights-clip", p.HighlightsClip);
    option("--midtones", p.MidtonesBalance);
  } else {
    Append(text, "--no-image-masks");
  }
  Append(text, std::string("--border ") + BorderModeText(border));
  return text;
}

std::string ConvertHistory() { return ApplicationTitle() + " convert"; }

std::string JoinedHistory(const std::vector<std::string>& runs) {
  std::string text;
  for (const std::string& run : runs) {
    // A run ending at 100 gets 44 spaces, so the next starts at 144; empty text or whole cards get
    // none.
    if (text.size() % HistoryCardText != 0)
      text.append(HistoryCardText - text.size() % HistoryCardText, ' ');
    text += run;
  }
  return text;
}
