// The compiled part of the Python module `zelor`: the parameters, the noise reduction, the
// noise readout and the file readers and writers, on the very engine, document and file code
// of the application and of zelor-cli. The Python package (python/zelor) gives them their
// keywords, array layouts and astropy types.

#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "document/DocumentError.h"
#include "document/ImageDenoise.h"
#include "document/ParametersFileOutput.h"
#include "engine/AutoParameters.h"
#include "engine/BackgroundNoise.h"
#include "engine/EngineThreads.h"
#include "engine/FilterKernel.h"
#include "files/ParametersFile.h"
#include "python/ArrayImage.h"
#include "python/PythonFiles.h"
#include "shell/core/NumericEntry.h"

namespace py = pybind11;
using namespace zelor_python;

namespace {

using Image16 = RGBImage<unsigned short>;

// One run at a time: the engine's thread count is one setting for the process.
std::mutex runMutex;

// Empty until the module's initialisation sets it, which happens before Python can call any
// function that raises it.
py::object errorType;  // zelor.Error

// The interpreter lock must be held here, so code that runs without it keeps its message and
// raises later, as DenoiseArray does.
[[noreturn]] void RaiseError(const std::string& text) {
  PyErr_SetString(errorType.ptr(), text.c_str());
  throw py::error_already_set();
}

// A keyword's value checked as the command line checks the option of that name: by the
// entry parser against the field's range, with the parser's message.
float CheckedFloat(const char* keyword, py::handle value, float low, float high) {
  // Python's bool is a subclass of int, so without the first test True would pass as the number 1.
  if (PyBool_Check(value.ptr()) || !(PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr())))
    throw py::type_error(std::string(keyword) + ": a number is expected");
  // The parser works on text. str() of a Python float is the shortest text that reads back as the
  // same number, so 0.1 arrives as "0.1" and messages show it that way.
  const std::string text = py::str(value);
  const FloatEntry entry = ParseFloatEntry(text, low, high);
  if (!entry.HasValue()) throw py::value_error(std::string(keyword) + "=" + text + ": " + entry.Message);
  return entry.Value;
}

// One row per numeric keyword. The table drives SetField, ParametersDict and the Python
// properties, so a new row gives a new keyword in all three; only the constructor's help text
// lists the names separately.
struct FloatField {
  const char* Keyword;
  float ProcessingParameters::*Field;
  ParameterRange Range;
};
// The same for the on/off keywords, which need no range.
struct SwitchField {
  const char* Keyword;
  bool ProcessingParameters::*Field;
};

using P = ProcessingParameters;
namespace R = ParameterRanges;

// Thresholds accept what float images accept; a 16-bit image refuses less than its step
// when it is filtered (CheckForImage).
const FloatField floatFields[] = {
    {"radius", &P::FilterRadius, R::FilterRadius},
    {"order", &P::FilterOrder, R::FilterOrder},
    {"dark_threshold", &P::EdgesProtectionDarkThreshold,
     {R::FloatThresholdLow, R::EdgesProtectionDarkThreshold.High, 6, 0}},
    {"dark_amount", &P::EdgesProtectionDarkAmount, R::EdgesProtectionDarkAmount},
    {"bright_threshold", &P::EdgesProtectionBrightThreshold,
     {R::FloatThresholdLow, R::EdgesProtectionBrightThreshold.High, 6, 0}},
    {"bright_amount", &P::EdgesProtectionBrightAmount, R::EdgesProtectionBrightAmount},
    {"uniform_mask", &P::UniformMask, R::UniformMask},
    {"shadows_clip", &P::ShadowsClip, R::ShadowsClip},
    {"highlights_clip", &P::HighlightsClip, R::HighlightsClip},
    {"midtones", &P::MidtonesBalance, R::MidtonesBalance},
};
const SwitchField switchFields[] = {
    {"dark", &P::EnableEdgesProtectionDark},
    {"bright", &P::EnableEdgesProtectionBright},
    {"image_masks", &P::EnableImageMasks},
};

// Sets one field by its keyword; false for a keyword that names none.
bool SetField(P& p, const std::string& keyword, py::handle value) {
  // p is written only after the value has passed its own check, so a refused value changes
  // nothing. The limit on the kernel involves several fields and is left to the caller, who calls
  // CheckKernel once the fields are set.
  for (const FloatField& f : floatFields)
    if (keyword == f.Keyword) {
      p.*f.Field = CheckedFloat(f.Keyword, value, f.Range.Low, f.Range.High);
      return true;
    }
  for (const SwitchField& f : switchFields)
    if (keyword == f.Keyword) {
      // No truth values here: 1, 0 or a string is refused rather than interpreted.
      if (!PyBool_Check(value.ptr())) throw py::type_error(keyword + ": True or False is expected");
      p.*f.Field = value.cast<bool>();
      return true;
    }
  if (keyword == "iterations") {
    if (PyBool_Check(value.ptr()) || !PyLong_Check(value.ptr()))
      throw py::type_error("iterations: a whole number is expected");
    // Compared as long long before the narrowing, so 4294967297 is reported as out of range and
    // does not turn into 1.
    const long long n = value.cast<long long>();
    if (n < R::IterationsLow || n > R::IterationsHigh)
      throw py::value_error("iterations=" + std::to_string(n) + ": Integer value out of range.");
    p.Iterations = static_cast<int>(n);
    return true;
  }
  return false;
}

// Radius and order can each lie within their range and still make too large a kernel together, so
// this check belongs after the last change to either of them.
void CheckKernel(const P& p) {
  if (!KernelWithinLimit(p))
    throw py::value_error("radius, order: the filter kernel of radius " + py::str(py::float_(p.FilterRadius)).cast<std::string>() +
                          " and order " + py::str(py::float_(p.FilterOrder)).cast<std::string>() +
                          " would be larger than 253 x 253");
}

// What a 16-bit image refuses of the thresholds a float image accepts.
void CheckForImage(const P& p, bool floatImage) {
  if (floatImage) return;
  const auto check = [](const char* keyword, float value, ParameterRange range) {
    // Only the lower end is tested: the keyword table lowers it to FloatThresholdLow for both
    // thresholds but takes the upper end from these same ranges.
    if (value < range.Low) {
      throw py::value_error(std::string(keyword) + "=" + py::str(py::float_(value)).cast<std::string>() +
                            ": Floating-point value out of range. (a 16-bit image's thresholds start at " +
                            DecimalText(range.Low, range.Decimals) + ")");
    }
  };
  check("dark_threshold", p.EdgesProtectionDarkThreshold, R::EdgesProtectionDarkThreshold);
  check("bright_threshold", p.EdgesProtectionBrightThreshold, R::EdgesProtectionBrightThreshold);
}

// A str, bytes or os.PathLike as the file system's bytes.
std::string FileSystemPath(const py::object& path) {
  // os.fsencode accepts all three kinds, and it restores the original bytes of names that Python
  // could not decode, so such files can still be opened.
  return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

// The tables' order becomes the order of the dict and thus of the repr. cutoff is included
// although it cannot be set, so two objects that differ only in it compare unequal.
py::dict ParametersDict(const P& p) {
  py::dict d;
  for (const FloatField& f : floatFields) d[f.Keyword] = p.*f.Field;
  for (const SwitchField& f : switchFields) d[f.Keyword] = p.*f.Field;
  d["iterations"] = p.Iterations;
  d["cutoff"] = p.KernelCutoff;
  return d;
}

// The progress and abort of one run: the user's callback with (done, total), and Ctrl-C
// (a pending KeyboardInterrupt) turned into the engine's abort. Called on the thread that
// runs the engine, which is the caller's: the interpreter lock is taken for the call.
class RunEvents {
 public:
  explicit RunEvents(py::object progress) : progress_(std::move(progress)) {}

  // The returned function holds a pointer to this object, which must therefore outlive the run it
  // is given to.
  ProgressEvent Event() {
    return [this](ProgressMonitor& monitor) -> int {
      py::gil_scoped_acquire lock;
      // Once an abort is due, further calls repeat the answer without entering Python, where a
      // second exception could replace the first or meet an error that is already set.
      if (pending_) return 1;
      // Python handles signals on its main thread only; in a run started from another thread this
      // call does nothing and returns 0.
      if (PyErr_CheckSignals() != 0) {
        // Stores the monostate alternative, a mere mark: the exception itself remains in the
        // interpreter's error indicator until RaiseAbort throws it.
        pending_.emplace();
        return 1;
      }
      if (!progress_.is_none()) {
        try {
          // The callback's return value is ignored; it stops a run only by raising. The exception
          // is kept here instead of passing through the engine's code, and RaiseAbort throws it
          // again with its traceback.
          progress_(monitor.Count, monitor.Total);
        } catch (py::error_already_set& error) {
          pending_.emplace(std::move(error));
          return 1;
        }
      }
      return 0;
    };
  }

  // After an abort: the Python exception that caused it, else our own text.
  [[noreturn]] void RaiseAbort(const std::string& text) {
    // An exception from the callback is thrown as it was, so the user sees their own error and not
    // zelor.Error. The plain text is for an abort that did not start here.
    if (pending_) {
      if (auto* error = std::get_if<py::error_already_set>(&*pending_)) throw std::move(*error);
      throw py::error_already_set();  // the KeyboardInterrupt PyErr_CheckSignals set
    }
    RaiseError(text);
  }

 private:
  py::object progress_;
  // Empty: no abort asked for. monostate: the error indicator is set. error_already_set: the
  // exception the callback raised.
  std::optional<std::variant<std::monostate, py::error_already_set>> pending_;
};

// The engine's threads for one run; all cores again afterwards (the module's own default).
class ThreadSetting {
 public:
  // Without a number, neither constructor nor destructor touches the engine's setting.
  explicit ThreadSetting(std::optional<int> threads) : set_(threads.has_value()) {
    if (set_) SetEngineThreads(*threads);
  }
  ~ThreadSetting() {
    if (set_) SetEngineThreads(0);
  }
  ThreadSetting(const ThreadSetting&) = delete;
  ThreadSetting& operator=(const ThreadSetting&) = delete;

 private:
  bool set_;
};

// outArgs holds what CopyOut needs besides image and origin: the 8-bit flag for 16-bit images,
// nothing for float images. The samples are filtered in a copy, so the caller's array stays as it
// was.
template <class ImageType, class... Out>
py::tuple DenoiseArray(const py::array& array, const P& parameters, bool automatic, float strength,
                       std::optional<std::string> border, std::optional<int> threads, py::object progress,
                       Origin origin, std::optional<std::pair<double, double>> scale, DenoiseMethod method,
                       Out... outArgs) {
  auto image = std::make_unique<ImageType>();
  CopyIn(array, *image, origin);
  constexpr bool floatImage = std::is_same_v<ImageType, FloatImage>;
  if constexpr (floatImage) {
    // A piece of a larger image filters in the scale of the whole.
    if (scale) {
      // Written as a negation so that a NaN at either end is refused too, since every comparison
      // with NaN is false.
      if (!(scale->second > scale->first)) throw py::value_error("scale: the top must lie above the bottom");
      image->Scale = SampleScale{scale->first, scale->second};
    } else {
      image->Scale = FullScaleOf(*image);
    }
  }
  // Repeated for each run because parameters read from a file or unpickled do not pass through the
  // constructor's check.
  CheckKernel(parameters);
  if (!automatic && method == DenoiseMethod::Filter) CheckForImage(parameters, floatImage);

  DenoiseSettings settings;
  settings.Method = method;
  settings.Parameters = parameters;
  // For a filter run with given parameters this stays at its default, so the strength argument has
  // no effect there.
  if (automatic || method == DenoiseMethod::Patch) settings.AutoStrength = strength;
  // Without a border argument the default of DenoiseSettings applies.
  if (border) {
    BorderMode mode;
    if (!ParseBorderMode(border->c_str(), mode))
      throw py::value_error("border=\"" + *border + "\": must be \"zero\", \"mirror\" or \"missing\"");
    settings.Border = mode;
  }
  if (threads && *threads < 1) throw py::value_error("threads must be at least 1");

  // Declared outside the unlocked block, so that the Python objects it holds are released with the
  // interpreter lock held.
  RunEvents events(std::move(progress));
  DenoiseOutcome outcome;
  // Errors leave the unlocked block as text, since a Python exception may be set only under the
  // interpreter lock.
  std::optional<std::string> failure;
  bool aborted = false;
  {
    // The interpreter lock must go before the wait for runMutex. A thread that waited while
    // holding it would block the running one at its next progress call, and neither could go on.
    // On the way out the order reverses: the thread count is reset while the mutex is still held,
    // so the next run cannot have its own setting undone.
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> lock(runMutex);
    ThreadSetting threadSetting(threads);
    // std::bad_alloc derives from std::exception, so its handler has to stand before the general
    // one to give its own text.
    try {
      outcome = DenoiseImage(*image, settings, events.Event());
    } catch (const typename ImageType::AbortProcessEvent& abort) {
      aborted = true;
      failure = abort.ErrorText();
    } catch (const typename ImageType::Exception& error) {
      failure = error.ErrorText();
    } catch (const std::bad_alloc&) {
      failure = "Not enough memory for this operation.";
    } catch (const std::exception& error) {
      failure = error.what();
    }
  }
  // An abort fills failure as well, so it is tested first; otherwise Ctrl-C would surface as
  // zelor.Error instead of KeyboardInterrupt.
  if (aborted) events.RaiseAbort(*failure);
  if (failure) RaiseError(*failure);

  py::array result;
  if constexpr (floatImage)
    result = CopyOut(*image, origin);
  else
    result = CopyOut(*image, outArgs..., origin);
  // Parameters and border come from the outcome, not from the arguments, so the caller learns what
  // the run reports having used.
  return py::make_tuple(result, outcome.Parameters, BorderModeText(outcome.Border), outcome.ShadowsClipReset);
}

// Returns the estimates in the units of the caller's array, whatever scale the engine measured in.
// The unnamed trailing arguments are ignored.
template <class ImageType, class... Out>
std::vector<double> NoiseOfArray(const py::array& array, Origin origin, Out...) {
  ImageType image;
  CopyIn(array, image, origin);
  std::vector<NoiseSigma> noise;
  std::vector<double> result;
  if constexpr (std::is_same_v<ImageType, FloatImage>) {
    image.Scale = FullScaleOf(image);
    {
      py::gil_scoped_release unlocked;
      noise = EstimateBackgroundNoiseOfChannels(image, image.Scale);
    }
    // A fraction of 0.01 on a scale that spans 50 gives 0.5.
    for (const NoiseSigma& n : noise) result.push_back(n.Fraction() * image.Scale.Span());
  } else {
    {
      py::gil_scoped_release unlocked;
      noise = EstimateBackgroundNoiseOfChannels(image);
    }
    // uint8 samples were multiplied by 257 on the way in, so an estimate of 514 engine samples is
    // 2.0 in the array's own steps.
    const double unit = image.BitsPerSample == 8 ? 257.0 : 1.0;
    for (const NoiseSigma& n : noise) result.push_back(n.Samples / unit);
  }
  return result;
}

}  // namespace

PYBIND11_MODULE(_zelor, m) {
  m.doc() = "The compiled core of zelor: use the zelor package.";
  // Must precede the registrations below: RegisterFileFunctions copies the object, and RaiseError
  // reads it at each call.
  errorType = py::reinterpret_borrow<py::object>(PyErr_NewException("zelor.Error", PyExc_RuntimeError, nullptr));
  m.attr("Error") = errorType;

  py::class_<P> parametersClass(m, "Parameters", "The noise-reduction parameters (the fields of a .ZELOR-p file).");
  parametersClass
      .def(py::init([](const py::kwargs& fields) {
             P p;
             for (auto item : fields) {
               const std::string keyword = py::str(item.first);
               if (!SetField(p, keyword, item.second)) throw py::type_error("Parameters: no parameter named " + keyword);
             }
             // After the loop, so the sequence of the keywords does not matter: a large radius
             // followed by an order that makes it acceptable is judged only as a pair.
             CheckKernel(p);
             return p;
           }),
           "Parameters(**fields): the defaults with the given fields (radius=, order=, iterations=, dark=, "
           "dark_threshold=, dark_amount=, bright=, bright_threshold=, bright_amount=, uniform_mask=, "
           "image_masks=, shadows_clip=, highlights_clip=, midtones=).")
      .def("replace",
           [](const P& base, const py::kwargs& fields) {
             // Works on a copy; the object the method is called on keeps its values, also when a
             // field is refused.
             P p = base;
             for (auto item : fields) {
               const std::string keyword = py::str(item.first);
               if (!SetField(p, keyword, item.second)) throw py::type_error("Parameters: no parameter named " + keyword);
             }
             CheckKernel(p);
             return p;
           },
           "A copy with the given fields changed, checked as the command line checks its options.")
      .def_static("read",
                  [](const py::object& pathObject) {
                    const std::string path = FileSystemPath(pathObject);
                    try {
                      return ReadParametersFile(path);
                    } catch (const ParametersFileError& error) {
                      RaiseError(error.Text() + ":\n" + path);
                    }
                  },
                  py::arg("path"), "The parameters of a .ZELOR-p file.")
      .def("write",
           [](const P& p, const py::object& pathObject, bool overwrite) {
             const std::string path = FileSystemPath(pathObject);
             try {
               SaveParametersFile(path, p, overwrite);
             } catch (const DocumentError& error) {
               // This text goes out as it is, while a parameters file error gets the path added.
               RaiseError(error.Message());
             } catch (const ParametersFileError& error) {
               RaiseError(error.Text() + ":\n" + path);
             }
           },
           py::arg("path"), py::arg("overwrite") = true,
           "Writes the 324-byte .ZELOR-p file (through a temporary file renamed into place).")
      .def("as_dict", &ParametersDict)
      // Pickled as the 324 bytes of its parameters file, so that it travels to a cluster's workers.
      .def(py::pickle(
          [](const P& p) {
            const auto bytes = EncodeParametersFile(p);
            // The length is passed along because the data may contain zero bytes, at which a C
            // string would end.
            return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
          },
          [](const py::bytes& state) {
            const std::string bytes = state;
            return DecodeParametersFile(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
          }))
      .def("__eq__", [](const P& a, const P& b) { return ParametersDict(a).equal(ParametersDict(b)); })
      .def("__repr__", [](const P& p) {
        std::string text = "zelor.Parameters(";
        bool first = true;
        for (auto item : ParametersDict(p)) {
          // The constructor knows no cutoff keyword, so leaving it out makes the text one that can
          // be typed back in.
          if (std::string(py::str(item.first)) == "cutoff") continue;
          text += (first ? "" : ", ") + std::string(py::str(item.first)) + "=" + std::string(py::repr(item.second));
          first = false;
        }
        return text + ")";
      });
  for (const FloatField& f : floatFields) {
    parametersClass.def_property(
            f.Keyword, [field = f.Field](const P& p) { return p.*field; },
            [f](P& p, py::handle value) {
              // Both checks run on a copy, so a refused assignment leaves the object unchanged.
              // Each assignment is checked by itself; to change radius and order together when a
              // step in between would be too large, use replace.
              P changed = p;
              changed.*f.Field = CheckedFloat(f.Keyword, value, f.Range.Low, f.Range.High);
              CheckKernel(changed);
              p = changed;
            });
  }
  for (const SwitchField& f : switchFields) {
    parametersClass.def_property(
            f.Keyword, [field = f.Field](const P& p) { return p.*field; },
            [f](P& p, py::handle value) { SetField(p, f.Keyword, value); });
  }
  parametersClass.def_property(
          "iterations", [](const P& p) { return p.Iterations; },
          [](P& p, py::handle value) { SetField(p, "iterations", value); })
      .def_property_readonly("cutoff", [](const P& p) { return p.KernelCutoff; });

  m.def(
      "_denoise",
      [](const py::array& array, const std::string& kind, const P& parameters, bool automatic, py::handle strength,
         std::optional<std::string> border, std::optional<int> threads, py::object progress, const std::string& origin,
         std::optional<std::pair<double, double>> scale, const std::string& methodName) {
        // Checked for every call, even where the run will not use it, so a strength out of range
        // is always reported.
        const float s = CheckedFloat("strength", strength, AutoStrength::Low, AutoStrength::High);
        const Origin o = ParseOrigin(origin);
        if (methodName != "filter" && methodName != "patch")
          throw py::value_error("method must be \"filter\" or \"patch\", not \"" + methodName + "\"");
        const DenoiseMethod method = methodName == "patch" ? DenoiseMethod::Patch : DenoiseMethod::Filter;
        // Any other kind takes the 16-bit path, where CopyIn looks at the array's real sample
        // type. There kind decides only the result: "uint8" returns 8-bit samples, anything else
        // 16-bit ones.
        if (kind == "float")
          return DenoiseArray<FloatImage>(array, parameters, automatic, s, border, threads, progress, o, scale, method);
        return DenoiseArray<Image16>(array, parameters, automatic, s, border, threads, progress, o, scale, method,
                                     kind == "uint8");
      },
      py::arg("array"), py::arg("kind"), py::arg("parameters"), py::arg("automatic"), py::arg("strength"),
      py::arg("border"), py::arg("threads"), py::arg("progress"), py::arg("origin"), py::arg("scale") = py::none(),
      py::arg("method") = "filter");

  m.def(
      "_kernel_half",
      [](const P& parameters) {
        FilterKernel kernel;
        // Built from the same three fields a kernel depends on here, in a local object, so asking
        // for the width leaves no trace in later runs.
        kernel.Build(parameters.FilterRadius, parameters.FilterOrder, parameters.KernelCutoff);
        return kernel.Half();
      },
      py::arg("parameters"), "The kernel's half width: the samples one pass reads on each side of a pixel.");

  m.def(
      "_noise",
      [](const py::array& array, const std::string& kind, const std::string& origin) {
        const Origin o = ParseOrigin(origin);
        if (kind == "float") return NoiseOfArray<FloatImage>(array, o);
        // The units of the result follow the array's sample type, which CopyIn records, and not
        // the kind argument.
        return NoiseOfArray<Image16>(array, o);
      },
      py::arg("array"), py::arg("kind"), py::arg("origin"));

  RegisterFileFunctions(m, errorType);
}
