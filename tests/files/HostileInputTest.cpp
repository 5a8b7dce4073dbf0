// Inputs a careless or hostile user hands the readers: special files given as images (which
// must be refused without blocking in open()), files cut short behind the reader's back while
// it reads them (a clean read error, never a SIGBUS), and TIFF sample formats the reader does
// not take (refused, never reinterpreted). Every case checks the exception and its message,
// that the image is as documented and that no descriptor or file is left behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "files/BitmapImport.h"
#include "files/FITSLibrary.h"
#include "files/FITSReader.h"
#include "files/TIFFLibrary.h"
#include "files/TIFFReader.h"
#include "tests/files/FITSTestSupport.h"
#include "tests/files/TIFFTestSupport.h"

namespace {

using Image = RGBImage<unsigned short>;
using tiff_test::Bytes;
using tiff_test::TIFFBuilder;

enum class Reader { TIFF, JPEG, BMP, FITS };

enum class Outcome {
  CannotOpen,   // UnableToOpenFile, the reason on its own line; the image untouched
  Unsupported,  // UnsupportedTIFFBitsPerSample, the reason in LastTIFFMessage(); the image untouched
  ReadError,    // FileReadError, the reason in the library message or the text
};

struct HostileCase {
  const char* Name;
  Reader Format;
  // Makes the input in the folder and returns its path.
  std::function<std::string(const ScratchDirectory&)> Make;
  Outcome Expected;
  std::string Reason;  // the whole reason line (CannotOpen), else a part of the message
  // From the progress event at this count on, the file is cut to TruncateTo bytes.
  int64_t TruncateAtCount = -1;
  off_t TruncateTo = 0;
};

std::ostream& operator<<(std::ostream& out, const HostileCase& c) { return out << c.Name; }

// ---- Inputs ---------------------------------------------------------------------------------

const char* Extension(Reader format) {
  switch (format) {
    case Reader::TIFF: return ".tif";
    case Reader::JPEG: return ".jpg";
    case Reader::BMP: return ".bmp";
    case Reader::FITS: return ".fits";
  }
  return "";
}

std::function<std::string(const ScratchDirectory&)> Fifo(Reader format) {
  return [format](const ScratchDirectory& dir) {
    const std::string path = dir.File(std::string("pipe") + Extension(format));
    if (::mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo failed";
    return path;
  };
}

std::function<std::string(const ScratchDirectory&)> Folder(Reader format) {
  return [format](const ScratchDirectory& dir) {
    const std::string path = dir.File(std::string("folder") + Extension(format));
    std::filesystem::create_directory(path);
    return path;
  };
}

// A name that leads to a character device.
std::function<std::string(const ScratchDirectory&)> Device(Reader format) {
  return [format](const ScratchDirectory& dir) {
    const std::string path = dir.File(std::string("device") + Extension(format));
    std::filesystem::create_symlink("/dev/null", path);
    return path;
  };
}

std::function<std::string(const ScratchDirectory&)> Missing(Reader format) {
  return [format](const ScratchDirectory& dir) { return dir.File(std::string("missing") + Extension(format)); };
}

std::function<std::string(const ScratchDirectory&)> Written(const char* name, std::function<Bytes()> bytes) {
  return [name, bytes](const ScratchDirectory& dir) {
    const std::string path = dir.File(name);
    WriteWholeFile(path, bytes());
    return path;
  };
}

// An uncompressed TIFF of pseudo-random samples (as unsigned 16-bit values, which are
// negative in half the cases when the header says signed).
Bytes PatternTIFF(int width, int height, int channels, int bits, bool planar, uint32_t rowsPerStrip,
                  int sampleFormat = SAMPLEFORMAT_UINT) {
  Image source;
  tiff_test::FillPattern(source, width, height, channels, 5);
  TIFFBuilder file = tiff_test::UncompressedFile(source, bits, planar, rowsPerStrip);
  if (sampleFormat != SAMPLEFORMAT_UINT) file.Short(339, std::vector<uint32_t>(channels, sampleFormat));
  return file.Build();
}

// A 4 x 3 gray TIFF of zero samples of any width and format, one strip.
Bytes SampleFormatTIFF(int bits, int sampleFormat) {
  TIFFBuilder file;
  file.Long(256, {4});
  file.Long(257, {3});
  file.Short(258, {static_cast<uint32_t>(bits)});
  file.Short(259, {1});
  file.Short(262, {1});
  file.Short(277, {1});
  file.Long(278, {3});
  file.Short(339, {static_cast<uint32_t>(sampleFormat)});
  file.Strips = {Bytes(static_cast<size_t>(4 * 3 * bits / 8), 0)};
  return file.Build();
}

Bytes PatternFITS(int width, int height) {
  Bytes data(static_cast<size_t>(width) * height * 2);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 37 + 11);
  return fits_test::RawFITS(fits_test::ImageCards(16, {width, height}), data);
}

// ---- Reading --------------------------------------------------------------------------------

struct Result {
  bool Threw = false;
  bool CannotOpen = false, Unsupported = false, ReadError = false;
  std::string Text;     // ErrorText()
  std::string Message;  // the library's message of the call (LastTIFFMessage, LastFITSMessage)
};

Result Read(Reader format, Image& image, const std::string& path) {
  Result result;
  try {
    Image::TIFFOptions options;
    IPTCPhotoInfo iptc;
    FITSInfo info;
    switch (format) {
      case Reader::TIFF: ReadTIFF(image, path, &options, &iptc); break;
      case Reader::JPEG: ReadJPEG(image, path); break;
      case Reader::BMP: ReadBitmap(image, path); break;
      case Reader::FITS: ReadFITS(image, path, info); break;
    }
  } catch (const Image::Exception& e) {
    result.Threw = true;
    result.CannotOpen = dynamic_cast<const Image::UnableToOpenFile*>(&e) != nullptr;
    result.Unsupported = dynamic_cast<const Image::UnsupportedTIFFBitsPerSample*>(&e) != nullptr;
    result.ReadError = dynamic_cast<const Image::FileReadError*>(&e) != nullptr;
    result.Text = e.ErrorText();
  }
  // Both messages are kept per thread: taken on the thread that read.
  result.Message = format == Reader::FITS ? LastFITSMessage() : LastTIFFMessage();
  return result;
}

// The same through the readers of float planes (the TIFF one takes unsigned samples into the
// 16-bit image), for FITS and TIFF.
Result ReadFloats(Reader format, Image& image, FloatImage& floats, const std::string& path) {
  Result result;
  try {
    FITSInfo info;
    if (format == Reader::FITS) ReadFITS(floats, path, info);
    else ReadTIFF(image, floats, path, nullptr, nullptr);
  } catch (const Image::Exception& e) {
    result.Threw = true;
    result.CannotOpen = dynamic_cast<const Image::UnableToOpenFile*>(&e) != nullptr;
    result.Unsupported = dynamic_cast<const Image::UnsupportedTIFFBitsPerSample*>(&e) != nullptr;
    result.ReadError = dynamic_cast<const Image::FileReadError*>(&e) != nullptr;
    result.Text = e.ErrorText();
  }
  result.Message = format == Reader::FITS ? LastFITSMessage() : LastTIFFMessage();
  return result;
}

std::vector<std::string> FolderContents(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class HostileInputTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInputTest, IsRefusedCleanly) {
  const HostileCase& c = GetParam();
  ScratchDirectory dir;
  const std::string path = c.Make(dir);
  Image image;
  fits_test::HoldOldPixels(image);
  if (c.TruncateAtCount >= 0)
    image.Monitor.Event = [&](ProgressMonitor& m) {
      if (m.Count >= c.TruncateAtCount && ::truncate(path.c_str(), c.TruncateTo) != 0) ADD_FAILURE() << "truncate";
      return 0;
    };
  const std::vector<std::string> before = FolderContents(dir.Path());
  const int descriptors = tiff_test::OpenDescriptors();

  // On its own thread, so that a reader blocked in open() is seen and set free (by opening the
  // pipe's other end) instead of hanging the test.
  std::future<Result> reading = std::async(std::launch::async, [&] { return Read(c.Format, image, path); });
  if (reading.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
    ADD_FAILURE() << "the reader blocked";
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  const Result result = reading.get();

  ASSERT_TRUE(result.Threw) << "accepted";
  switch (c.Expected) {
    case Outcome::CannotOpen:
      EXPECT_TRUE(result.CannotOpen) << result.Text;
      EXPECT_EQ(result.Text, "Unable to open file: " + path + "\n" + c.Reason);
      EXPECT_TRUE(fits_test::HoldsOldPixels(image));
      break;
    case Outcome::Unsupported:
      EXPECT_TRUE(result.Unsupported) << result.Text;
      EXPECT_EQ(result.Text, "Unsupported TIFF bits per sample -- must be 8- or 16-bit: " + path);
      EXPECT_NE(result.Message.find(c.Reason), std::string::npos) << result.Message;
      EXPECT_TRUE(fits_test::HoldsOldPixels(image));
      break;
    case Outcome::ReadError:
      EXPECT_TRUE(result.ReadError) << result.Text;
      EXPECT_NE((result.Text + "\n" + result.Message).find(c.Reason), std::string::npos)
          << result.Text << "\n" << result.Message;
      // The TIFF reader keeps the rows it read, the FITS reader none.
      if (c.Format == Reader::FITS) {
        EXPECT_TRUE(image.Empty());
      }
      break;
  }
  EXPECT_EQ(tiff_test::OpenDescriptors(), descriptors) << "a descriptor was left open";
  EXPECT_EQ(FolderContents(dir.Path()), before) << "a file was made or removed";

  // The readers of float planes refuse it alike (files cut while they are read aside, which
  // the 16-bit read has cut already).
  if ((c.Format != Reader::FITS && c.Format != Reader::TIFF) || c.TruncateAtCount >= 0) return;
  FloatImage floats;
  floats.Allocate(1, 1, 1);
  floats.Data[0][0] = 7;
  std::future<Result> floatReading =
      std::async(std::launch::async, [&] { return ReadFloats(c.Format, image, floats, path); });
  if (floatReading.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
    ADD_FAILURE() << "the float reader blocked";
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  const Result floatResult = floatReading.get();
  ASSERT_TRUE(floatResult.Threw) << "accepted into float planes";
  EXPECT_EQ(floatResult.CannotOpen, result.CannotOpen);
  EXPECT_EQ(floatResult.Unsupported, result.Unsupported);
  EXPECT_EQ(floatResult.ReadError, result.ReadError);
  EXPECT_EQ(floatResult.Text, result.Text);
  EXPECT_EQ(floatResult.Message, result.Message);
  if (c.Expected != Outcome::ReadError) {
    EXPECT_FALSE(floats.Empty());  // refused before any pixel
  }
  EXPECT_EQ(tiff_test::OpenDescriptors(), descriptors) << "the float reader left a descriptor open";
  EXPECT_EQ(FolderContents(dir.Path()), before) << "the float reader made or removed a file";
}

const char* const FifoReason = "a named pipe (FIFO), not a regular file";
const char* const FolderReason = "a directory, not a regular file";
const char* const DeviceReason = "a device, not a regular file";

INSTANTIATE_TEST_SUITE_P(
    Readers, HostileInputTest,
    ::testing::Values(
        // Special files under an image name: refused at once, never waited for.
        HostileCase{"FifoAsTIFF", Reader::TIFF, Fifo(Reader::TIFF), Outcome::CannotOpen, FifoReason},
        HostileCase{"FifoAsJPEG", Reader::JPEG, Fifo(Reader::JPEG), Outcome::CannotOpen, FifoReason},
        HostileCase{"FifoAsBMP", Reader::BMP, Fifo(Reader::BMP), Outcome::CannotOpen, FifoReason},
        HostileCase{"FifoAsFITS", Reader::FITS, Fifo(Reader::FITS), Outcome::CannotOpen, FifoReason},
        HostileCase{"FolderAsTIFF", Reader::TIFF, Folder(Reader::TIFF), Outcome::CannotOpen, FolderReason},
        HostileCase{"FolderAsJPEG", Reader::JPEG, Folder(Reader::JPEG), Outcome::CannotOpen, FolderReason},
        HostileCase{"DeviceAsTIFF", Reader::TIFF, Device(Reader::TIFF), Outcome::CannotOpen, DeviceReason},
        HostileCase{"DeviceAsBMP", Reader::BMP, Device(Reader::BMP), Outcome::CannotOpen, DeviceReason},
        HostileCase{"DeviceAsFITS", Reader::FITS, Device(Reader::FITS), Outcome::CannotOpen, DeviceReason},
        HostileCase{"MissingTIFF", Reader::TIFF, Missing(Reader::TIFF), Outcome::CannotOpen,
                    "No such file or directory"},
        HostileCase{"MissingJPEG", Reader::JPEG, Missing(Reader::JPEG), Outcome::CannotOpen,
                    "No such file or directory"},

        // Cut short while the pixels are read: a read error where the rows end.
        // 256 rows of one 512-byte strip each; cut within the fourth strip at row 1.
        HostileCase{"TIFFPlanarCutWhileReading", Reader::TIFF, Written("planar.tif", [] {
                      return PatternTIFF(256, 256, 1, 16, false, 1);
                    }), Outcome::ReadError, "Read error", 1, 4096},
        // Strips of 4 RGB rows of 8 bits; cut after the first strip was read.
        HostileCase{"TIFFChunkyCutWhileReading", Reader::TIFF, Written("chunky.tif", [] {
                      return PatternTIFF(200, 200, 3, 8, false, 4);
                    }), Outcome::ReadError, "Read error", 1, 8000},
        // Signed samples with negative values: cut when the second pass starts.
        HostileCase{"TIFFSignedCutBeforeTheSecondPass", Reader::TIFF, Written("signed.tif", [] {
                      return PatternTIFF(128, 128, 3, 16, true, 8, SAMPLEFORMAT_INT);
                    }), Outcome::ReadError, "Read error", 3 * 128 + 1, 4096},
        HostileCase{"FITSCutWhileReading", Reader::FITS, Written("cut.fits", [] { return PatternFITS(300, 300); }),
                    Outcome::ReadError, "cannot be read", 1, 2 * 2880},

        // Sample formats that are no 8- or 16-bit integers nor 32-bit floats.
        HostileCase{"HalfFloats", Reader::TIFF, Written("half.tif", [] { return SampleFormatTIFF(16, 3); }),
                    Outcome::Unsupported, "16-bit floating-point samples"},
        HostileCase{"ByteFloats", Reader::TIFF, Written("float8.tif", [] { return SampleFormatTIFF(8, 3); }),
                    Outcome::Unsupported, "8-bit floating-point samples"},
        HostileCase{"Doubles", Reader::TIFF, Written("double.tif", [] { return SampleFormatTIFF(64, 3); }),
                    Outcome::Unsupported, "64-bit floating-point samples"},
        HostileCase{"ComplexIntegers16", Reader::TIFF, Written("cint16.tif", [] { return SampleFormatTIFF(16, 5); }),
                    Outcome::Unsupported, "complex integer samples"},
        HostileCase{"ComplexIntegers32", Reader::TIFF, Written("cint32.tif", [] { return SampleFormatTIFF(32, 5); }),
                    Outcome::Unsupported, "complex integer samples"},
        HostileCase{"ComplexFloats", Reader::TIFF, Written("cfloat.tif", [] { return SampleFormatTIFF(64, 6); }),
                    Outcome::Unsupported, "complex floating-point samples"},
        HostileCase{"ComplexFloats16", Reader::TIFF, Written("cfloat16.tif", [] { return SampleFormatTIFF(16, 6); }),
                    Outcome::Unsupported, "complex floating-point samples"},
        HostileCase{"UntypedBytes", Reader::TIFF, Written("void.tif", [] { return SampleFormatTIFF(8, 4); }),
                    Outcome::Unsupported, "untyped samples"},
        HostileCase{"SignedIntegers32", Reader::TIFF, Written("int32.tif", [] { return SampleFormatTIFF(32, 2); }),
                    Outcome::Unsupported, "32-bit signed integer samples"},
        HostileCase{"UnsignedIntegers32", Reader::TIFF, Written("uint32.tif", [] { return SampleFormatTIFF(32, 1); }),
                    Outcome::Unsupported, "32-bit unsigned integer samples"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
