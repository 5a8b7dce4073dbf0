#include "cli/ImageJobs.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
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

// How far a job has got; the CommandFailure handler uses it to choose whether the input or the
// output is named in the message.
enum class Stage { Prepare, Read, Filter, Write };

// The steady clock never runs backwards, so a change of the system time cannot distort the
// durations.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Seconds(double seconds) { return DecimalText(seconds, 3) + " s"; }

// The peak resident memory of the process so far, in megabytes.
double PeakMegabytes() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in kilobytes, so 524288 becomes 512 megabytes.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// An 8- or 16-bit input refused for a value only float images take: the usage message of that
// value, and what would take it.
class SixteenBitRefused : public std::runtime_error {
 public:
  explicit SixteenBitRefused(const std::string& refusal)
      : std::runtime_error(refusal + " Thresholds below 0.001 are taken for float images only (FITS, 32-bit "
                                     "float or signed-integer TIFF); this image has 8- or 16-bit samples.") {}
};

// The calls that differ by the kind of image: a float image is measured and filtered against
// its full scale, NaN left out.
std::vector<NoiseSigma> BackgroundNoise(Image& image, const ProgressEvent& event) {
  AssignedEvent assigned(image, event);
  return EstimateBackgroundNoiseOfChannels(image);
}
std::vector<NoiseSigma> BackgroundNoise(FloatImage& image, const ProgressEvent& event) {
  AssignedEvent assigned(image, event);
  return EstimateBackgroundNoiseOfChannels(image, image.Scale);
}
std::vector<NoiseSigma> FineNoise(Image& image, const ProgressEvent& event) {
  AssignedEvent assigned(image, event);
  return EstimateNoiseOfChannels(image);
}
std::vector<NoiseSigma> FineNoise(FloatImage& image, const ProgressEvent& event) {
  AssignedEvent assigned(image, event);
  return EstimateNoiseOfChannels(image, image.Scale);
}
bool AutoLevels(Image& image, ProcessingParameters& parameters, MaskLevels& levels, const ProgressEvent& event) {
  return ComputeAutoLevels(image, parameters, levels, event);
}
bool AutoLevels(FloatImage& image, ProcessingParameters& parameters, MaskLevels& levels, const ProgressEvent& event) {
  return ComputeAutoLevels(image, image.Scale, parameters, levels, event);
}
int64_t Reduce(Image& image, const FilterKernel& kernel, const ProcessingParameters& parameters,
               const MaskLevels& levels, const ProgressEvent& event, BorderMode border) {
  return RunNoiseReduction(image, kernel, parameters, levels, event, border);
}
int64_t Reduce(FloatImage& image, const FilterKernel& kernel, const ProcessingParameters& parameters,
               const MaskLevels& levels, const ProgressEvent& event, BorderMode border) {
  return RunNoiseReduction(image, kernel, parameters, levels, event, border, image.Scale);
}
constexpr bool IsFloat(const Image&) { return false; }
constexpr bool IsFloat(const FloatImage&) { return true; }

// The channels' noise for --verbose: a float image's in its own units (NoiseSigma counts
// 65535ths of the full scale), 4 significant digits; an 8- or 16-bit image's in samples.
template <class Pixels>
std::string NoiseList(const RGBImage<Pixels>& image, const std::vector<NoiseSigma>& noise) {
  if (!IsFloat(image)) return SigmaList(noise);
  std::string sigmas;
  for (const NoiseSigma& n : noise) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", n.Fraction() * image.Scale.Span());
    sigmas += (sigmas.empty() ? "" : ", ") + std::string(text);
  }
  return sigmas;
}
template <class Pixels>
const char* NoiseUnits(const RGBImage<Pixels>& image) {
  return IsFloat(image) ? " (the file's units)" : " (16-bit samples)";
}

// "4000 x 3000, 3 channels, 16 bits" of the image read; "32 bits (float)" for float planes.
template <class Pixels>
std::string ReadText(const RGBImage<Pixels>& image) {
  return std::to_string(image.Width) + " x " + std::to_string(image.Height) + ", " +
         std::to_string(image.NumberOfChannels) + (image.NumberOfChannels == 1 ? " channel, " : " channels, ") +
         std::to_string(image.BitsPerSample) + (IsFloat(image) ? " bits (float)" : " bits");
}

// What the filter made of one image.
struct FilterOutcome {
  std::string Processed;  ///< the "Processed ..." line
  std::string History;    ///< the FITS HISTORY text of the run
  double Seconds = 0;     ///< the filter stage, without the measurements for --verbose
};

// The noise reduction of `image` with the job's settings: with AutoStrength, parameters and
// border chosen from the image's noise and kind; the auto levels of image masks; the run.
template <class Pixels>
FilterOutcome FilterImage(RGBImage<Pixels>& image, const ImageJob& job, const JobSettings& settings,
                          const FilterKernel& kernel, Console& console) {
  const ProgressEvent event = console.Event();
  // The image's noise, for --verbose only and outside the timed filter stage.
  std::vector<NoiseSigma> noiseBefore;
  if (console.IsVerbose()) noiseBefore = BackgroundNoise(image, event);
  const auto start = Clock::now();
  ProcessingParameters parameters = *settings.Filter;
  const BorderMode border = settings.Border.value_or(AutoBorderFor(IsFloat(image)));
  FilterKernel autoKernel;
  const FilterKernel* fileKernel = &kernel;
  if (settings.AutoStrength) {
    parameters = AutoParameters(FineNoise(image, event), *settings.AutoStrength, IsFloat(image));
    autoKernel.Build(parameters.FilterRadius, parameters.FilterOrder, parameters.KernelCutoff);
    fileKernel = &autoKernel;
    console.Verbose(job.Input + ": noise sigma " + NoiseList(image, noiseBefore) + NoiseUnits(image) +
                    "; auto: " + ParameterOptionsText(parameters) +
                    (border == BorderMode::Zero ? std::string() : std::string(" --border ") + BorderModeText(border)) +
                    "; " + MatrixSizeText(autoKernel).substr(1));
  }
  MaskLevels levels;
  if (parameters.EnableImageMasks && AutoLevels(image, parameters, levels, event))
    console.Warning(job.Input + ": " + BadAutoLevelsMessage + "; shadows clip set to 0");
  // As in the application, the Processed time covers the masks and the filtering.
  const int64_t t0 = SystemTime100ns();
  const int64_t samples = Reduce(image, *fileKernel, parameters, levels, event, border);
  const int64_t t1 = SystemTime100ns();
  FilterOutcome outcome;
  outcome.Processed = ProcessedSamplesText(samples, t0, t1);
  outcome.History = DenoiseHistory(parameters, border);
  outcome.Seconds = SecondsSince(start);
  if (console.IsVerbose())
    console.Verbose(job.Input + ": background noise " + NoiseList(image, noiseBefore) + " -> " +
                    NoiseList(image, BackgroundNoise(image, event)) + NoiseUnits(image));
  return outcome;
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
    if (settings.Border && *settings.Border != BorderMode::Zero)
      console.Verbose(std::string("border ") + BorderModeText(*settings.Border));
  }
  const bool severalInputs = jobs.size() > 1;
  bool anyFailed = false;
  bool anyRefused = false;  // an 8- or 16-bit input refused for a value only float images take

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
      if (console.IsVerbose())
        console.Verbose(job.Input + ": read " +
                        (input->IsFloat() ? ReadText(input->Floats) : ReadText(input->Image)) + " in " +
                        Seconds(readSeconds));

      double filterSeconds = 0;
      std::string processed;
      std::string history = ConvertHistory();
      if (settings.Filter && !input->IsFloat() && settings.Method == DenoiseMethod::Filter &&
          !settings.SixteenBitRefusal.empty())
        throw SixteenBitRefused(settings.SixteenBitRefusal);
      if (settings.Filter && settings.Method == DenoiseMethod::Patch) {
        stage = Stage::Filter;
        start = Clock::now();
        const float strength = settings.AutoStrength.value_or(AutoStrength::Default);
        const PatchJobResult run = input->IsFloat()
                                       ? RunPatchJob(input->Floats, strength, event, console, job.Input)
                                       : RunPatchJob(input->Image, strength, event, console, job.Input);
        processed = run.Processed;
        history = run.History;
        filterSeconds = SecondsSince(start);
      } else if (settings.Filter) {
        stage = Stage::Filter;
        const FilterOutcome outcome = input->IsFloat() ? FilterImage(input->Floats, job, settings, kernel, console)
                                                       : FilterImage(input->Image, job, settings, kernel, console);
        processed = outcome.Processed;
        history = outcome.History;
        filterSeconds = outcome.Seconds;
      }

      stage = Stage::Write;
      start = Clock::now();
      const Image::TIFFOptions options = OutputTIFFOptions(*input, settings.Output);
      OutputContent content;
      content.TIFFOptions = &options;
      content.IPTC = &input->IPTC;
      // The header of a FITS input travels on, and its float scale comes back with --fits-float.
      content.FITSSource = input->Type == InputFileType::FITS ? &input->FITS : nullptr;
      // Floats by default for a float image: its own values, as they were read and filtered.
      content.FITSFloat = settings.Output.FITSFloat.value_or(input->IsFloat());
      content.TIFFFloat = settings.Output.TIFFFloat.value_or(input->IsFloat());
      content.FloatSource = input->Type == InputFileType::TIFF ? &input->Float : nullptr;
      content.XISFSource = input->Type == InputFileType::XISF ? &input->XISF : nullptr;
      content.History = history;
      if (input->IsFloat()) WriteOutputImage(input->Floats, outputType, *output, content);
      else WriteOutputImage(input->Image, outputType, *output, content);
      // The writer runs to the end whatever the event says; an interrupt meanwhile still
      // keeps the file from its place.
      if (Interrupted()) throw Image::AbortProcessEvent(&input->Image);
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
    } catch (const FloatImage::AbortProcessEvent& abort) {
      report(abort.ErrorText(), job.Input);
      if (Interrupted()) break;
    } catch (const Image::Exception& error) {
      report(error.ErrorText(), job.Input);
    } catch (const FloatImage::Exception& error) {
      report(error.ErrorText(), job.Input);
    } catch (const SixteenBitRefused& refusal) {
      report(refusal.what(), job.Input);
      anyRefused = true;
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
  if (anyRefused) return ExitUsage;
  return anyFailed ? ExitFailure : ExitSuccess;
}
