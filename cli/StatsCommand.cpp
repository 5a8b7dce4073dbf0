/*
 * Measures an image and prints per-channel statistics and background noise as a table or as JSON.
 * Run checks the HDU choice, reads the file, and then takes one of two paths: float images are
 * measured on their float samples relative to their full scale, others on their integer samples.
 * Both paths fill the same records and noise vectors, one entry per channel, so the two printers
 * need not know which was taken. A SampleScale pointer, null for integer images, tells them
 * whether to print the full scale first.
 */
#include "cli/StatsCommand.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "cli/Command.h"
#include "cli/FileCommand.h"
#include "cli/HDUOption.h"
#include "cli/Json.h"
#include "document/InputImage.h"
#include "engine/AssignedEvent.h"
#include "engine/BackgroundNoise.h"
#include "engine/Statistics.h"
#include "shell/core/NumericEntry.h"
#include "shell/core/StatisticsText.h"

namespace {

// Shared between CLI11, which writes here while parsing, and the Run closure, which reads it
// later; the closure's shared pointer keeps it alive.
struct StatsOptions {
  std::string File;
  bool Json = false;
  HDUOption HDU;
};

std::string Cell(const std::string& text, int width, bool left = false) {
  char cell[128];
  // The width is a minimum: shorter text is padded on the left or right, longer text is not cut to
  // it and pushes the following columns along. Only the buffer limits the length, to 127
  // characters.
  std::snprintf(cell, sizeof cell, left ? "%-*s" : "%*s", width, text.c_str());
  return cell;
}

// One block per scale: a header row with the channel names, the six rows, then the noise; for
// a float image (`floatScale`) first the full scale the fractions refer to.
void PrintTable(Console& console, const std::vector<ChannelStatistics>& records,
                const std::vector<NoiseSigma>& noise, const SampleScale* floatScale) {
  if (floatScale)
    console.Result("Full scale: " + JsonDouble(floatScale->Lo) + " ... " + JsonDouble(floatScale->Hi) + "\n");
  // Indexed modulo 3 below, so the lookup stays inside the array for any channel count. A single
  // channel is headed Gray instead.
  static const char* const rgb[] = {"Red", "Green", "Blue"};
  const auto& captions = StatisticsRowCaptions();
  const StatisticsScale scales[] = {StatisticsScale::Normalized, StatisticsScale::EightBits, StatisticsScale::SixteenBits};
  bool first = true;
  for (const StatisticsScale scale : scales) {
    if (!first) console.Result("");
    first = false;
    std::string header = Cell(StatisticsScaleCaption(scale), 20, true);
    for (size_t c = 0; c < records.size(); ++c) header += Cell(records.size() == 1 ? "Gray" : rgb[c % 3], 13);
    console.Result(header);
    // The texts come per channel but are printed per row, so they are collected first and then
    // read across: texts[channel][row]. With three channels a line is 20 + 3 x 13 = 59 characters
    // wide.
    std::vector<std::array<std::string, 6>> texts;
    for (const ChannelStatistics& record : records) texts.push_back(StatisticsTexts(record, scale));
    for (size_t row = 0; row < captions.size(); ++row) {
      std::string line = Cell(captions[row], 20, true);
      for (const auto& channel : texts) line += Cell(channel[row], 13);
      console.Result(line);
    }
    std::string line = Cell("Noise (sigma)", 20, true);
    // Noise has its own loop because it is not among the six texts of StatisticsTexts. Its vector
    // has to follow the channel order of records to land under the right heading.
    for (const NoiseSigma& channel : noise) line += Cell(NoiseText(channel, scale), 13);
    console.Result(line);
  }
}

// Builds the whole object in one string and hands it over in a single call. full_scale appears
// only for float images, so a reader of the output can tell by that key what the fractions refer
// to.
void PrintJson(Console& console, const std::vector<ChannelStatistics>& records,
               const std::vector<NoiseSigma>& noise, const SampleScale* floatScale) {
  std::string json = "{";
  if (floatScale) json += "\"full_scale\": [" + JsonDouble(floatScale->Lo) + ", " + JsonDouble(floatScale->Hi) + "], ";
  json += "\"channels\": [";
  for (size_t c = 0; c < records.size(); ++c) {
    const ChannelStatistics& r = records[c];
    // The separator goes before each entry, with a comma from the second on, so none trails after
    // the last channel.
    json += c == 0 ? "\n  " : ",\n  ";
    json += "{\"Mean\": " + JsonNumber(r.Mean) + ", \"Median\": " + JsonNumber(r.Median) +
            ", \"StdDev\": " + JsonNumber(r.StdDev) + ", \"AvgDev\": " + JsonNumber(r.AvgDev) +
            ", \"ShadowsLimit\": " + JsonNumber(r.ShadowsLimit) + ", \"HighlightsLimit\": " + JsonNumber(r.HighlightsLimit) + "}";
  }
  json += "\n], \"noise\": [";
  for (size_t c = 0; c < noise.size(); ++c)
    json += (c == 0 ? "" : ", ") + JsonNumber(NoiseFraction(noise[c]));
  json += "]}";
  console.Result(json);
}

}  // namespace

Command AddStatsCommand(CLI::App& app) {
  // Parsing happens after this function returns, so the bound variables cannot be locals; Run
  // holds a copy of this pointer.
  auto options = std::make_shared<StatsOptions>();
  CLI::App* command = app.add_subcommand(
      "stats",
      "Per-channel mean, median, standard and average deviation, shadows and highlights limits and "
      "the "
      "estimated background noise (sigma), normalised, in 8 bits and in 16 bits (of a float image: of its "
      "full scale, measured on its float samples with the NaN left out)");
  command->add_option("FILE", options->File, std::string("Image file ") + InputFileNames)->required();
  options->HDU.Register(*command);
  command->add_flag(
      "--json", options->Json,
      std::string("Print {\"channels\": [{\"Mean\", \"Median\", \"StdDev\", \"AvgDev\", \"ShadowsLimit\", "
                  "\"HighlightsLimit\"}, ...], \"noise\": [...]} with the fractions of 65536 (9 significant "
                  "digits); "
                  "noise is the estimated deviation of the background noise of each channel; a float image "
                  "(FITS, 32-bit float or signed TIFF) gives fractions of its full scale, first as "
                  "{\"full_scale\": [lo, hi], ...}, where ") +
          FullScaleRule);

  Command result;
  result.App = command;
  result.Run = [options](Console& console) {
    // The HDU choice is checked against the file name before RunFileCommand starts, so a wrong
    // option is reported before the image is read.
    const FITSHDUChoice hdu = options->HDU.Check({options->File});
    return RunFileCommand(console, options->File, [&] {
      auto input = std::make_unique<InputImage>();
      const ProgressEvent event = console.Event();
      ReadInputImage(options->File, *input, event, nullptr, hdu);
      std::vector<ChannelStatistics> records;
      std::vector<NoiseSigma> noise;
      if (input->IsFloat()) {
        // The float data itself, NaN left out, as fractions of its full scale.
        FloatImage& image = input->Floats;
        // The vector is sized first because ComputeStatistics fills an existing element,
        // records[c], for channel c.
        records.resize(static_cast<size_t>(image.NumberOfChannels));
        // The event is assigned to the image that is measured, so each branch has its own object,
        // limited to that branch's scope.
        AssignedEvent assigned(image, event);
        for (int c = 0; c < image.NumberOfChannels; ++c) ComputeStatistics(image, image.Scale, records[c], c);
        noise = EstimateBackgroundNoiseOfChannels(image, image.Scale);
      } else {
        records.resize(static_cast<size_t>(input->Image.NumberOfChannels));
        AssignedEvent assigned(input->Image, event);
        // No scale is passed here, unlike in the float branch: integer samples need no full scale
        // from the file to be expressed as fractions.
        for (int c = 0; c < input->Image.NumberOfChannels; ++c) ComputeStatistics(input->Image, records[c], c);
        noise = EstimateBackgroundNoiseOfChannels(input->Image);
      }
      // Points into input, which lives until the end of this closure and so outlasts both
      // printers.
      const SampleScale* scale = input->IsFloat() ? &input->Floats.Scale : nullptr;
      if (options->Json) PrintJson(console, records, noise, scale);
      else PrintTable(console, records, noise, scale);
    });
  };
  return result;
}
