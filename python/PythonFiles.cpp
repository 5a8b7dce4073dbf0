/*
 * Provides the module's _read and _write on the program's own file readers and writers. Reading
 * decodes a file into an InputImage, copies its samples into an array and collects the metadata in
 * a dict; writing turns such an array and dict back into an image, options, IPTC items and header
 * cards. Both use the same keys for the metadata they share, and the helpers come in pairs, one
 * for each direction. The interpreter lock is released only around the file work, so all Python
 * objects are read before it and created after it.
 */
#include "python/PythonFiles.h"

#include <fitsio.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <vector>

#include "document/DocumentError.h"
#include "document/InputImage.h"
#include "document/OutputFile.h"
#include "document/OutputImage.h"
#include "files/FITSHDUChoice.h"
#include "python/ArrayImage.h"

namespace zelor_python {

namespace py = pybind11;

namespace {

using Image16 = RGBImage<unsigned short>;
using Options = Image16::TIFFOptions;

// These strings reach Python as meta["format"], so changing one changes the interface. A type
// without a case gives an empty string.
const char* FormatName(InputFileType type) {
  switch (type) {
    case InputFileType::TIFF: return "tiff";
    case InputFileType::Bitmap: return "bmp";
    case InputFileType::JPEG: return "jpeg";
    case InputFileType::FITS: return "fits";
    case InputFileType::XISF: return "xisf";
  }
  return "";
}

// A header card as (keyword, value, comment): the value as Python reads it (str, bool, int,
// float, or None for a card without one: COMMENT, HISTORY, blank), by cfitsio's card parser.
py::tuple CardTuple(const std::string& card) {
  char keyword[FLEN_KEYWORD] = "", value[FLEN_VALUE] = "", comment[FLEN_COMMENT] = "";
  int length = 0, status = 0;
  fits_get_keyname(const_cast<char*>(card.c_str()), keyword, &length, &status);
  const std::string key = keyword;
  // Only a card with "= " in columns 9 and 10 carries a value. In the others the text starts in
  // column 9: "HISTORY dark subtracted" gives ("HISTORY", None, "dark subtracted").
  if (key == "COMMENT" || key == "HISTORY" || key.empty() || card.compare(8, 2, "= ") != 0) {
    const std::string text = card.size() > 8 ? card.substr(8) : std::string();
    const size_t end = text.find_last_not_of(' ');
    return py::make_tuple(key, py::none(), end == std::string::npos ? std::string() : text.substr(0, end + 1));
  }
  // cfitsio functions return at once when the status they get is already an error, so one left by
  // the keyword must not reach the value parser.
  status = 0;
  fits_parse_value(const_cast<char*>(card.c_str()), value, comment, &status);
  py::object parsed = py::none();
  // A card whose value field is empty or cannot be parsed keeps None as its value.
  if (status == 0 && value[0] != '\0') {
    char type = 0;
    int typeStatus = 0;
    fits_get_keytype(value, &type, &typeStatus);
    if (type == 'C') {
      // Between the quotes, a doubled quote stands for one; trailing blanks are not significant.
      std::string text;
      // Starts behind the opening quote and stops at the first quote that is not doubled: 'it''s
      // ' yields it's followed by two blanks, which the erase below removes.
      for (const char* c = value + 1; *c != '\0'; ++c) {
        if (*c == '\'') {
          if (c[1] != '\'') break;
          ++c;
        }
        text += *c;
      }
      // For a text of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so
      // everything is erased.
      text.erase(text.find_last_not_of(' ') + 1);
      parsed = py::str(text);
    } else if (type == 'L') {
      parsed = py::bool_(value[0] == 'T');
    } else if (type == 'I') {
      // Python's int parses the digits itself, so a value beyond 64 bits is kept exactly.
      parsed = py::int_(py::str(value));
    } else if (type == 'F') {
      // FITS also writes exponents with D, which Python's float does not read: 1.5D3 becomes
      // 1.5E3, that is 1500.0.
      std::string number = value;
      for (char& ch : number)
        if (ch == 'D' || ch == 'd') ch = 'E';
      parsed = py::float_(py::float_(py::str(number)));
    } else {
      parsed = py::str(value);  // complex values stay text
    }
  }
  return py::make_tuple(key, parsed, std::string(comment));
}

// The 80-character card of (keyword, value, comment) as cfitsio formats it.
std::string CardText(const py::handle& entry) {
  const auto parts = entry.cast<py::tuple>();
  if (parts.size() != 3) throw py::value_error("a FITS card is (keyword, value, comment)");
  const std::string key = py::str(parts[0]);
  const std::string comment = parts[2].is_none() ? std::string() : std::string(py::str(parts[2]));
  char card[FLEN_CARD] = "";
  int status = 0;
  // A card without a value is laid out by hand, the counterpart of the first branch in CardTuple:
  // keyword in columns 1 to 8, text from column 9. resize cuts as well as pads, so text beyond 72
  // characters is dropped.
  if (parts[1].is_none()) {
    std::string text = key;
    text.resize(8, ' ');
    text += comment;
    text.resize(80, ' ');
    return text;
  }
  std::string value;
  // bool is tested before int because Python's bool is a subclass of int; True would otherwise be
  // written as the word True instead of T.
  if (py::isinstance<py::bool_>(parts[1])) {
    value = parts[1].cast<bool>() ? "T" : "F";
  } else if (py::isinstance<py::int_>(parts[1]) || py::isinstance<py::float_>(parts[1])) {
    value = py::str(py::repr(parts[1]));
    if (value == "nan" || value == "inf" || value == "-inf") throw py::value_error(key + ": FITS holds no " + value);
  } else {
    std::string text = py::str(parts[1]);
    // Quotes inside the text are doubled, which CardTuple undoes when it reads the card.
    value = "'";
    for (char ch : text) value += ch == '\'' ? std::string("''") : std::string(1, ch);
    value += "'";
  }
  fits_make_key(const_cast<char*>(key.c_str()), const_cast<char*>(value.c_str()),
                const_cast<char*>(comment.c_str()), card, &status);
  if (status != 0) throw py::value_error("not a FITS card: " + key);
  std::string text = card;
  // Header cards are fixed at 80 characters, so a shorter text is filled with blanks.
  text.resize(80, ' ');
  return text;
}

py::dict TIFFDict(const Options& o) {
  py::dict d;
  d["lzw"] = o.LZWCompression;
  d["planar"] = o.PlanarOrganization;
  d["metric_resolution"] = o.MetricResolution;
  d["x_resolution"] = o.XResolution;
  d["y_resolution"] = o.YResolution;
  d["software"] = o.SoftwareDescription;
  d["description"] = o.ImageDescription;
  d["copyright"] = o.ImageCopyright;
  return d;
}

void ApplyTIFFDict(const py::dict& d, Options& o) {
  // A key missing from the dict leaves the field at its default. The decay strips the reference
  // from the field's type to get the type to cast to; a value that does not convert throws
  // py::cast_error.
  const auto get = [&](const char* key, auto& field) {
    if (d.contains(key)) field = d[key].cast<std::decay_t<decltype(field)>>();
  };
  get("lzw", o.LZWCompression);
  get("planar", o.PlanarOrganization);
  get("metric_resolution", o.MetricResolution);
  get("x_resolution", o.XResolution);
  get("y_resolution", o.YResolution);
  get("software", o.SoftwareDescription);
  get("description", o.ImageDescription);
  get("copyright", o.ImageCopyright);
}

// Items without a named description have no key to go under and are left out. The dict holds one
// value per name, so of a repeated item the last one stays. Values are bytes because no text
// encoding is assumed.
py::dict IPTCDict(const IPTCPhotoInfo& info) {
  py::dict d;
  for (const IPTCPhotoInfo::Item* item = info.Items; item != nullptr; item = item->Next) {
    if (item->Description == nullptr || item->Description->Name.empty()) continue;
    d[py::str(item->Description->Name)] = py::bytes(item->Value);
  }
  return d;
}

void ApplyIPTCDict(const py::dict& d, IPTCPhotoInfo& info) {
  for (auto item : d) {
    const std::string name = py::str(item.first);
    const IPTCPhotoInfo::ItemDescription* known = nullptr;
    // The search runs to the end of the list, so the last description of that name wins; entries
    // with a negative DataSet do not count as known.
    for (const auto* d = IPTCPhotoInfo::Descriptions(); d != nullptr; d = d->Next)
      if (d->Name == name && d->DataSet >= 0) known = d;
    if (known == nullptr) throw py::value_error("no IPTC item named " + name);
    const IPTCPhotoInfo::ItemDescription* description = known;
    // Bytes, as IPTCDict delivers them, pass through unchanged; other objects are written as their
    // str().
    const std::string value = py::isinstance<py::bytes>(item.second) ? item.second.cast<std::string>()
                                                                     : std::string(py::str(item.second));
    info.AddValue(description, value);
  }
}

}  // namespace

void RegisterFileFunctions(py::module_& module, py::object errorType) {
  // Ends in a throw every time, so no handler below continues after calling it. The interpreter
  // lock must be held. Holding errorType by value keeps the exception type alive as long as the
  // registered functions.
  const auto raise = [errorType](const std::string& text) {
    PyErr_SetString(errorType.ptr(), text.c_str());
    throw py::error_already_set();
  };

  module.def(
      "_read",
      [raise](const std::string& path, std::optional<std::string> hdu) {
        auto input = std::make_unique<InputImage>();
        try {
          // Unwinding destroys this object before a handler is entered, so the lock is held again
          // when raise sets the Python error.
          py::gil_scoped_release unlocked;
          ReadInputImage(path, *input, nullptr, nullptr, hdu ? ParseFITSHDUChoice(*hdu) : FITSHDUChoice{});
        } catch (const DocumentError& error) {
          raise(error.Message());
        } catch (const Image16::Exception& error) {
          raise(error.ErrorText());
        } catch (const std::bad_alloc&) {
          raise("Not enough memory for this operation.");
        }
        // Only FITS arrays get row 0 at the bottom; XISF, though it can carry FITS cards too, is
        // delivered from the top like the rest.
        const bool fits = input->Type == InputFileType::FITS;
        const Origin origin = fits ? Origin::Lower : Origin::Upper;
        py::dict meta;
        meta["format"] = FormatName(input->Type);
        meta["origin"] = fits ? "lower" : "upper";
        py::array planes;
        if (input->IsFloat()) {
          planes = CopyOut(input->Floats, origin);
          meta["bits_per_sample"] = 32;
          meta["full_scale"] = py::make_tuple(input->Floats.Scale.Lo, input->Floats.Scale.Hi);
        } else {
          // An 8-bit file sits in 16-bit samples in the engine and goes back to uint8 here.
          planes = CopyOut(input->Image, input->Image.BitsPerSample == 8, origin);
          meta["bits_per_sample"] = input->Image.BitsPerSample;
        }
        if (fits) {
          py::list cards;
          for (const std::string& card : input->FITS.HeaderCards) cards.append(CardTuple(card));
          meta["fits_header"] = cards;
          meta["hdu"] = input->FITS.HDU;
        }
        if (input->Type == InputFileType::XISF) {
          py::list cards;
          for (const std::string& card : input->XISF.HeaderCards) cards.append(CardTuple(card));
          meta["fits_header"] = cards;
        }
        if (input->Type == InputFileType::TIFF) {
          meta["tiff"] = TIFFDict(input->Options);
          meta["iptc"] = IPTCDict(input->IPTC);
        }
        return py::make_tuple(planes, meta);
      },
      py::arg("path"), py::arg("hdu") = py::none());

  module.def(
      "_write",
      [raise](const std::string& path, const py::array& planes, const std::string& kind, const py::dict& meta,
              const std::string& origin, bool overwrite, int bits) {
        const Origin o = ParseOrigin(origin);
        OutputFileType type{};
        try {
          // Classified before the samples are copied, so an unsupported file name fails without
          // that work.
          type = ClassifyOutputFile(path);
        } catch (const DocumentError& error) {
          raise(error.Message());
        }
        Options options;
        if (meta.contains("tiff")) ApplyTIFFDict(meta["tiff"].cast<py::dict>(), options);
        IPTCPhotoInfo iptc;
        if (meta.contains("iptc")) ApplyIPTCDict(meta["iptc"].cast<py::dict>(), iptc);
        FITSInfo fits;
        if (meta.contains("fits_header"))
          for (auto entry : meta["fits_header"].cast<py::list>()) fits.HeaderCards.push_back(CardText(entry));
        OutputContent content;
        // content only points to options, iptc and fits, so these locals must outlive the write
        // below. FITSSource stays null unless meta brings header cards.
        content.TIFFOptions = &options;
        content.IPTC = &iptc;
        content.FITSSource = meta.contains("fits_header") ? &fits : nullptr;
        if (meta.contains("history")) content.History = py::str(meta["history"]);

        auto image16 = std::make_unique<Image16>();
        auto floats = std::make_unique<FloatImage>();
        if (kind == "float") {
          CopyIn(planes, *floats, o);
          floats->Scale = meta.contains("full_scale")
                              ? SampleScale{meta["full_scale"].cast<py::tuple>()[0].cast<double>(),
                                            meta["full_scale"].cast<py::tuple>()[1].cast<double>()}
                              : FullScaleOf(*floats);
          // bits = 0 or 32 sets all three flags. 16 clears both float flags and keeps sixteen bits
          // per channel. 8 clears TIFFFloat and SixteenBitsPerChannel but leaves FITSFloat set.
          content.FITSFloat = bits != 16;
          content.TIFFFloat = bits == 0 || bits == 32;
          options.SixteenBitsPerChannel = bits != 8;
        } else {
          CopyIn(planes, *image16, o);
          // With bits = 0 the depth follows the array as CopyIn recorded it: uint8 gives false,
          // uint16 true.
          options.SixteenBitsPerChannel = bits ? bits == 16 : image16->BitsPerSample == 16;
        }
        try {
          py::gil_scoped_release unlocked;
          OutputFile output(path, overwrite);
          if (kind == "float")
            WriteOutputImage(*floats, type, output, content);
          else
            WriteOutputImage(*image16, type, output, content);
          // Reached only when the writer returned normally; an exception leaves the block with the
          // output uncommitted.
          output.Commit();
        } catch (const DocumentError& error) {
          raise(error.Message());
        } catch (const Image16::Exception& error) {
          raise(error.ErrorText());
        }
      },
      py::arg("path"), py::arg("planes"), py::arg("kind"), py::arg("meta"), py::arg("origin"), py::arg("overwrite"),
      py::arg("bits"));
}

}  // namespace zelor_python
