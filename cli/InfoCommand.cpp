/*
 * Reads one image and prints what was learned from it, as indented text or as a single JSON
 * object. The subcommand registered at the end binds its options at parse time; when it runs, it
 * reads the image first, lists the HDUs if the input turned out to be FITS, and then hands both
 * results to one of two printers. The printers share the helpers above them for geometry, IPTC
 * items, missing samples and the sample mapping, so a change to a helper shows in both forms. They
 * differ for FITS input: the text form stops after the HDUs, while the JSON form still writes the
 * TIFF and IPTC members.
 */
#include "cli/InfoCommand.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "cli/Command.h"
#include "cli/FileCommand.h"
#include "cli/HDUOption.h"
#include "cli/Json.h"
#include "cli/TerminalText.h"
#include "document/InputImage.h"
#include "files/FITSReader.h"

namespace {

using Options = RGBImage<unsigned short>::TIFFOptions;

// The targets the command line is parsed into. The parser writes to these members by reference, so
// the object must stay at one address until parsing is done.
struct InfoOptions {
  std::string File;
  bool Json = false;
  HDUOption HDU;
};

// One IPTC item ready for printing. IPTCItems fills it by position, so the order of the members
// matters.
struct NamedValue {
  std::string Name;
  std::string Value;
  int DataSet;
};

// The IPTC items by dataset number: named after their description, unnamed ones
// "dataset:N".
std::vector<NamedValue> IPTCItems(const IPTCPhotoInfo& iptc) {
  // Walks the linked list without changing it and copies the texts, so the result does not depend
  // on the lifetime of the IPTC record.
  std::vector<NamedValue> items;
  for (const IPTCPhotoInfo::Item* item = iptc.Items; item != nullptr; item = item->Next) {
    const IPTCPhotoInfo::ItemDescription* d = item->Description;
    // An item without a description gets -1, which names it "dataset:-1" and sorts it before the
    // described ones. One described as data set 120 but without a name becomes "dataset:120".
    const int dataSet = d ? d->DataSet : -1;
    std::string name = d && !d->Name.empty() ? d->Name : "dataset:" + std::to_string(dataSet);
    items.push_back({std::move(name), item->Value, dataSet});
  }
  // The sort has to be stable: items that share a data set number, such as several keywords, keep
  // the order they had in the list.
  std::stable_sort(items.begin(), items.end(), [](const NamedValue& a, const NamedValue& b) { return a.DataSet < b.DataSet; });
  return items;
}

// Spells a flag as a JSON literal, which the text form prints too; std::to_string would give 1 or
// 0.
std::string Bool(bool value) { return value ? "true" : "false"; }

// The geometry and depth of the image read: the float planes of a float image.
struct Geometry {
  // Filled by position in GeometryOf. All four are ints, so a changed order would compile and
  // silently swap values.
  int Width, Height, Channels, BitsPerSample;
};

// Takes the pixel type as a parameter so that the float planes and the integer image go through
// the same code; the overload for InputImage below picks between the two.
template <class Pixels>
Geometry GeometryOf(const RGBImage<Pixels>& image) {
  return {image.Width, image.Height, image.NumberOfChannels, image.BitsPerSample};
}

Geometry GeometryOf(const InputImage& input) {
  return input.IsFloat() ? GeometryOf(input.Floats) : GeometryOf(input.Image);
}

// The NaN samples of a float image: those the file had no finite value for.
int64_t MissingSamples(const PixelData<float>& image) {
  // Counts samples, not pixels: a pixel that is NaN in all of three channels adds 3. The sum is 64
  // bits wide because planes times channels can exceed an int.
  int64_t missing = 0;
  for (int c = 0; c < image.NumberOfChannels; ++c)
    missing += std::count_if(image.Data[c], image.Data[c] + image.PlaneSize(), [](float v) { return std::isnan(v); });
  return missing;
}

// The HDUs of a FITS input, with the index of the first one that could not be read (-1: none).
struct HDUList {
  std::vector<FITSHDUSummary> HDUs;
  int UnreadableFrom = -1;
};

// The BSCALE and BZERO of the HDU whose image was read (1 and 0 when it is not listed).
const FITSHDUSummary* ReadHDU(const HDUList& list, const FITSInfo& info) {
  // Matches the stored index instead of using info.HDU as a position, so a list that lacks the HDU
  // gives null and not a wrong entry. The pointer refers into `list` and is valid as long as its
  // vector is not changed; callers must handle null.
  for (const FITSHDUSummary& hdu : list.HDUs)
    if (hdu.Index == info.HDU) return &hdu;
  return nullptr;
}

// "4 x 3" for an image's axes, "5 columns x 10 rows" for a table, "no data" for none.
std::string ShapeText(const FITSHDUSummary& hdu) {
  // Tables are told apart by their type before the axes are looked at, since their two axes mean
  // columns and rows: axes 5 and 10 give "5 columns x 10 rows". A table with another number of
  // axes gives "no rows", which also keeps the indexing within bounds.
  if (hdu.Type == "TABLE" || hdu.Type == "BINTABLE")
    return hdu.Axes.size() == 2 ? std::to_string(hdu.Axes[0]) + " columns x " + std::to_string(hdu.Axes[1]) + " rows"
                                : "no rows";
  if (hdu.Axes.empty()) return "no data";
  std::string text;
  for (size_t i = 0; i < hdu.Axes.size(); ++i) text += (i == 0 ? "" : " x ") + std::to_string(hdu.Axes[i]);
  return text;
}

// The members of the mapping record shared by FITS and float TIFF inputs.
std::string MappingMembers(int rule, double lo, double hi, int64_t nonFinite, const std::string& indent) {
  // Members are separated by a comma, but the last one ends with a bare newline. Callers either
  // close the object right after it or, to add members, first remove that newline.
  return indent + "\"rule\": " + std::to_string(rule) + ",\n" + indent + "\"lo\": " + JsonDouble(lo) + ",\n" + indent +
         "\"hi\": " + JsonDouble(hi) + ",\n" + indent + "\"nonfinite\": " + std::to_string(nonFinite) + "\n";
}

// The one-line form of the same four values for the text output. JsonDouble writes enough digits
// to identify the double, and "null" for an infinite or NaN limit.
std::string MappingText(int rule, double lo, double hi, int64_t nonFinite) {
  return "rule " + std::to_string(rule) + ", lo " + JsonDouble(lo) + ", hi " + JsonDouble(hi) + ", non-finite " +
         std::to_string(nonFinite);
}

// A text for the table: line breaks (carriage returns, as the files hold them) continue
// on an indented line, and the other control characters are shown as escapes, so that a
// file cannot send commands to the terminal.
std::string TableText(const std::string& original, const std::string& indent) {
  const std::string text = TerminalText(original);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      // A carriage return followed by a line feed is one break, so the line feed is skipped:
      // "a\r\nb" with an indent of four gives "a", a newline, four blanks and "b". The length is
      // tested first so that a trailing carriage return does not read past the end.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\n" + indent;
    } else {
      out += text[i];
    }
  }
  return out;
}

void PrintTable(Console& console, const std::string& path, const InputImage& input, const HDUList& hdus) {
  const Geometry image = GeometryOf(input);
  const Options& o = input.Options;
  console.Result("File: " + TerminalText(path));
  console.Result("Width: " + std::to_string(image.Width));
  console.Result("Height: " + std::to_string(image.Height));
  console.Result("Channels: " + std::to_string(image.Channels));
  console.Result("Bits per sample: " + std::to_string(image.BitsPerSample));
  if (input.IsFloat()) {
    const SampleScale& scale = input.Floats.Scale;
    console.Result("Full scale: " + JsonDouble(scale.Lo) + " ... " + JsonDouble(scale.Hi));
    console.Result("Missing samples: " + std::to_string(MissingSamples(input.Floats)));
  }
  // A FITS file has no TIFF options: its HDUs and the mapping of its image instead.
  if (input.Type == InputFileType::FITS) {
    const FITSInfo& f = input.FITS;
    console.Result("FITS: BITPIX " + std::to_string(f.BitPix) + ", HDU " + std::to_string(f.HDU) + ", " +
                   MappingText(f.Rule, f.Lo, f.Hi, f.NonFinite));
    console.Result("HDUs:");
    for (const FITSHDUSummary& hdu : hdus.HDUs) {
      std::string line = "  " + std::to_string(hdu.Index) + ": " + hdu.Type;
      // The extension name comes from the file, so it passes through TerminalText like the path
      // above.
      if (!hdu.ExtName.empty()) line += " '" + TerminalText(hdu.ExtName) + "'";
      line += ", " + ShapeText(hdu);
      // A summary with BITPIX 0 gets no pixel type or scaling in the text form; the JSON form
      // writes the values regardless.
      if (hdu.BitPix != 0)
        line += ", BITPIX " + std::to_string(hdu.BitPix) + ", BSCALE " + JsonDouble(hdu.BScale) + ", BZERO " +
                JsonDouble(hdu.BZero);
      if (hdu.Index == f.HDU) line += " (the image read)";
      console.Result(line);
    }
    // Tested against 0 and not for truth, because 0 is a possible HDU index and -1 stands for
    // none.
    if (hdus.UnreadableFrom >= 0)
      console.Result("  " + std::to_string(hdus.UnreadableFrom) + " and after: cannot be read");
    return;
  }
  console.Result("TIFF options:");
  console.Result("  SixteenBitsPerChannel: " + Bool(o.SixteenBitsPerChannel));
  console.Result("  LZWCompression: " + Bool(o.LZWCompression));
  console.Result("  PlanarOrganization: " + Bool(o.PlanarOrganization));
  console.Result("  MetricResolution: " + Bool(o.MetricResolution));
  console.Result("  XResolution: " + JsonNumber(o.XResolution));
  console.Result("  YResolution: " + JsonNumber(o.YResolution));
  const std::string indent(4, ' ');
  console.Result("  SoftwareDescription: " + TableText(o.SoftwareDescription, indent));
  console.Result("  ImageDescription: " + TableText(o.ImageDescription, indent));
  console.Result("  ImageCopyright: " + TableText(o.ImageCopyright, indent));
  const std::vector<NamedValue> items = IPTCItems(input.IPTC);
  console.Result(items.empty() ? "IPTC: none" : "IPTC:");
  for (const NamedValue& item : items) console.Result("  " + item.Name + ": " + TableText(item.Value, indent));
  if (input.Float.Rule != FloatSampleMapping::NotFloat) {
    const FloatSampleMapping& m = input.Float;
    // The bit depth is put in front, giving for example "16-bit signed integer samples: rule ...".
    // Sample format 2 is the TIFF code for signed integers.
    const std::string kind = m.SampleFormat == 2 ? "-bit signed integer samples: " : "-bit float samples: ";
    console.Result(std::to_string(m.BitsPerSample) + kind + MappingText(m.Rule, m.Lo, m.Hi, m.NonFinite));
  }
}

void PrintJson(Console& console, const InputImage& input, const HDUList& hdus) {
  const Geometry image = GeometryOf(input);
  const Options& o = input.Options;
  std::string json = "{\n";
  json += "  \"width\": " + std::to_string(image.Width) + ",\n";
  json += "  \"height\": " + std::to_string(image.Height) + ",\n";
  json += "  \"channels\": " + std::to_string(image.Channels) + ",\n";
  json += "  \"bitsPerSample\": " + std::to_string(image.BitsPerSample) + ",\n";
  if (input.IsFloat()) {
    const SampleScale& scale = input.Floats.Scale;
    json += "  \"full_scale\": [" + JsonDouble(scale.Lo) + ", " + JsonDouble(scale.Hi) + "],\n";
    json += "  \"missing_samples\": " + std::to_string(MissingSamples(input.Floats)) + ",\n";
  }
  json += "  \"tiff\": {\n";
  json += "    \"SixteenBitsPerChannel\": " + Bool(o.SixteenBitsPerChannel) + ",\n";
  json += "    \"LZWCompression\": " + Bool(o.LZWCompression) + ",\n";
  json += "    \"PlanarOrganization\": " + Bool(o.PlanarOrganization) + ",\n";
  json += "    \"MetricResolution\": " + Bool(o.MetricResolution) + ",\n";
  json += "    \"XResolution\": " + JsonNumber(o.XResolution) + ",\n";
  json += "    \"YResolution\": " + JsonNumber(o.YResolution) + ",\n";
  json += "    \"SoftwareDescription\": " + JsonString(o.SoftwareDescription) + ",\n";
  json += "    \"ImageDescription\": " + JsonString(o.ImageDescription) + ",\n";
  json += "    \"ImageCopyright\": " + JsonString(o.ImageCopyright) + "\n";
  json += "  },\n";
  // From here on no section ends with a comma: the optional "fits", "float" and "mapping" sections
  // start with ",\n" themselves, so any combination of them, or none, leaves valid JSON.
  json += "  \"iptc\": {";
  const std::vector<NamedValue> items = IPTCItems(input.IPTC);
  for (size_t i = 0; i < items.size(); ++i)
    json += (i == 0 ? "\n    " : ",\n    ") + JsonString(items[i].Name) + ": " + JsonString(items[i].Value);
  // Without items the braces close on the same line as "{}"; otherwise the closing one goes on its
  // own line after the last item.
  json += items.empty() ? "}" : "\n  }";
  if (input.Type == InputFileType::FITS) {
    const FITSInfo& f = input.FITS;
    // The scaling comes from the HDU list and not from the FITS info, so it falls back to 1 and 0,
    // the values that leave samples unchanged, when the HDU is not in the list.
    const FITSHDUSummary* read = ReadHDU(hdus, f);
    json += ",\n  \"fits\": {\n    \"bitpix\": " + std::to_string(f.BitPix) + ",\n    \"hdu\": " + std::to_string(f.HDU) +
            ",\n    \"bscale\": " + JsonDouble(read ? read->BScale : 1.0) + ",\n    \"bzero\": " +
            JsonDouble(read ? read->BZero : 0.0) + ",\n" + MappingMembers(f.Rule, f.Lo, f.Hi, f.NonFinite, "    ");
    // Removes exactly the newline that MappingMembers ends with, so that the comma before "hdus"
    // follows the "nonfinite" value directly.
    json.resize(json.size() - 1);  // the last member goes on
    json += ",\n    \"hdus\": [";
    for (size_t i = 0; i < hdus.HDUs.size(); ++i) {
      const FITSHDUSummary& hdu = hdus.HDUs[i];
      std::string axes;
      for (size_t a = 0; a < hdu.Axes.size(); ++a) axes += (a == 0 ? "" : ", ") + std::to_string(hdu.Axes[a]);
      json += std::string(i == 0 ? "\n" : ",\n") + "      {\"index\": " + std::to_string(hdu.Index) +
              ", \"type\": " + JsonString(hdu.Type) + ", \"extname\": " + JsonString(hdu.ExtName) +
              ", \"bitpix\": " + std::to_string(hdu.BitPix) + ", \"axes\": [" + axes + "], \"bscale\": " +
              JsonDouble(hdu.BScale) + ", \"bzero\": " + JsonDouble(hdu.BZero) + "}";
    }
    json += hdus.HDUs.empty() ? "]" : "\n    ]";
    if (hdus.UnreadableFrom >= 0) json += ",\n    \"unreadableFrom\": " + std::to_string(hdus.UnreadableFrom);
    json += "\n  }";
  }
  if (input.Float.Rule != FloatSampleMapping::NotFloat) {
    const FloatSampleMapping& m = input.Float;
    // "float" as before for float samples; "mapping" for every TIFF whose samples were mapped.
    if (m.SampleFormat == 3)
      json += ",\n  \"float\": {\n" + MappingMembers(m.Rule, m.Lo, m.Hi, m.NonFinite, "    ") + "  }";
    json += ",\n  \"mapping\": {\n    \"sampleFormat\": " + std::to_string(m.SampleFormat) +
            ",\n    \"bitsPerSample\": " + std::to_string(m.BitsPerSample) + ",\n" +
            MappingMembers(m.Rule, m.Lo, m.Hi, m.NonFinite, "    ") + "  }";
  }
  // The object is printed in one call after it is complete, so an exception while building it
  // leaves no partial JSON on the output.
  console.Result(json + "\n}");
}

}  // namespace

Command AddInfoCommand(CLI::App& app) {
  // Shared with the Run function below, because parsing and running happen after this function has
  // returned. The parser itself holds plain references, so the returned Command must be kept at
  // least until the command line is parsed.
  auto options = std::make_shared<InfoOptions>();
  CLI::App* command = app.add_subcommand(
      "info", std::string("Size, channels, bits per sample, TIFF options and IPTC items of an image file, and how "
                          "the samples of a FITS (also ") +
                  CompressedFITSNames +
                  "), signed-integer or 32-bit float TIFF file were read (rule 5: their values as float planes, "
                  "as they are filtered and written); for FITS its HDUs with "
                  "BITPIX, BSCALE and BZERO instead of TIFF options; for a float image (FITS, 32-bit float or "
                  "signed TIFF) its full scale, of which the parameters are fractions (" +
                  FullScaleRule + "), and its missing (NaN) samples");
  command->add_option("FILE", options->File, std::string("Image file ") + InputFileNames)->required();
  options->HDU.Register(*command);
  command->add_flag("--json", options->Json,
                    "Print {\"width\", \"height\", \"channels\", \"bitsPerSample\", for float images "
                    "\"full_scale\": [lo, hi] and \"missing_samples\", \"tiff\": {...}, \"iptc\": {...}}, "
                    "for FITS files (and " + std::string(CompressedFITSNames) +
                        ") also \"fits\": {\"bitpix\", \"hdu\", \"bscale\", \"bzero\", \"rule\", \"lo\", \"hi\", "
                        "\"nonfinite\", \"hdus\": [{\"index\", \"type\", \"extname\", \"bitpix\", \"axes\", "
                        "\"bscale\", \"bzero\"}, ...]} and for "
                    "signed-integer and 32-bit float TIFF files \"mapping\": {\"sampleFormat\", \"bitsPerSample\", "
                    "\"rule\", \"lo\", \"hi\", \"nonfinite\"}, for float ones also \"float\": {\"rule\", \"lo\", \"hi\", "
                    "\"nonfinite\"}");

  Command result;
  result.App = command;
  result.Run = [options](Console& console) {
    // Settled before RunFileCommand is entered, so the HDU choice is checked before the image is
    // read.
    const FITSHDUChoice hdu = options->HDU.Check({options->File});
    return RunFileCommand(console, options->File, [&] {
      auto input = std::make_unique<InputImage>();
      // Must come before the listing of HDUs, as the file type it finds decides whether there are
      // any to list.
      ReadInputImage(options->File, *input, console.Event(), nullptr, hdu);
      HDUList hdus;
      // The list is read from the path again, separately from the image. UnreadableFrom keeps its
      // -1 for other file types, and the printers then leave the HDUs out.
      if (input->Type == InputFileType::FITS) hdus.HDUs = ListFITSHDUs(options->File, hdus.UnreadableFrom);
      if (options->Json)
        PrintJson(console, *input, hdus);
      else
        PrintTable(console, options->File, *input, hdus);
    });
  };
  return result;
}
