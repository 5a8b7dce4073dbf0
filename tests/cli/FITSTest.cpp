// FITS and 32-bit float TIFF through zelor-cli, run as a process: round trips, orientation,
// float outputs, the info fields, literal file names and refused files. Fixtures are made at
// test time with astropy (and tifffile for float TIFF); without them those tests are skipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "document/FITSHistory.h"
#include "document/InputImage.h"
#include "files/FITSReader.h"
#include "files/FileTypes.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/files/FITSTestSupport.h"

namespace cli_test {
namespace {

constexpr const char* Python = "/usr/bin/python3";

// ---- Python with astropy ----------------------------------------------------------------------

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char ch : text) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

// The standard output of a shell command, or none when it fails.
std::optional<std::string> Shell(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  if (::pclose(pipe) != 0) {
    ADD_FAILURE() << command << "\n" << output;
    return std::nullopt;
  }
  return output;
}

bool HaveModules(const char* modules) {
  return std::system((std::string(Python) + " -c 'import " + modules + "' 2>/dev/null").c_str()) == 0;
}

bool HaveAstropy() {
  static const bool have = HaveModules("astropy, numpy");
  return have;
}

#define REQUIRE_ASTROPY()                                                                              \
  if (!HaveAstropy()) GTEST_SKIP() << "astropy is not installed (scripts/setup.sh installs python3-astropy)"

// Functions the fixture programs share: `describe(path)` prints the facts of the image HDU
// of a FITS file as "key=value" lines and writes astropy's array of it (physical values,
// [plane][row][column], row 0 being FITS row 1) as little-endian doubles to path + ".raw".
const char* const Preamble = R"(
import sys, numpy, warnings
from astropy.io import fits
def describe(path):
    with fits.open(path, checksum=True) as hdus:
        # As stored: astropy rewrites the header of scaled data once the data is read.
        stored = [hdu.header.copy() for hdu in hdus]
        index = next(i for i, h in enumerate(hdus) if h.data is not None and h.data.ndim >= 2)
        hdu = hdus[index]
        h = hdu.header
        print('hdu=%d' % index)
        print('bitpix=%d' % stored[index]['BITPIX'])
        print('bzero=%s' % stored[index].get('BZERO', ''))
        print('BSCALE=%s' % stored[index].get('BSCALE', ''))
        print('shape=%s' % ','.join(str(n) for n in hdu.data.shape))
        print('checksum=%s' % ('CHECKSUM' in h and hdu.verify_checksum() == 1 and hdu.verify_datasum() == 1))
        for key in ('OBJECT', 'DATE-OBS', 'EXPTIME', 'CTYPE1', 'CRVAL1', 'CDELT2', 'SATURATE',
                    'DATAMIN', 'DATAMAX'):
            print('%s=%s' % (key, h.get(key, '')))
        print('history=%s' % '|'.join(str(c) for c in h.get('HISTORY', [])))
        hdu.data.astype('<f8').tofile(path + '.raw')
def science_header(header):
    header['OBJECT'] = 'M 42'
    header['DATE-OBS'] = '2024-01-02T03:04:05'
    header['EXPTIME'] = (120.5, 'seconds')
    header['CTYPE1'] = 'RA---TAN'
    header['CRVAL1'] = 83.822
    header['CDELT2'] = 0.0002777
)";

// Runs the program after the preamble with `arguments`; its output, or none on failure.
std::optional<std::string> RunPython(const ScratchDirectory& dir, const std::string& program,
                                     const std::vector<std::string>& arguments = {}) {
  const std::string script = dir.File("fixture.py");
  std::ofstream(script) << Preamble << program;
  std::string command = Python;
  command += ' ';
  command += Quoted(script);
  for (const std::string& a : arguments) {
    command += ' ';
    command += Quoted(a);
  }
  return Shell(command);
}

// What describe() printed about one file, and its array.
struct FITSDump {
  std::map<std::string, std::string> Facts;
  std::vector<double> Data;
  std::vector<int> Shape;  // as numpy gives it: [planes,] rows, columns
};

// describe() of each of `paths`, in one run of Python.
std::optional<std::vector<FITSDump>> DescribeAll(const ScratchDirectory& dir, const std::vector<std::string>& paths) {
  const std::optional<std::string> out =
      RunPython(dir, "for path in sys.argv[1:]:\n    print('file=' + path)\n    describe(path)\n", paths);
  if (!out) return std::nullopt;
  std::vector<FITSDump> dumps;
  std::istringstream lines(*out);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    if (line.compare(0, equals, "file") == 0) dumps.emplace_back();
    else if (!dumps.empty()) dumps.back().Facts[line.substr(0, equals)] = line.substr(equals + 1);
  }
  if (dumps.size() != paths.size()) return std::nullopt;
  for (size_t i = 0; i < paths.size(); ++i) {
    FITSDump& dump = dumps[i];
    std::istringstream shape(dump.Facts["shape"]);
    for (std::string n; std::getline(shape, n, ',');) dump.Shape.push_back(std::stoi(n));
    const std::vector<unsigned char> bytes = ReadWholeFile(paths[i] + ".raw");
    dump.Data.resize(bytes.size() / 8);
    std::memcpy(dump.Data.data(), bytes.data(), dump.Data.size() * 8);
  }
  return dumps;
}

std::optional<FITSDump> Describe(const ScratchDirectory& dir, const std::string& path) {
  auto dumps = DescribeAll(dir, {path});
  if (!dumps) return std::nullopt;
  return std::move(dumps->front());
}

// Astropy's value of FITS pixel (x, y) counted from the top row of the image as we hold it.
double AstropyAt(const FITSDump& d, int plane, int x, int topRow) {
  const int height = d.Shape[d.Shape.size() - 2], width = d.Shape.back();
  const int fitsRow = height - 1 - topRow;
  return d.Data[(static_cast<size_t>(plane) * height + fitsRow) * width + x];
}

// ---- FITS in, FITS out -------------------------------------------------------------------------

struct RoundTripCase {
  const char* Name;
  const char* Input;  // the file name the fixture is written to
  const char* Make;   // Python making it from `data` (unsigned 16-bit) at sys.argv[1]
  int Planes;
};

std::ostream& operator<<(std::ostream& out, const RoundTripCase& c) { return out << c.Name; }

class FITSRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

// Unsigned 16-bit frames come back sample for sample and in their own row order, with their
// header cards, a HISTORY card and valid checksums.
TEST_P(FITSRoundTripTest, ConvertKeepsSamplesRowOrderAndHeader) {
  REQUIRE_ASTROPY();
  const RoundTripCase& c = GetParam();
  ScratchDirectory dir;
  const std::string input = dir.File(c.Input), output = dir.File("out.fits");
  ASSERT_TRUE(RunPython(dir, std::string("planes = ") + std::to_string(c.Planes) + R"(
rng = numpy.random.default_rng(7)
shape = (5, 7) if planes == 1 else (3, 5, 7)
data = rng.integers(0, 65536, size=shape, dtype=numpy.uint16)
data.flat[0] = 0
data.flat[1] = 65535
)" + c.Make, {input}));
  // A FITS input's default output is float; --fits-16 asks for integers again.
  const CliResult run = RunCli({"convert", input, "-o", output, "--fits-16"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  auto dumps = DescribeAll(dir, {input, output});
  ASSERT_TRUE(dumps);
  FITSDump* before = &(*dumps)[0];
  FITSDump* after = &(*dumps)[1];
  EXPECT_EQ(after->Shape, before->Shape);
  EXPECT_EQ(after->Data, before->Data);
  EXPECT_EQ(after->Facts["hdu"], "0");
  EXPECT_EQ(after->Facts["bitpix"], "16");
  ASSERT_FALSE(after->Facts["bzero"].empty());
  EXPECT_EQ(std::stod(after->Facts["bzero"]), 32768);
  EXPECT_EQ(after->Facts["checksum"], "True");
  for (const char* key : {"OBJECT", "DATE-OBS", "EXPTIME", "CTYPE1", "CRVAL1", "CDELT2"}) {
    EXPECT_FALSE(before->Facts[key].empty()) << key;
    EXPECT_EQ(after->Facts[key], before->Facts[key]) << key;
  }
  EXPECT_EQ(after->Facts["history"], ConvertHistory());
}

INSTANTIATE_TEST_SUITE_P(
    Files, FITSRoundTripTest,
    ::testing::Values(
        RoundTripCase{"Gray", "gray.fits", R"(
hdu = fits.PrimaryHDU(data)
science_header(hdu.header)
hdu.writeto(sys.argv[1])
)", 1},
        RoundTripCase{"RGBCapitalExtension", "rgb.FTS", R"(
hdu = fits.PrimaryHDU(data)
science_header(hdu.header)
hdu.writeto(sys.argv[1])
)", 3},
        // Archive frames: an empty primary HDU and the image in a SCI extension.
        RoundTripCase{"ScienceExtension", "archive.fit", R"(
sci = fits.ImageHDU(data, name='SCI')
science_header(sci.header)
fits.HDUList([fits.PrimaryHDU(), sci]).writeto(sys.argv[1])
)", 1}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Orientation --------------------------------------------------------------------------------

// FITS row 1 is the bottom row: a TIFF made from a FITS file shows astropy's array upside
// down, and a FITS file made from a TIFF holds the TIFF's rows bottom first.
TEST(FITSOrientationTest, RowOneIsTheBottomRowBothWays) {
  REQUIRE_ASTROPY();
  ScratchDirectory dir;
  ASSERT_TRUE(RunPython(dir, R"(
for path, shape in ((sys.argv[1], (4, 6)), (sys.argv[2], (3, 4, 6))):
    data = (numpy.arange(numpy.prod(shape)).reshape(shape) * 577 % 65536).astype(numpy.uint16)
    fits.PrimaryHDU(data).writeto(path)
)", {dir.File("gray.fits"), dir.File("rgb.fits")}));
  for (const char* name : {"gray", "rgb"}) {
    SCOPED_TRACE(name);
    const std::string input = dir.File(std::string(name) + ".fits"), output = dir.File(std::string(name) + ".tif");
    const CliResult run = RunCli({"convert", input, "-o", output});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    auto astropy = Describe(dir, input);
    ASSERT_TRUE(astropy);
    // A FITS input becomes a float TIFF holding its values, rows from the top.
    auto tiff = std::make_unique<InputImage>();
    ReadInputImage(output, *tiff, {});
    ASSERT_TRUE(tiff->IsFloat());
    const FloatImage& image = tiff->Floats;
    ASSERT_EQ(image.NumberOfChannels, astropy->Shape.size() == 3 ? 3 : 1);
    ASSERT_EQ(image.Width, 6);
    ASSERT_EQ(image.Height, 4);
    EXPECT_EQ(image.BitsPerSample, 32);
    for (int c = 0; c < image.NumberOfChannels; ++c)
      for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x)
          ASSERT_EQ(image.Data[c][static_cast<size_t>(y) * image.Width + x], AstropyAt(*astropy, c, x, y))
              << c << " " << x << " " << y;
  }

  // And back: a TIFF star field written as FITS.
  WriteStarField(dir.File("field.tif"), 9, 5, 3, 16);
  const CliResult run = RunCli({"convert", dir.File("field.tif"), "-o", dir.File("field.fits")});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  auto astropy = Describe(dir, dir.File("field.fits"));
  ASSERT_TRUE(astropy);
  EXPECT_EQ(astropy->Shape, (std::vector<int>{3, 5, 9}));
  EXPECT_EQ(astropy->Facts["bitpix"], "16");
  const auto tiff = ReadBack(dir.File("field.tif"));
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 9; ++x)
        ASSERT_EQ(AstropyAt(*astropy, c, x, y), tiff->Pixels.Data[c][static_cast<size_t>(y) * 9 + x]) << c << x << y;
}

// ---- --fits-float ---------------------------------------------------------------------------------

struct FloatCase {
  const char* Name;
  const char* Make;  // Python writing sys.argv[1]
  double Step;       // the largest difference allowed between a finite input and its output
};

std::ostream& operator<<(std::ostream& out, const FloatCase& c) { return out << c.Name; }

class FITSFloatOutputTest : public ::testing::TestWithParam<FloatCase> {};

// BITPIX -32 holds v / 65535, or for a stretched input the value back on its physical scale,
// within one 16-bit step of the input; what was NaN or infinite is NaN, also after denoise.
TEST_P(FITSFloatOutputTest, KeepsTheScaleWithinOneStep) {
  REQUIRE_ASTROPY();
  const FloatCase& c = GetParam();
  ScratchDirectory dir;
  const std::string input = dir.File("in.fits"), output = dir.File("out.fits");
  ASSERT_TRUE(RunPython(dir, std::string("rng = numpy.random.default_rng(3)\n") + c.Make, {input}));
  CliResult run = RunCli({"convert", input, "-o", output, "--fits-float"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::string filtered = dir.File("filtered.fits");
  run = RunCli({"denoise", input, "-o", filtered, "--fits-float"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  auto dumps = DescribeAll(dir, {input, output, filtered});
  ASSERT_TRUE(dumps);
  FITSDump* before = &(*dumps)[0];
  FITSDump* after = &(*dumps)[1];
  EXPECT_EQ(after->Facts["bitpix"], "-32");
  EXPECT_EQ(after->Facts["checksum"], "True");
  ASSERT_EQ(after->Shape, before->Shape);
  ASSERT_EQ((*dumps)[2].Data.size(), before->Data.size());
  int nonFinite = 0;
  for (size_t i = 0; i < before->Data.size(); ++i) {
    const double v = before->Data[i], out = after->Data[i];
    if (std::isfinite(v)) {
      ASSERT_LE(std::fabs(out - v), c.Step) << i << ": " << v << " became " << out;
      ASSERT_FALSE(std::isnan((*dumps)[2].Data[i])) << i;
    } else {
      ++nonFinite;
      ASSERT_TRUE(std::isnan(out)) << i << ": " << v << " became " << out;
      ASSERT_TRUE(std::isnan((*dumps)[2].Data[i])) << i << ": " << v << " became " << (*dumps)[2].Data[i];
    }
  }
  EXPECT_GT(nonFinite, 0);
}

const FloatCase floatCases[] = {  // Physical units with NaN: back onto [lo, hi] = [-120, 9000].
    FloatCase{"PhysicalWithNaN", R"(
data = rng.uniform(-120, 9000, size=(6, 8)).astype(numpy.float32)
data[0, 0], data[5, 7] = -120, 9000
data[2, 3], data[4, 1], data[1, 6] = numpy.nan, numpy.inf, -numpy.inf
fits.PrimaryHDU(data).writeto(sys.argv[1])
)",
              9120.0 / 65535},
    FloatCase{"DoubleRGBInUnitRange", R"(
data = rng.uniform(0, 1, size=(3, 4, 5))
data[1, 2, 2] = numpy.nan
fits.PrimaryHDU(data).writeto(sys.argv[1])
)",
              0.5 / 65535 + 1e-7}};

INSTANTIATE_TEST_SUITE_P(Files, FITSFloatOutputTest, ::testing::ValuesIn(floatCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- --tiff-float
// ---------------------------------------------------------------------------------

bool HaveTifffile() {
  static const bool have = HaveModules("tifffile, numpy");
  return have;
}

// The values of a float TIFF as tifffile reads them, planes one after another, rows from the top.
std::optional<std::vector<float>> TifffileValues(const ScratchDirectory& dir,
                                                 const std::string& path) {
  if (!RunPython(dir, R"(
import tifffile
data = tifffile.imread(sys.argv[1])
assert data.dtype == numpy.float32, data.dtype
if data.ndim == 3 and data.shape[-1] == 3:
    data = numpy.moveaxis(data, -1, 0)
data.astype('<f4').tofile(sys.argv[1] + '.f4')
)",
                 {path}))
    return std::nullopt;
  const std::vector<unsigned char> bytes = ReadWholeFile(path + ".f4");
  std::vector<float> values(bytes.size() / 4);
  std::memcpy(values.data(), bytes.data(), values.size() * 4);
  return values;
}

class TIFFFloatOutputTest : public ::testing::TestWithParam<FloatCase> {};

// 32-bit float TIFF holds the same inverse map as --fits-float, rows from the top, for convert
// and denoise; read back as an input, the float TIFF gives the same values again as FITS
// floats, its NaN included.
TEST_P(TIFFFloatOutputTest, KeepsTheScaleWithinOneStepAndComesBack) {
  REQUIRE_ASTROPY();
  if (!HaveTifffile())
    GTEST_SKIP() << "tifffile is not installed (scripts/setup.sh installs python3-tifffile)";
  const FloatCase& c = GetParam();
  ScratchDirectory dir;
  const std::string input = dir.File("in.fits"), output = dir.File("out.tif"),
                    filtered = dir.File("filtered.tif");
  const std::string back = dir.File("back.fits");
  ASSERT_TRUE(RunPython(dir, std::string("rng = numpy.random.default_rng(3)\n") + c.Make, {input}));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"convert", input, "-o", output, "--tiff-float"},
        std::vector<std::string>{"denoise", input, "-o", filtered, "--tiff-float", "--lzw"},
        std::vector<std::string>{"convert", output, "-o", back, "--fits-float"}}) {
    const CliResult run = RunCli(args);
    ASSERT_EQ(run.ExitCode, 0) << args[0] << " " << args[3] << ": " << run.Err;
  }
  auto astropy = DescribeAll(dir, {input, back});
  ASSERT_TRUE(astropy);
  const FITSDump& before = (*astropy)[0];
  const FITSDump& again = (*astropy)[1];
  const auto tiff = TifffileValues(dir, output);
  ASSERT_TRUE(tiff);
  ASSERT_EQ(tiff->size(), before.Data.size());
  ASSERT_EQ(again.Data.size(), before.Data.size());
  const int planes = before.Shape.size() == 3 ? before.Shape[0] : 1;
  const int height = before.Shape[before.Shape.size() - 2], width = before.Shape.back();
  int nonFinite = 0;
  for (int p = 0; p < planes; ++p)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const double v = AstropyAt(before, p, x, y);
        const float out = (*tiff)[(static_cast<size_t>(p) * height + y) * width + x];
        const double returned = AstropyAt(again, p, x, y);
        if (std::isfinite(v)) {
          ASSERT_LE(std::fabs(out - v), c.Step)
              << p << " " << x << " " << y << ": " << v << " became " << out;
          ASSERT_LE(std::fabs(returned - v), 2 * c.Step) << p << " " << x << " " << y;
        } else {
          ++nonFinite;
          ASSERT_TRUE(std::isnan(out)) << p << " " << x << " " << y;
          ASSERT_TRUE(std::isnan(returned)) << p << " " << x << " " << y;
        }
      }
  EXPECT_GT(nonFinite, 0);
  // The filtered file is a float TIFF our reader maps back over the same kind of range.
  const CliResult info = RunCli({"info", filtered, "--json"});
  ASSERT_EQ(info.ExitCode, 0) << info.Err;
  EXPECT_NE(info.Out.find("\"sampleFormat\": 3,\n    \"bitsPerSample\": 32,"), std::string::npos)
      << info.Out;
  EXPECT_NE(info.Out.find("\"nonfinite\": " + std::to_string(nonFinite) + "\n"), std::string::npos)
      << info.Out;
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Files, TIFFFloatOutputTest, ::testing::ValuesIn(floatCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Unsigned 16-bit samples v of a FITS input stay v: the float output holds the input's values.
TEST(FITSFloatOutputTest, UnsignedSamplesKeepTheirValues) {
  REQUIRE_ASTROPY();
  ScratchDirectory dir;
  const std::string input = dir.File("in.fits"), output = dir.File("out.fits");
  ASSERT_TRUE(RunPython(dir, R"(
fits.PrimaryHDU(numpy.array([[0, 1, 32768], [65535, 100, 7]], dtype=numpy.uint16)).writeto(sys.argv[1])
)", {input}));
  ASSERT_EQ(RunCli({"convert", input, "-o", output, "--fits-float"}).ExitCode, 0);
  auto dumps = DescribeAll(dir, {input, output});
  ASSERT_TRUE(dumps);
  FITSDump* before = &(*dumps)[0];
  FITSDump* after = &(*dumps)[1];
  ASSERT_EQ(after->Data.size(), 6u);
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(after->Data[i], before->Data[i]) << i;
}

// ---- Output in the input's units --------------------------------------------------------------

struct UnitsCase {
  const char* Name;
  const char* Input;  // the fixture's file name
  const char* Make;   // Python writing sys.argv[1]
  double Lo, Hi;      // the physical range of the fixture
  bool Exact;         // whether a float output holds every value exactly (integers as they were)
  bool FloatByDefault;
  bool UnitRange = false;  // values within [0, 1], mapped as fractions: one step is 1 / 65535
};

std::ostream& operator<<(std::ostream& out, const UnitsCase& c) { return out << c.Name; }

class OutputUnitsTest : public ::testing::TestWithParam<UnitsCase> {};

// An unfiltered convert gives the input's physical values back: float outputs exactly for
// integers and within one 16-bit step of the range otherwise, 16-bit FITS read through its
// BSCALE and BZERO within one step. SATURATE stays as it was (it is in those units), DATAMIN
// and DATAMAX are not carried over, and the default output is float where the 16-bit
// samples are only a stretch of the values.
TEST_P(OutputUnitsTest, ConvertGivesThePhysicalValuesBack) {
  REQUIRE_ASTROPY();
  if (!HaveTifffile())
    GTEST_SKIP() << "tifffile is not installed (scripts/setup.sh installs python3-tifffile)";
  const UnitsCase& c = GetParam();
  ScratchDirectory dir;
  const std::string input = dir.File(c.Input);
  ASSERT_TRUE(RunPython(dir, std::string("import tifffile\nrng = numpy.random.default_rng(5)\n") + c.Make, {input}));
  const std::string floats = dir.File("floats.fits"), words = dir.File("words.fits"),
                    tiff = dir.File("floats.tif"), plain = dir.File("default.fits"),
                    plainTIFF = dir.File("default.tif");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"convert", input, "-o", floats, "--fits-float"},
        std::vector<std::string>{"convert", input, "-o", words, "--fits-16"},
        std::vector<std::string>{"convert", input, "-o", tiff, "--tiff-float"},
        std::vector<std::string>{"convert", input, "-o", plain},
        std::vector<std::string>{"convert", input, "-o", plainTIFF}}) {
    const CliResult run = RunCli(args);
    ASSERT_EQ(run.ExitCode, 0) << args[3] << ": " << run.Err;
  }
  // The input's values as astropy or tifffile reads them, rows from the top.
  std::vector<double> values;
  int width = 0, height = 0;
  std::vector<FITSDump> dumps;
  if (std::string(c.Input).find(".tif") != std::string::npos) {
    auto read = TifffileValues(dir, input);
    ASSERT_TRUE(read);
    values.assign(read->begin(), read->end());
    auto out = DescribeAll(dir, {floats, words, plain});
    ASSERT_TRUE(out);
    dumps = std::move(*out);
    height = dumps[0].Shape[0];
    width = dumps[0].Shape[1];
  } else {
    auto out = DescribeAll(dir, {input, floats, words, plain});
    ASSERT_TRUE(out);
    const FITSDump in = (*out)[0];
    dumps.assign(out->begin() + 1, out->end());
    height = in.Shape[0];
    width = in.Shape[1];
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) values.push_back(AstropyAt(in, 0, x, y));
    for (const FITSDump& d : dumps) {
      EXPECT_EQ(d.Facts.at("SATURATE"), in.Facts.at("SATURATE"));
      // DATAMIN and DATAMAX are dropped or rewritten from the data, never left untrue.
      for (const auto& [key, value] : {std::pair<const char*, double>{"DATAMIN", c.Lo}, {"DATAMAX", c.Hi}})
        if (!d.Facts.at(key).empty()) {
          EXPECT_NEAR(std::stod(d.Facts.at(key)), value, (c.Hi - c.Lo) / 65535 + std::fabs(value) * 1e-6) << key;
        }
    }
  }
  ASSERT_EQ(values.size(), static_cast<size_t>(width) * height);
  const auto tiffValues = TifffileValues(dir, tiff);
  ASSERT_TRUE(tiffValues);
  ASSERT_EQ(tiffValues->size(), values.size());
  EXPECT_EQ(dumps[0].Facts["bitpix"], "-32");
  EXPECT_EQ(dumps[1].Facts["bitpix"], "16");
  EXPECT_EQ(dumps[2].Facts["bitpix"], c.FloatByDefault ? "-32" : "16");
  const double step = c.UnitRange ? 1.0 / 65535 : (c.Hi - c.Lo) / 65535;
  double worstFloat = 0, worstWord = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double v = values[static_cast<size_t>(y) * width + x];
      ASSERT_GE(v, c.Lo);
      ASSERT_LE(v, c.Hi);
      const double fitsFloat = AstropyAt(dumps[0], 0, x, y), tiffFloat = (*tiffValues)[static_cast<size_t>(y) * width + x];
      const double word = AstropyAt(dumps[1], 0, x, y);
      if (c.Exact) {
        ASSERT_EQ(fitsFloat, v) << x << " " << y;
        ASSERT_EQ(tiffFloat, v) << x << " " << y;
      }
      worstFloat = std::max({worstFloat, std::fabs(fitsFloat - v), std::fabs(tiffFloat - v)});
      worstWord = std::max(worstWord, std::fabs(word - v));
    }
  EXPECT_LE(worstFloat, step) << "float outputs";
  EXPECT_LE(worstWord, step) << "16-bit FITS";
  std::cout << c.Name << ": range " << c.Lo << " ... " << c.Hi << ", float outputs within " << worstFloat
            << ", 16-bit FITS within " << worstWord << " (one step " << step << ")\n";
  // The default TIFF output: floats exactly where the default FITS output is.
  const CliResult info = RunCli({"info", plainTIFF, "--json"});
  ASSERT_EQ(info.ExitCode, 0) << info.Err;
  EXPECT_EQ(info.Out.find("\"sampleFormat\": 3,") != std::string::npos, c.FloatByDefault) << info.Out;
}

const UnitsCase unitsCases[] = {
    // A sky-subtracted flux frame, its background around 0.
    UnitsCase{"FluxCalibratedFloat", "flux.fits", R"(
data = rng.uniform(-5e-19, 1e-16, size=(5, 7)).astype(numpy.float32)
data[0, 0], data[4, 6] = -5e-19, 1e-16
hdu = fits.PrimaryHDU(data)
hdu.header['BUNIT'] = 'erg/s/cm2/A'
hdu.header['SATURATE'] = 9e-17
hdu.header['DATAMIN'] = -5e-19
hdu.header['DATAMAX'] = 1e-16
hdu.writeto(sys.argv[1])
)", static_cast<double>(-5e-19f), static_cast<double>(1e-16f), false, true},
    // All positive and within [0, 1], the frame is taken as fractions of the 16-bit scale:
    // the outputs are true to one step of that scale.
    UnitsCase{"PositiveFluxAsFractions", "positive.fits", R"(
data = rng.uniform(2e-18, 1e-16, size=(5, 7)).astype(numpy.float32)
data[0, 0], data[4, 6] = 2e-18, 1e-16
hdu = fits.PrimaryHDU(data)
hdu.header['BUNIT'] = 'erg/s/cm2/A'
hdu.header['SATURATE'] = 9e-17
hdu.header['DATAMIN'] = 2e-18
hdu.header['DATAMAX'] = 1e-16
hdu.writeto(sys.argv[1])
)", static_cast<double>(2e-18f), static_cast<double>(1e-16f), false, true, true},
    UnitsCase{"IntegerADU", "adu.fits", R"(
data = rng.integers(34, 6631, size=(5, 7)).astype(numpy.uint16)
data[0, 0], data[4, 6] = 34, 6630
hdu = fits.PrimaryHDU(data)
hdu.header['GAIN'] = 1.5
hdu.header['SATURATE'] = 6000
hdu.header['DATAMIN'] = 34
hdu.header['DATAMAX'] = 6630
hdu.writeto(sys.argv[1])
)", 34, 6630, true, true},
    UnitsCase{"ScaledIntegers", "scaled.fits", R"(
stored = rng.integers(-2000, 20001, size=(5, 7))
stored[0, 0], stored[4, 6] = -2000, 20000
hdu = fits.PrimaryHDU((1000 + 0.25 * stored).astype(numpy.float64))
hdu.scale('int16', bscale=0.25, bzero=1000)
hdu.header['SATURATE'] = 5000.0
hdu.header['DATAMIN'] = 500.0
hdu.header['DATAMAX'] = 6000.0
hdu.writeto(sys.argv[1])
)", 500, 6000, false, true},
    UnitsCase{"FloatTIFF", "float.tif", R"(
data = rng.uniform(-3.5, 1200, size=(5, 7)).astype(numpy.float32)
data[0, 0], data[4, 6] = -3.5, 1200
tifffile.imwrite(sys.argv[1], data)
)", -3.5, 1200, false, true}};

INSTANTIATE_TEST_SUITE_P(Files, OutputUnitsTest, ::testing::ValuesIn(unitsCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Files as archives ship them
// --------------------------------------------------------------------

struct ArchiveCase {
  const char* Name;
  const char* Input;  // the name the archive file is written under
  const char* Make;   // Python turning `hdus` into sys.argv[1]
};

std::ostream& operator<<(std::ostream& out, const ArchiveCase& c) { return out << c.Name; }

// An HST-like frame: the observation in the primary header, the image with its own
// EXPTIME (which wins) in a SCI extension.
const char* const ArchiveFrame = R"(
import gzip
primary = fits.PrimaryHDU()
for key, value in (('TELESCOP', 'HST'), ('INSTRUME', 'ACS'), ('OBJECT', 'NGC 4472'),
                   ('DATE-OBS', '2004-06-01'), ('EXPTIME', 1000.0), ('FILTER', 'F606W'), ('NEXTEND', 1)):
    primary.header[key] = value
primary.header['HISTORY'] = 'retrieved from the archive'
data = (numpy.arange(35).reshape(5, 7) * 911 % 30000).astype(numpy.int16)
sci = fits.ImageHDU(data, name='SCI')
sci.header['EXPTIME'] = 500.0
sci.header['BUNIT'] = 'ELECTRONS'
sci.header['INHERIT'] = True
)";

// Moves the Z-keywords of a compressed extension after every other card, as some archives
// write them; cfitsio then cannot convert the header back to the image's.
const char* const ZKeywordsLast = R"(
def z_keywords_last(path):
    raw = bytearray(open(path, 'rb').read())
    cards, at = [], 2880
    while raw[at:at + 8] != b'END     ':
        cards.append(raw[at:at + 80].decode()); at += 80
    table = [c for c in cards if c[:8].rstrip() in ('XTENSION', 'BITPIX', 'NAXIS', 'NAXIS1', 'NAXIS2', 'PCOUNT',
                                                    'GCOUNT', 'TFIELDS') or c[:5] in ('TTYPE', 'TFORM')]
    z = [c for c in cards if c[0] == 'Z']
    assert any(c.startswith('ZTENSION') for c in z)
    moved = table + [c for c in cards if c not in table and c not in z] + z
    block = (at + 80 - 2880 + 2879) // 2880 * 2880
    raw[2880:2880 + block] = (''.join(moved) + 'END'.ljust(80)).ljust(block).encode()
    open(path, 'wb').write(raw)
)";

const ArchiveCase archiveCases[] = {
    {"ImageExtension", "j8xi01.fits", "fits.HDUList([primary, sci]).writeto(sys.argv[1])\n"},
    {"RiceExtensionFz", "j8xi01.fits.fz",
     "fits.HDUList([primary, fits.CompImageHDU(data, header=sci.header, "
     "compression_type='RICE_1')]).writeto(sys.argv[1])\n"},
    {"RiceWithZKeywordsLast", "late.fits",
     "fits.HDUList([primary, fits.CompImageHDU(data, header=sci.header, "
     "compression_type='RICE_1')]).writeto(sys.argv[1])\n"
     "z_keywords_last(sys.argv[1])\n"},
    {"GzipFits", "j8xi01.fits.gz", "fits.HDUList([primary, sci]).writeto(sys.argv[1])\n"},
    {"GzipFit", "j8xi01.fit.gz", "fits.HDUList([primary, sci]).writeto(sys.argv[1])\n"},
    {"GzipFtsCapitals", "J8XI01.FTS.GZ", "fits.HDUList([primary, sci]).writeto(sys.argv[1])\n"},
};

class ArchiveFileTest : public ::testing::TestWithParam<ArchiveCase> {};

// The image of the extension is read with the observation cards of the primary header, each
// once and the extension's own winning, whatever the compression and name.
TEST_P(ArchiveFileTest, OutputKeepsThePrimarysObservationCards) {
  REQUIRE_ASTROPY();
  const ArchiveCase& c = GetParam();
  ScratchDirectory dir;
  const std::string input = dir.File(c.Input), output = dir.File("out.fits");
  const std::string make = std::string(ArchiveFrame) + ZKeywordsLast + c.Make;
  const std::string name = c.Input;
  if (name.size() < 3 || name.substr(name.size() - 3) != ".gz") {
    ASSERT_TRUE(RunPython(dir, make, {input}));
  } else {
    // A gzip-wrapped file is the plain one compressed as a whole.
    const std::string plain = dir.File("plain.fits");
    ASSERT_TRUE(RunPython(dir,
                          make + "raw = open(sys.argv[1], 'rb').read()\n"
                                 "open(sys.argv[2], 'wb').write(gzip.compress(raw))\n",
                          {plain, input}));
  }
  const CliResult run = RunCli({"convert", input, "-o", output});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const auto header = RunPython(dir, R"(
h = fits.getheader(sys.argv[1])
for key in ('TELESCOP', 'INSTRUME', 'OBJECT', 'DATE-OBS', 'EXPTIME', 'FILTER', 'BUNIT', 'NEXTEND', 'INHERIT'):
    print('%s=%d:%s' % (key, list(h.keys()).count(key), h.get(key, '')))
print('history=%s' % '|'.join(str(v) for v in h['HISTORY']))
print('data=%s' % ','.join(str(v) for v in fits.getdata(sys.argv[1]).flat))
)",
                                {output});
  ASSERT_TRUE(header);
  std::string data;
  for (int i = 0; i < 35; ++i) {
    if (i > 0) data += ',';
    data += std::to_string(i * 911 % 30000) + ".0";  // floats, the default output of a FITS input
  }
  EXPECT_EQ(
      *header,
      "TELESCOP=1:HST\nINSTRUME=1:ACS\nOBJECT=1:NGC 4472\nDATE-OBS=1:2004-06-01\nEXPTIME=1:500.0\n"
      "FILTER=1:F606W\nBUNIT=1:ELECTRONS\nNEXTEND=0:\nINHERIT=0:\n"
      "history=retrieved from the archive|" +
          ConvertHistory() + "\ndata=" + data + "\n");
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Files, ArchiveFileTest, ::testing::ValuesIn(archiveCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Compressed FITS outputs ----------------------------------------------------------------

struct CompressedOutputCase {
  const char* Name;
  const char* Output;
  int Channels;
  bool Float;  // --fits-float, else --fits-16
};

std::ostream& operator<<(std::ostream& out, const CompressedOutputCase& c) { return out << c.Name; }

class CompressedOutputTest : public ::testing::TestWithParam<CompressedOutputCase> {};

// convert -o NAME writes the compression the name says, with the very values (floats bit for
// bit, NaN included) and the header of the plain FITS output; denoise too.
TEST_P(CompressedOutputTest, WritesTheCompressionTheNameSays) {
  const CompressedOutputCase& c = GetParam();
  ScratchDirectory dir;
  const std::string input = dir.File("in.fits"), output = dir.File(c.Output), plain = dir.File("plain.fits");
  fits_test::Fixture f;
  f.BitPix = -32;
  f.Axes = {9, 6};
  if (c.Channels == 3) f.Axes.push_back(3);
  f.Cards = {"OBJECT  = 'M 42'", "BUNIT   = 'adu'", "EXPTIME =                 30.0"};
  for (int i = 0; i < 54 * c.Channels; ++i) f.Raw.push_back(i == 7 ? std::nan("") : 100.0 + (i * 37 % 101) * 0.37);
  fits_test::WriteFixture(input, f);
  std::vector<std::string> extra;
  extra.push_back(c.Float ? "--fits-float" : "--fits-16");
  auto run = [&](const std::vector<std::string>& head) {
    std::vector<std::string> args = head;
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCli(args);
  };
  CliResult result = run({"convert", input, "-o", output});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  ASSERT_EQ(run({"convert", input, "-o", plain}).ExitCode, 0);
  EXPECT_EQ(TemporaryFiles(dir.Path()), std::vector<std::string>{});

  const FITSStorage storage = FITSNameStorage(output).value();
  const std::vector<unsigned char> bytes = ReadWholeFile(output);
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ(bytes[0] == 0x1f && bytes[1] == 0x8b, storage == FITSStorage::Gzip);
  const int hdu = storage == FITSStorage::Tiles ? 2 : 1;
  const fits_test::CfitsioView written = fits_test::ReadWithCfitsio(output, hdu);
  const fits_test::CfitsioView reference = fits_test::ReadWithCfitsio(plain);
  EXPECT_EQ(written.Count("ZIMAGE"), storage == FITSStorage::Tiles ? 1u : 0u);
  EXPECT_EQ(written.BitPix, c.Float ? -32 : 16);
  EXPECT_EQ(written.Axes, reference.Axes);
  ASSERT_EQ(written.Values.size(), reference.Values.size());
  for (size_t i = 0; i < written.Values.size(); ++i)
    ASSERT_TRUE(written.Values[i] == reference.Values[i] ||
                (std::isnan(written.Values[i]) && std::isnan(reference.Values[i])))
        << i << ": " << written.Values[i] << " for " << reference.Values[i];
  EXPECT_EQ(written.DataChecksum, 1);

  Image image;
  FITSInfo info;
  ReadFITS(image, output, info);
  for (const char* keyword : {"OBJECT  = 'M 42'", "BUNIT   = 'adu'", "EXPTIME ", "HISTORY "}) {
    const auto found = std::find_if(info.HeaderCards.begin(), info.HeaderCards.end(),
                                    [&](const std::string& card) { return card.rfind(keyword, 0) == 0; });
    EXPECT_NE(found, info.HeaderCards.end()) << keyword;
  }

  const std::string filtered = dir.File(std::string("filtered") + std::string(c.Output).substr(3));
  result = run({"denoise", input, "-o", filtered, "--radius", "1.5"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  const std::vector<unsigned char> denoised = ReadWholeFile(filtered);
  ASSERT_GE(denoised.size(), 2u);
  EXPECT_EQ(denoised[0] == 0x1f && denoised[1] == 0x8b, storage == FITSStorage::Gzip);
  Image back;
  FITSInfo backInfo;
  ReadFITS(back, filtered, backInfo);
  EXPECT_EQ(back.Width, 9);
  EXPECT_EQ(back.NumberOfChannels, c.Channels);
}

INSTANTIATE_TEST_SUITE_P(
    Names, CompressedOutputTest,
    ::testing::Values(CompressedOutputCase{"FitsGzGray16", "out.fits.gz", 1, false},
                      CompressedOutputCase{"FitGzRGBFloat", "out.FIT.GZ", 3, true},
                      CompressedOutputCase{"FtsGzRGB16", "out.fts.gz", 3, false},
                      CompressedOutputCase{"FzGrayFloat", "out.fz", 1, true},
                      CompressedOutputCase{"FitsFzRGB16", "out.FITS.FZ", 3, false},
                      CompressedOutputCase{"FzRGBFloat", "out.fz", 3, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// --out-dir names each output after its input without its extensions, in the --format given.
struct FolderCase {
  const char* Name;
  std::vector<std::string> Options;  // after the inputs and --out-dir DIR
  std::vector<std::string> Outputs;  // in the folder, sorted
  const char* Kind;  // the start of each output: "II*" (TIFF), or a FITS BITPIX card
};

std::ostream& operator<<(std::ostream& out, const FolderCase& c) { return out << c.Name; }

class OutputFolderFormatTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(OutputFolderFormatTest, NamesTheOutputsAfterTheInputsInTheFormatGiven) {
  const FolderCase& c = GetParam();
  ScratchDirectory dir;
  std::filesystem::create_directory(dir.Path() / "out");
  WriteStarField(dir.File("field.tif"), 12, 8, 3, 16);
  ASSERT_EQ(RunCli({"convert", dir.File("field.tif"), "-o", dir.File("m42.fits")}).ExitCode, 0);
  ASSERT_TRUE(Shell("gzip -n " + Quoted(dir.File("m42.fits"))));
  std::vector<std::string> args = {"denoise", dir.File("field.tif"), dir.File("m42.fits.gz"),
                                   "--out-dir", dir.File("out")};
  args.insert(args.end(), c.Options.begin(), c.Options.end());
  const CliResult run = RunCli(args);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path() / "out"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, c.Outputs);
  for (const std::string& name : names) {
    const std::vector<unsigned char> bytes = ReadWholeFile(dir.File("out/" + name));
    // The first header, or the second of a tile-compressed file, says what the file is.
    const std::string start(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 5760));
    EXPECT_NE(start.find(c.Kind), std::string::npos) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, OutputFolderFormatTest,
    ::testing::Values(
        FolderCase{"DefaultTIFF", {}, {"field.tif", "m42.tif"}, "II*"},
        FolderCase{"TIFF", {"--format", "tiff", "--bits", "8"}, {"field.tif", "m42.tif"}, "II*"},
        // A FITS input's default output is float: --fits-16 asks for integers for both.
        FolderCase{"FITS",
                   {"--format", "fits", "--fits-16"},
                   {"field.fits", "m42.fits"},
                   "BITPIX  =                   16"},
        FolderCase{"FITSFloat",
                   {"--format", "fits", "--fits-float"},
                   {"field.fits", "m42.fits"},
                   "BITPIX  =                  -32"},
        FolderCase{
            "TIFFFloat", {"--tiff-float", "--format", "tiff"}, {"field.tif", "m42.tif"}, "II*"},
        FolderCase{"FITSGzip", {"--format", "fits.gz"}, {"field.fits.gz", "m42.fits.gz"}, "\x1f\x8b\x08"},
        FolderCase{"FITSTiles",
                   {"--format", "fz", "--fits-float"},
                   {"field.fits.fz", "m42.fits.fz"},
                   "ZCMPTYPE= 'GZIP_2  '"}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- info ---------------------------------------------------------------------------------------------

struct InfoCase {
  const char* Name;
  const char* File;
  const char* Make;      // Python writing sys.argv[1]
  const char* Modules;   // what the program needs
  const char* Expected;  // the end of the JSON
  const char* TableLine;
};

std::ostream& operator<<(std::ostream& out, const InfoCase& c) { return out << c.Name; }

class FITSInfoTest : public ::testing::TestWithParam<InfoCase> {};

TEST_P(FITSInfoTest, ReportsHowTheSamplesWereMapped) {
  const InfoCase& c = GetParam();
  if (!HaveModules(c.Modules)) GTEST_SKIP() << c.Modules << " not installed (scripts/setup.sh installs them)";
  ScratchDirectory dir;
  const std::string file = dir.File(c.File);
  ASSERT_TRUE(RunPython(dir, c.Make, {file}));
  CliResult run = RunCli({"info", file, "--json"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::string expected = c.Expected;
  ASSERT_GE(run.Out.size(), expected.size()) << run.Out;
  EXPECT_EQ(run.Out.substr(run.Out.size() - expected.size()), expected) << run.Out;
  run = RunCli({"info", file});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Out.find(std::string(c.TableLine) + "\n"), std::string::npos) << run.Out;
}

INSTANTIATE_TEST_SUITE_P(
    Files, FITSInfoTest,
    ::testing::Values(
        // Physical floats in an extension, two of them not finite: read as they are (rule 5), -5 to 105.
        InfoCase{"FloatExtension", "frame.fits", R"(
data = numpy.linspace(-5, 105, 12).reshape(3, 4).astype(numpy.float32)
data[1, 1], data[2, 0] = numpy.nan, numpy.inf
fits.HDUList([fits.PrimaryHDU(), fits.ImageHDU(data)]).writeto(sys.argv[1])
)", "astropy", R"(
  "iptc": {},
  "fits": {
    "bitpix": -32,
    "hdu": 1,
    "bscale": 1,
    "bzero": 0,
    "rule": 5,
    "lo": -5,
    "hi": 105,
    "nonfinite": 2,
    "hdus": [
      {"index": 0, "type": "primary", "extname": "", "bitpix": 8, "axes": [], "bscale": 1, "bzero": 0},
      {"index": 1, "type": "IMAGE", "extname": "", "bitpix": -32, "axes": [4, 3], "bscale": 1, "bzero": 0}
    ]
  }
}
)", "FITS: BITPIX -32, HDU 1, rule 5, lo -5, hi 105, non-finite 2"},
        // BZERO-unsigned 16-bit samples are read as their physical values, floats like any FITS image.
        InfoCase{"Unsigned16", "u16.fit", R"(
fits.PrimaryHDU(numpy.array([[3, 60000], [9, 1000]], dtype=numpy.uint16)).writeto(sys.argv[1])
)", "astropy", R"(
  "fits": {
    "bitpix": 16,
    "hdu": 0,
    "bscale": 1,
    "bzero": 32768,
    "rule": 5,
    "lo": 3,
    "hi": 60000,
    "nonfinite": 0,
    "hdus": [
      {"index": 0, "type": "primary", "extname": "", "bitpix": 16, "axes": [2, 2], "bscale": 1, "bzero": 32768}
    ]
  }
}
)", "FITS: BITPIX 16, HDU 0, rule 5, lo 3, hi 60000, non-finite 0"},
        // A 32-bit float TIFF reports its mapping under "float", as it always did, and "mapping".
        InfoCase{"FloatTIFF", "stack.tif", R"(
import tifffile
data = numpy.array([[0.25, 0.5], [numpy.nan, 0.125]], dtype=numpy.float32)
tifffile.imwrite(sys.argv[1], data, photometric='minisblack')
)", "tifffile, numpy", R"(
  "iptc": {},
  "float": {
    "rule": 5,
    "lo": 0.125,
    "hi": 0.5,
    "nonfinite": 1
  },
  "mapping": {
    "sampleFormat": 3,
    "bitsPerSample": 32,
    "rule": 5,
    "lo": 0.125,
    "hi": 0.5,
    "nonfinite": 1
  }
}
)", "32-bit float samples: rule 5, lo 0.125, hi 0.5, non-finite 1"},
        // Signed 16-bit samples with a negative value are read as they are, never reinterpreted.
        InfoCase{"SignedTIFF", "signed.tif", R"(
import tifffile
data = numpy.array([[-299, 0], [1000, 32767]], dtype=numpy.int16)
tifffile.imwrite(sys.argv[1], data, photometric='minisblack')
)", "tifffile, numpy", R"(
  "iptc": {},
  "mapping": {
    "sampleFormat": 2,
    "bitsPerSample": 16,
    "rule": 5,
    "lo": -299,
    "hi": 32767,
    "nonfinite": 0
  }
}
)", "16-bit signed integer samples: rule 5, lo -299, hi 32767, non-finite 0"}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Names cfitsio would otherwise parse -------------------------------------------------------------

// Brackets select an HDU or filter rows, '!' asks to clobber and '+' names an extension in
// cfitsio's extended file names; here every name means the file of that name.
TEST(FITSNamesTest, BracketsBangAndPlusAreTakenLiterally) {
  REQUIRE_ASTROPY();
  ScratchDirectory dir;
  const std::string input = dir.File("m42[1]!.fits");
  ASSERT_TRUE(RunPython(dir, R"(
fits.PrimaryHDU(numpy.array([[1, 2, 3], [4, 5, 6]], dtype=numpy.uint16)).writeto(sys.argv[1])
)", {input}));
  for (const std::string name : {"!out.fits", "out[0]+1.fits", "out[1:2,1:2].fits"}) {
    SCOPED_TRACE(name);
    const CliResult run = RunCli({"convert", input, "-o", dir.File(name)});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    auto dump = Describe(dir, dir.File(name));
    ASSERT_TRUE(dump);
    EXPECT_EQ(dump->Data, (std::vector<double>{1, 2, 3, 4, 5, 6}));
  }
  // Nothing was written under the names cfitsio would have made of them.
  for (const char* name : {"out.fits", "out"})
    EXPECT_FALSE(std::filesystem::exists(dir.File(name))) << name;
  const CliResult run = RunCli({"info", input, "--json"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Out.find("\"hdu\": 0,"), std::string::npos) << run.Out;
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

// The table of a FITS file lists its HDUs with their BITPIX, BSCALE and BZERO next to the
// mapping of the image read, and has no TIFF options; --json gives the same.
TEST(FITSInfoTableTest, ListsTheHDUsWithoutTIFFOptions) {
  ScratchDirectory dir;
  const std::string file = dir.File("scaled.fits");
  fits_test::Fixture f;
  f.BitPix = 16;
  f.Axes = {4, 3};
  f.Raw = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  f.Cards = {"BSCALE  =                    2", "BZERO   =                  100", "EXTNAME = 'SCI     '"};
  f.InExtension = true;
  fits_test::WriteFixture(file, f);
  {
    // A binary table after the image.
    fitsfile* fits = nullptr;
    int status = 0;
    fits_test::Check(fits_open_diskfile(&fits, file.c_str(), READWRITE, &status), "reopen");
    char name[] = "FLUX", format[] = "E";
    char* names[] = {name};
    char* formats[] = {format};
    fits_test::Check(fits_create_tbl(fits, BINARY_TBL, 5, 1, names, formats, nullptr, "CAT", &status), "table");
    fits_test::Check(fits_close_file(fits, &status), "close");
  }
  const CliResult table = RunCli({"info", file});
  ASSERT_EQ(table.ExitCode, 0) << table.Err;
  EXPECT_EQ(table.Out.find("TIFF options"), std::string::npos) << table.Out;
  EXPECT_NE(table.Out.find("FITS: BITPIX 16, HDU 1, rule 5, lo 100, hi 122, non-finite 0\n"
                           "HDUs:\n"
                           "  0: primary, no data, BITPIX 8, BSCALE 1, BZERO 0\n"
                           "  1: IMAGE 'SCI', 4 x 3, BITPIX 16, BSCALE 2, BZERO 100 (the image read)\n"
                           "  2: BINTABLE 'CAT', 1 columns x 5 rows\n"),
            std::string::npos)
      << table.Out;
  const CliResult json = RunCli({"info", file, "--json"});
  ASSERT_EQ(json.ExitCode, 0) << json.Err;
  EXPECT_NE(json.Out.find("\"hdu\": 1,\n    \"bscale\": 2,\n    \"bzero\": 100,\n"), std::string::npos)
      << json.Out;
  EXPECT_NE(json.Out.find("\n      {\"index\": 1, \"type\": \"IMAGE\", \"extname\": \"SCI\", \"bitpix\": 16, "
                          "\"axes\": [4, 3], \"bscale\": 2, \"bzero\": 100},\n      {\"index\": 2, \"type\": "
                          "\"BINTABLE\", \"extname\": \"CAT\", \"bitpix\": 0, \"axes\": [1, 5], \"bscale\": 1, "
                          "\"bzero\": 0}\n    ]\n  }\n}\n"),
            std::string::npos)
      << json.Out;
  // A TIFF keeps its TIFF options.
  WriteStarField(dir.File("plain.tif"), 8, 6, 1, 16);
  EXPECT_NE(RunCli({"info", dir.File("plain.tif")}).Out.find("TIFF options:\n"), std::string::npos);
}

// ---- --hdu ---------------------------------------------------------------------------------------------

// --hdu picks the image of a file that holds several, by number or EXTNAME, for every command
// that reads images; the observation cards of the primary come along.
struct HDUChoiceCase {
  const char* Name;
  std::vector<std::string> Args;  // "IN" and "OUT" stand for the input and an output in the folder
  const char* Expected;           // in stdout, or in the output's header for convert and denoise
};

std::ostream& operator<<(std::ostream& out, const HDUChoiceCase& c) { return out << c.Name; }

class FITSHDUChoiceTest : public ::testing::TestWithParam<HDUChoiceCase> {};

TEST_P(FITSHDUChoiceTest, ReadsTheHDUChosen) {
  const HDUChoiceCase& c = GetParam();
  ScratchDirectory dir;
  const std::string input = dir.File("several.fits"), output = dir.File("out.fits");
  fits_test::WriteSeveralHDUs(input);
  std::vector<std::string> args;
  for (const std::string& a : c.Args) args.push_back(a == "IN" ? input : a == "OUT" ? output : a);
  const CliResult run = RunCli(args);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  if (c.Args.back() == "OUT") {
    const fits_test::CfitsioView view = fits_test::ReadWithCfitsio(output);
    EXPECT_EQ(view.Axes, (std::vector<LONGLONG>{5, 2}));
    EXPECT_NE(view.Find("EXTNAME").find("'ERR"), std::string::npos);
    EXPECT_NE(view.Find("OBJECT").find("'M42"), std::string::npos);
  } else {
    EXPECT_NE(run.Out.find(c.Expected), std::string::npos) << run.Out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FITSHDUChoiceTest,
    ::testing::Values(
        HDUChoiceCase{"InfoDefault", {"info", "IN"}, "FITS: BITPIX 16, HDU 1,"},
        HDUChoiceCase{"InfoByNumber", {"info", "IN", "--hdu", "3"}, "FITS: BITPIX -32, HDU 3,"},
        HDUChoiceCase{"InfoByName", {"info", "IN", "--hdu", "err"}, "3: IMAGE 'ERR', 5 x 2, BITPIX -32, BSCALE 1, "
                                                                    "BZERO 0 (the image read)"},
        HDUChoiceCase{"StatsByName", {"stats", "--hdu", "ERR", "IN", "--json"}, "{\"full_scale\": [0, 0.25], \"channels\": [\n  {\"Mean\": 1, \"Median\": 1,"},
        HDUChoiceCase{"ConvertByName", {"convert", "IN", "--hdu", "Err", "-o", "OUT"}, ""},
        HDUChoiceCase{"DenoiseByNumber", {"denoise", "IN", "--hdu", "3", "--quiet", "-o", "OUT"}, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// An HDU the file does not have, or one without an image, is a usage error found before
// anything is read or written.
TEST(FITSHDUChoiceTest, AMissingOrNonImageHDUIsAUsageError) {
  ScratchDirectory dir;
  const std::string input = dir.File("several.fits");
  fits_test::WriteSeveralHDUs(input);
  WriteStarField(dir.File("plain.tif"), 8, 6, 1, 16);
  const struct {
    std::vector<std::string> Args;
    const char* Message;
  } cases[] = {
      {{"info", input, "--hdu", "7"}, "--hdu 7: " },
      {{"stats", input, "--hdu", "2"}, "HDU 2 (BINTABLE) holds no image"},
      {{"info", input, "--hdu", "0"}, "HDU 0 (primary) holds no image"},
      {{"convert", input, "--hdu", "DQ", "-o", dir.File("out.fits")}, "no HDU has EXTNAME DQ"},
      {{"denoise", input, "--hdu", "9", "--out-dir", dir.File("made")}, "the file has no HDU 9"},
      {{"info", dir.File("plain.tif"), "--hdu", "1"}, "plain.tif is not a FITS file"},
      {{"info", input, "--hdu", ""}, "--hdu needs an HDU number or an EXTNAME"},
  };
  for (const auto& c : cases) {
    const CliResult run = RunCli(c.Args);
    EXPECT_EQ(run.ExitCode, 2) << c.Args[0] << " " << c.Message << "\n" << run.Err;
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.fits")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("made")));
}

// ---- denoise -------------------------------------------------------------------------------------------

// A FITS input is denoised as floats: for 16-bit samples whose full scale is 0 ... 65535 the
// result agrees with the 16-bit run of the same image in a TIFF file within rounding, whichever
// format the result is written in, and a FITS result records the parameters in HISTORY cards.
TEST(FITSDenoiseTest, MatchesTheTIFFRunAndRecordsTheParameters) {
  ScratchDirectory dir;
  Image field;
  MakeNoisyStarField(field, 40, 30, 3, 5);
  for (int c = 0; c < 3; ++c) field.Data[c][0] = 65535;  // the top of the full scale
  Options options;
  options.SixteenBitsPerChannel = true;
  WriteTIFF(field, dir.File("field.tif"), &options, nullptr);
  ASSERT_EQ(RunCli({"convert", dir.File("field.tif"), "-o", dir.File("field.fits")}).ExitCode, 0);
  const std::vector<std::string> parameters = {"--radius", "2.5", "--image-masks", "--midtones", "0.3"};
  const auto denoise = [&](const std::string& in, const std::string& out) {
    std::vector<std::string> args = {"denoise", dir.File(in), "-o", dir.File(out)};
    args.insert(args.end(), parameters.begin(), parameters.end());
    const CliResult run = RunCli(args);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(run.Out.find("Processed 3600 samples"), std::string::npos) << run.Out;
  };
  denoise("field.tif", "tiff.tif");
  denoise("field.fits", "fits.tif");
  denoise("field.fits", "fits.fits");
  const auto expected = ReadBack(dir.File("tiff.tif"));
  for (const char* name : {"fits.tif", "fits.fits"}) {
    SCOPED_TRACE(name);
    auto result = std::make_unique<InputImage>();
    ReadInputImage(dir.File(name), *result, {});
    ASSERT_TRUE(result->IsFloat());
    const FloatImage& floats = result->Floats;
    ASSERT_EQ(floats.NumberOfChannels, 3);
    ASSERT_EQ(floats.PlaneSize(), expected->Pixels.PlaneSize());
    double worst = 0;
    for (int c = 0; c < 3; ++c)
      for (size_t i = 0; i < floats.PlaneSize(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(floats.Data[c][i]) - expected->Pixels.Data[c][i]));
    EXPECT_LE(worst, 0.51);
    std::cout << name << ": within " << worst << " of the 16-bit run\n";
  }

  Image image;
  FITSInfo info;
  ReadFITS(image, dir.File("fits.fits"), info);
  std::string history;
  for (const std::string& card : info.HeaderCards)
    if (card.rfind("HISTORY ", 0) == 0) history += card.substr(8) + "|";
  ProcessingParameters used;
  used.FilterRadius = 2.5f;
  used.EnableImageMasks = true;
  used.MidtonesBalance = 0.3f;
  const std::string text = DenoiseHistory(used, BorderMode::Zero);
  EXPECT_NE(text.find("--radius 2.5 "), std::string::npos) << text;
  EXPECT_NE(text.find("--image-masks --shadows-clip 0 "), std::string::npos) << text;
  EXPECT_NE(text.find("--highlights-clip 0.75 --midtones 0.3"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 13), "--border zero") << text;
  // The HISTORY of the FITS input, then one card per 72 characters of the text, none
  // splitting an option.
  std::string expectedCards = ConvertHistory();
  expectedCards.resize(72, ' ');
  expectedCards += "|";
  for (size_t at = 0; at < text.size(); at += 72) {
    std::string piece = text.substr(at, 72);
    piece.resize(72, ' ');
    expectedCards += piece + "|";
    EXPECT_NE(piece[0], ' ');
  }
  EXPECT_EQ(history, expectedCards);
}

// The border mode of the run is part of the HISTORY, so that a mirrored run can be repeated.
TEST(FITSDenoiseTest, RecordsTheBorderMode) {
  ScratchDirectory dir;
  WriteStarField(dir.File("field.tif"), 16, 12, 1, 16, 2);
  const CliResult run = RunCli(
      {"denoise", dir.File("field.tif"), "-o", dir.File("mirror.fits"), "--border", "mirror"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  Image image;
  FITSInfo info;
  ReadFITS(image, dir.File("mirror.fits"), info);
  std::string history;
  for (const std::string& card : info.HeaderCards)
    if (card.rfind("HISTORY ", 0) == 0) history += card.substr(8);
  const std::string text = DenoiseHistory(ProcessingParameters{}, BorderMode::Mirror);
  EXPECT_EQ(history.substr(0, text.size()), text);
  EXPECT_NE(history.find("--border mirror"), std::string::npos) << history;
}

// ---- Refusals -------------------------------------------------------------------------------------------

// A FITS header of `cards` padded to 2880 bytes, then `dataBytes` zero bytes padded too.
std::vector<unsigned char> RawFITS(const std::vector<std::string>& cards, size_t dataBytes) {
  std::string header;
  for (std::string card : cards) {
    card.resize(80, ' ');
    header += card;
  }
  std::string end = "END";
  end.resize(80, ' ');
  header += end;
  header.resize((header.size() + 2879) / 2880 * 2880, ' ');
  std::vector<unsigned char> file(header.begin(), header.end());
  file.resize(file.size() + (dataBytes + 2879) / 2880 * 2880, 0);
  return file;
}

std::string ValueCard(const std::string& keyword, const std::string& value) {
  std::string card = keyword;
  card.resize(8, ' ');
  return card + "= " + std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value;
}

std::vector<std::string> ImageCards(const std::string& bitPix, const std::vector<int>& axes) {
  std::vector<std::string> cards = {ValueCard("SIMPLE", "T"), ValueCard("BITPIX", bitPix),
                                    ValueCard("NAXIS", std::to_string(axes.size()))};
  for (size_t i = 0; i < axes.size(); ++i) cards.push_back(ValueCard("NAXIS" + std::to_string(i + 1), std::to_string(axes[i])));
  return cards;
}

struct RefusalCase {
  const char* Name;
  std::vector<unsigned char> File;
  int ExitCode;
  const char* Message;  // within stderr; @IN@ is the input
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) { return out << c.Name; }

std::vector<unsigned char> Truncated() {
  std::vector<unsigned char> file = RawFITS(ImageCards("16", {100, 100}), 20000);
  file.resize(2880 + 5000);
  return file;
}

const RefusalCase refusalCases[] = {
    {"Truncated", Truncated(), 1, "@IN@"},
    {"NotFITS", std::vector<unsigned char>(5760, 'x'), 1, "@IN@"},
    {"BadBitPix", RawFITS(ImageCards("12", {4, 4}), 64), 1, "@IN@"},
    {"FourPlanes", RawFITS(ImageCards("16", {4, 4, 4}), 128), 1,
     "Unsupported FITS image shape -- must be 2-D, or 3-D with 1 or 3 planes: @IN@\nNAXIS = 3: 4 x 4 x 4"},
    {"NoImage", RawFITS(ImageCards("8", {}), 0), 1, "@IN@"},
    {"AbsurdSize", RawFITS(ImageCards("16", {2000000000, 2000000000}), 0), 1, "@IN@"},
    {"Empty", {}, 1, "@IN@"},
};

class FITSRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// A bad FITS input fails with exit code 1 and the file named, for either output format, and
// leaves nothing behind.
TEST_P(FITSRefusalTest, FailsAndLeavesNoOutput) {
  const RefusalCase& c = GetParam();
  ScratchDirectory dir;
  const std::string input = dir.File("bad.fits");
  WriteWholeFile(input, c.File);
  std::string message = c.Message;
  message.replace(message.find("@IN@"), 4, input);
  for (const char* out : {"out.fits", "out.tif"}) {
    SCOPED_TRACE(out);
    for (const char* command : {"convert", "denoise"}) {
      const CliResult run = RunCli({command, input, "-o", dir.File(out)});
      EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Err;
      EXPECT_NE(run.Err.find(message), std::string::npos) << run.Err;
      EXPECT_EQ(run.Out, "");
      EXPECT_EQ(LeftOver(dir.Path(), out), std::vector<std::string>{});
    }
  }
  const CliResult run = RunCli({"info", input});
  EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Err;
  EXPECT_NE(run.Err.find(message), std::string::npos) << run.Err;
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Files, FITSRefusalTest, ::testing::ValuesIn(refusalCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Output options that the output cannot use are usage errors, found before anything is read.
struct OptionCase {
  const char* Name;
  std::vector<std::string> Args;  // after "convert IN -o"
  const char* Message;
};

std::ostream& operator<<(std::ostream& out, const OptionCase& c) { return out << c.Name; }

class FITSOptionTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(FITSOptionTest, IsAUsageError) {
  const OptionCase& c = GetParam();
  ScratchDirectory dir;
  WriteStarField(dir.File("in.tif"), 8, 8, 1, 16);
  std::vector<std::string> args = {"convert", dir.File("in.tif"), "-o"};
  for (const std::string& a : c.Args) args.push_back(a.rfind("out.", 0) == 0 ? dir.File(a) : a);
  const CliResult run = RunCli(args);
  EXPECT_EQ(run.ExitCode, 2) << run.Err;
  EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
  EXPECT_EQ(LeftOver(dir.Path(), c.Args.front()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Options, FITSOptionTest,
    ::testing::Values(
        OptionCase{"FloatForTIFF", {"out.tif", "--fits-float"}, "--fits-float: only FITS outputs"},
        OptionCase{"BitsForFITS", {"out.fits", "--bits", "8"}, "--bits: only TIFF outputs"},
        OptionCase{"LZWForFITS", {"out.FIT", "--lzw"}, "--lzw: only TIFF outputs"},
        OptionCase{"PlanarForFITS", {"out.fts", "--planar"}, "--planar: only TIFF outputs"},
        OptionCase{"LZWForGzipFITS", {"out.fits.gz", "--lzw"}, "--lzw: only TIFF outputs"},
        OptionCase{"BitsForTiledFITS", {"out.fz", "--bits", "16"}, "--bits: only TIFF outputs"},
        OptionCase{
            "TIFFFloatForFITS", {"out.fits", "--tiff-float"}, "--tiff-float: only TIFF outputs"},
        OptionCase{"BitsWithTIFFFloat",
                   {"out.tif", "--tiff-float", "--bits", "16"},
                   "--bits: --tiff-float writes 32-bit floats; give one of them"},
        OptionCase{"SixteenBitsForTIFF", {"out.tif", "--fits-16"}, "--fits-16: only FITS outputs"},
        OptionCase{"SixteenBitsWithFITSFloat",
                   {"out.fits", "--fits-float", "--fits-16"},
                   "--fits-16: --fits-float writes 32-bit floats; give one of them"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace cli_test
