#include "cli/ImageJobs.h"

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "cli/Failure.h"
#include "cli/Interrupt.h"
#include "cli/ParameterOptions.h"
#include "cli/PatchJob.h"
#include "document/AutoLevels.h"
#include "document/FITSHistory.h"
#include "document/OutOfMemory.h"
#include "document/OutputFile.h"
#include "engine/AssignedEvent.h"
#include "engine/AutoParameters.h"
#include "engine/FilterKernel.h"
#include "engine/BackgroundNoise.h"
#include "engine/NoiseEstimate.h"
#include "engine/NoiseReduction.h"
#include "engine/ProtectionMask.h"
#include "platform/system/SystemTime.h"
#include "shell/core/ElapsedTimeText.h"
#include "shell/core/EngineTexts.h"
#include "shell/core/NumericEntry.h"

namespace {

using Image = RGBImage<unsigned short>;
using Clock = std::chrono::steady_clock;

// The channels' noise in samples, two decimals: "12.34, 11.20, 13.05".
std::string SigmaList(const std::vector<NoiseSigma>& noise) {
  std::string sigmas;
  for (const NoiseSigma& n : noise) sigmas += (sigmas.empty() ? "" : ", ") + DecimalText(n.Samples, 2);
  return sigmas;
}

enum class Stage { Prepare, Read, Filter, Write };

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Seconds(double seconds) { return DecimalText(seconds, 3) + " s"; }

// The peak resident memory of the process so far, in megabytes.
double PeakMegabytes() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int RunImageJobs(const std::vector<ImageJob>& jobs, const JobSettings& settings, Console& console) {
  const ProgressEvent event = console.Event();
  FilterKernel kernel;
  if (settings.Filter) {
    const ProcessingParameters& p = *settings.Filter;
    try {
      kernel.Build(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
    } catch (const std::invalid_argument& error) {
      throw CommandFailure(std::string("zelor-cli: ") + error.what());
    }
    if (!settings.AutoStrength) console.Verbose(MatrixSizeText(kernel).substr(1));
    if (settings.Border != BorderMode::Zero)
      console.Verbose(std::string("border ") + BorderModeText(settings.Border));
  }
  const bool severalInputs = jobs.size() > 1;
  bool anyFailed = false;

  for (const ImageJob& job : jobs) {
    if (Interrupted()) break;
    Stage stage = Stage::Prepare;
    std::unique_ptr<OutputFile> output;
    std::unique_ptr<InputImage> input;
    OutputFileType outputType = OutputFileType::TIFF;
    const auto report = [&](const std::string& text, const std::string& name) {
      console.Error(FailureMessage(text, name));
      anyFailed = true;
    };

    try {
      outputType = ClassifyOutputFile(job.Output);
      output = std::make_unique<OutputFile>(job.Output, settings.Overwrite);
      input = std::make_unique<InputImage>();

      stage = Stage::Read;
      auto start = Clock::now();
      ReadInputImage(job.Input, *input, event, nullptr, settings.HDU);
      const double readSeconds = SecondsSince(start);
      Image& image = input->Image;
      console.Verbose(job.Input + ": read " + std::to_string(image.Width) + " x " + std::to_string(image.Height) +
                      ", " + std::to_string(image.NumberOfChannels) + (image.NumberOfChannels == 1 ? " channel, " : " channels, ") +
                      std::to_string(image.BitsPerSample) + " bits in " + Seconds(readSeconds));

      double filterSeconds = 0;
      std::string processed;
      std::string history = ConvertHistory();
      if (settings.Filter && settings.Method == DenoiseMethod::Patch) {
        stage = Stage::Filter;
        start = Clock::now();
        const PatchJobResult run =
            RunPatchJob(image, settings.AutoStrength.value_or(AutoStrength::Default), event, console, job.Input);
        processed = run.Processed;
        history = run.History;
        filterSeconds = SecondsSince(start);
      } else if (settings.Filter) {
        stage = Stage::Filter;
        // The image's noise, for --verbose only and outside the timed filter stage.
        std::vector<NoiseSigma> noiseBefore;
        if (console.IsVerbose()) {
          AssignedEvent assigned(image, event);
          noiseBefore = EstimateBackgroundNoiseOfChannels(image);
        }
        start = Clock::now();
        ProcessingParameters parameters = *settings.Filter;
        FilterKernel autoKernel;
        const FilterKernel* fileKernel = &kernel;
        if (settings.AutoStrength) {
          const std::vector<NoiseSigma> noise = [&] {
            AssignedEvent assigned(image, event);
            return EstimateNoiseOfChannels(image);
          }();
          parameters = AutoParameters(noise, *settings.AutoStrength);
          autoKernel.Build(parameters.FilterRadius, parameters.FilterOrder,
                           parameters.KernelCutoff);
          fileKernel = &autoKernel;
          console.Verbose(job.Input + ": noise sigma " + SigmaList(noiseBefore) +
                          " (16-bit samples); auto: " + ParameterOptionsText(parameters) +
                          (settings.Border == BorderMode::Zero
                               ? std::string()
                               : std::string(" --border ") + BorderModeText(settings.Border)) +
                          "; " +
                          MatrixSizeText(autoKernel).substr(1));
        }
        MaskLevels levels;
        if (parameters.EnableImageMasks && ComputeAutoLevels(image, parameters, levels, event))
          console.Warning(job.Input + ": " + BadAutoLevelsMessage + "; shadows clip set to 0");
        // As in the application, the Processed time covers the masks and the filtering.
        const int64_t t0 = SystemTime100ns();
        const int64_t samples =
            RunNoiseReduction(image, *fileKernel, parameters, levels, event, settings.Border);
        const int64_t t1 = SystemTime100ns();
        processed = ProcessedSamplesText(samples, t0, t1);
        history = DenoiseHistory(parameters, settings.Border);
        filterSeconds = SecondsSince(start);
        if (console.IsVerbose()) {
          AssignedEvent assigned(image, event);
          console.Verbose(job.Input + ": background noise " + SigmaList(noiseBefore) + " -> " +
                          SigmaList(EstimateBackgroundNoiseOfChannels(image)) +
                          " (16-bit samples)");
        }
      }

      stage = Stage::Write;
      start = Clock::now();
      const Image::TIFFOptions options = OutputTIFFOptions(*input, settings.Output);
      OutputContent content;
      content.TIFFOptions = &options;
      content.IPTC = &input->IPTC;
      // The header of a FITS input travels on, and its float scale comes back with --fits-float.
      content.FITSSource = input->Type == InputFileType::FITS ? &input->FITS : nullptr;
      // Floats by default where the 16-bit samples are only a stretch of the input's values.
      content.FITSFloat = settings.Output.FITSFloat.value_or(StretchedSamples(*input));
      content.TIFFFloat = settings.Output.TIFFFloat.value_or(StretchedSamples(*input));
      content.FloatSource = input->Type == InputFileType::TIFF ? &input->Float : nullptr;
      content.History = history;
      WriteOutputImage(image, outputType, *output, content);
      // The writer runs to the end whatever the event says; an interrupt meanwhile still
      // keeps the file from its place.
      if (Interrupted()) throw Image::AbortProcessEvent(&image);
      output->Commit();
      const double writeSeconds = SecondsSince(start);

      if (settings.Filter) console.Result(severalInputs ? job.Input + ": " + processed : processed);
      std::string split = job.Input + ": read " + Seconds(readSeconds);
      if (settings.Filter) split += ", filter " + Seconds(filterSeconds);
      split += ", write " + Seconds(writeSeconds) + " -> " + job.Output;
      console.Verbose(split);
    } catch (const Image::AbortProcessEvent& abort) {
      report(abort.ErrorText(), job.Input);
      if (Interrupted()) break;
    } catch (const Image::Exception& error) {
      report(error.ErrorText(), job.Input);
    } catch (const CommandFailure& error) {  // the checks, the read and the write, with the library's reason
      report(error.what(), stage == Stage::Prepare || stage == Stage::Write ? job.Output : job.Input);
    } catch (...) {
      // Memory or a thread that could not be had: this input fails, the others still run.
      const std::optional<std::string> line = OutOfMemoryLine();
      if (!line) throw;
      report(*line, job.Input);
    }
  }
  console.Verbose("peak memory " + std::to_string(static_cast<long>(PeakMegabytes() + 0.5)) + " MB");
  if (Interrupted()) return InterruptExitCode();
  return anyFailed ? ExitFailure : ExitSuccess;
}
