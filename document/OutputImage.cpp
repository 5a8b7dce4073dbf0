#include "document/OutputImage.h"

#include <algorithm>
#include <cctype>

#include "document/DocumentError.h"
#include "files/FITSLibrary.h"
#include "files/FITSWriter.h"
#include "files/TIFFLibrary.h"
#include "files/TIFFWriter.h"
#include "shell/core/Version.h"

namespace {

std::string LowerCaseExtension(const std::string& path) {
  std::string extension = FileExtension(path);
  // The cast matters: tolower is undefined for negative values, which non-ASCII bytes give where
  // char is signed.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  // The search resumes after the inserted text, so a `to` that contains `from` cannot loop
  // forever.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

bool IsFITSOutput(const std::string& path) { return FITSNameStorage(path).has_value(); }

OutputFileType ClassifyOutputFile(const std::string& path) {
  if (IsFITSOutput(path)) return OutputFileType::FITS;
  const std::string extension = LowerCaseExtension(path);
  if (extension != ".tif" && extension != ".tiff")
    throw DocumentError("Unsupported/unknown output file type:\n" + path);
  return OutputFileType::TIFF;
}

bool StretchedSamples(InputFileType type, const FITSInfo& fits, const FloatSampleMapping& floats) {
  const int rule = type == InputFileType::FITS   ? fits.Rule
                   : type == InputFileType::TIFF ? floats.Rule
                                                 : FITSInfo::NotRead;
  return rule == FITSInfo::UnitRange || rule == FITSInfo::MinimumToMaximum || rule == FITSInfo::Physical;
}

RGBImage<unsigned short>::TIFFOptions OutputTIFFOptions(const InputImage& input, const OutputSettings& settings) {
  RGBImage<unsigned short>::TIFFOptions options = input.Options;
  // A float image is written as 16-bit integers unless told otherwise.
  const int bits = settings.Bits != 0 ? settings.Bits : input.IsFloat() ? 16 : input.Image.BitsPerSample;
  options.SixteenBitsPerChannel = bits == 16;
  if (settings.LZW) options.LZWCompression = *settings.LZW;
  if (settings.Planar) options.PlanarOrganization = *settings.Planar;
  options.SoftwareDescription = ApplicationTitle();
  return options;
}

namespace {

// Runs `write(temporary, storage)` into the temporary file of `output` (created here unless it
// exists) and turns the writer's failures into DocumentError, the temporary name replaced by
// the target's; the temporary file is removed on every failure.
template <class Write>
void WriteThroughTemporary(OutputFileType type, OutputFile& output, Write write) {
  using Image = RGBImage<unsigned short>;
  const std::string temporary =
      output.TemporaryPath().empty() ? output.CreateTemporary() : output.TemporaryPath();
  try {
    write(temporary, FITSNameStorage(output.Target()).value_or(FITSStorage::Plain));
  } catch (const Image::AbortProcessEvent&) {
    output.Discard();
    throw;
  } catch (const Image::Exception& error) {
    // The user named the target, not the temporary file the writer saw.
    const std::string detail = type == OutputFileType::FITS ? LastFITSMessage() : LastTIFFMessage();
    output.Discard();
    throw DocumentError(ReplaceAll(error.ErrorText(), temporary, output.Target()), error.ErrorCaption(),
                        ReplaceAll(detail, temporary, output.Target()));
  }
}

}  // namespace

void WriteOutputImage(RGBImage<unsigned short>& image, OutputFileType type, OutputFile& output,
                      const OutputContent& content) {
  // The samples' flags are taken while the image still has the geometry they describe.
  const size_t samples =
      static_cast<size_t>(std::max(image.NumberOfChannels, 0)) * image.PlaneSize();
  const FloatOutputScale scale = content.FITSSource != nullptr
                                     ? FloatOutputScale::OfFITS(content.FITSSource, samples)
                                     : FloatOutputScale::OfTIFF(content.FloatSource, samples);
  WriteThroughTemporary(type, output, [&](const std::string& temporary, FITSStorage storage) {
    if (type == OutputFileType::FITS && storage == FITSStorage::Plain) {
      // cfitsio creates its file by name: the file found there afterwards is checked instead.
      WriteFITS(image, temporary, content.FITSSource, content.FITSFloat, content.History, &scale);
      output.AdoptWrittenFile();
    } else if (type == OutputFileType::FITS) {
      // Compressed files are built in memory and reach the file through its descriptor.
      WriteCompressedFITS(image, output.Descriptor(), temporary, storage, content.FITSSource, content.FITSFloat,
                          content.History, &scale);
    } else {
      WriteTIFF(image, output.Descriptor(), temporary, content.TIFFOptions, content.IPTC,
                content.TIFFFloat ? &scale : nullptr);
    }
  });
}

void WriteOutputImage(FloatImage& image, OutputFileType type, OutputFile& output, const OutputContent& content) {
  WriteThroughTemporary(type, output, [&](const std::string& temporary, FITSStorage storage) {
    if (type == OutputFileType::FITS && storage == FITSStorage::Plain) {
      WriteFITS(image, temporary, content.FITSSource, content.FITSFloat, content.History);
      output.AdoptWrittenFile();
    } else if (type == OutputFileType::FITS) {
      WriteCompressedFITS(image, output.Descriptor(), temporary, storage, content.FITSSource, content.FITSFloat,
                          content.History);
    } else {
      WriteTIFF(image, output.Descriptor(), temporary, content.TIFFOptions, content.IPTC, content.TIFFFloat);
    }
  });
}
