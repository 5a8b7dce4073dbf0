// The TIFF reader and writer against the real programs: libtiff's tiffdump, tiffinfo and
// tiffcp, ImageMagick, exiftool and Python's tifffile. Fixtures are made at test time in a
// temporary directory; a missing tool skips its tests with a message.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "files/IPTCPhotoInfo.h"
#include "files/TIFFLibrary.h"
#include "files/TIFFReader.h"
#include "files/TIFFWriter.h"
#include "tests/files/FloatTIFFTestSupport.h"
#include "tests/files/TIFFTestSupport.h"

namespace {

using namespace tiff_test;
using Options = Image::TIFFOptions;

// Starts with a space because the skip messages put the tool's name directly before it.
constexpr const char* SetupHint = " is not installed (scripts/setup.sh installs it)";

// Binary mode keeps the carriage returns of the caption as they are. The temporary stream is
// destroyed at the end of the statement, so the file is closed and complete before an external
// program opens it.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs a Python program with tifffile and numpy; false when it fails.
bool RunPython(const ScratchDirectory& dir, const std::string& program, const std::string& arguments) {
  // Each call overwrites the script of the previous one in the same directory. The arguments go to
  // the shell as they are, so callers quote their paths; what the program prints is dropped and
  // only its success counts.
  const std::string script = dir.File("script.py");
  WriteText(script, program);
  return Shell(TifffilePython() + " " + Quoted(script) + " " + arguments).has_value();
}

// ---- Files we write, read by the others -------------------------------------------------------

struct OurFile {
  // Also the stem of the file's name, so it must be unique within the table.
  const char* Name;
  int Channels;
  bool Sixteen, Planar, LZW, Metric;
};

// The index ties things together: entry i is written from images_[i] to Path(i). Bit depth,
// organisation, compression and resolution unit are mixed over the entries, not tried in each
// combination.
const std::vector<OurFile> OurFiles = {
    {"gray8", 1, false, false, false, false},   {"gray16lzw", 1, true, false, true, true},
    {"rgb8chunky", 3, false, false, false, true}, {"rgb8planarlzw", 3, false, true, true, false},
    {"rgb16chunky", 3, true, false, false, false}, {"rgb16chunkylzw", 3, true, false, true, true},
    {"rgb16planar", 3, true, true, false, true},  {"rgb16planarlzw", 3, true, true, true, false},
};

const char* const Description = "M42 in Orion\r30 x 120 s\rdark-subtracted";
const char* const Copyright = "(c) 2024 A. Astronomer\rAll rights reserved";
const char* const Caption = "The Orion nebula\rwith the Trapezium";

Options OptionsFor(const OurFile& f) {
  Options o;
  o.SixteenBitsPerChannel = f.Sixteen;
  o.PlanarOrganization = f.Planar;
  o.LZWCompression = f.LZW;
  o.MetricResolution = f.Metric;
  // The horizontal and vertical values differ so that a swap shows. The fractions .5 and .25 are
  // exact in binary, so tiffinfo can be expected to print them without rounding noise.
  o.XResolution = f.Metric ? 118.5f : 300.0f;
  o.YResolution = f.Metric ? 47.25f : 150.0f;
  o.SoftwareDescription = "Kestrova ZELOR 0.1";
  o.ImageDescription = Description;
  o.ImageCopyright = Copyright;
  return o;
}

// Keywords are given as one string with semicolons and are expected from exiftool as list items.
// The date is given as plain digits, which exiftool shows as 2024:01:02. A value added here also
// changes the count of five tags in the exiftool test.
void FillIPTC(IPTCPhotoInfo& info) {
  info.AddValue(IPTCPhotoInfo::DescriptionByName("Caption"), Caption);
  info.AddValue(IPTCPhotoInfo::DescriptionByName("Keywords"), "sky;nebula;Orion");
  info.AddValue(IPTCPhotoInfo::DescriptionByName("CopyrightNotice"), "(c) 2024 A. Astronomer");
  info.AddValue(IPTCPhotoInfo::DescriptionByName("DateCreated"), "20240102");
}

class OurFilesInterop : public ::testing::Test {
 protected:
  // Runs before each test, so every test works on freshly written files. The images are kept
  // because the pixel tests compare against them.
  void SetUp() override {
    for (size_t i = 0; i < OurFiles.size(); ++i) {
      images_.emplace_back(std::make_unique<Image>());
      FillPattern(*images_.back(), 23, 9, OurFiles[i].Channels, static_cast<uint32_t>(i + 3));
      const Options options = OptionsFor(OurFiles[i]);
      IPTCPhotoInfo iptc;
      FillIPTC(iptc);
      WriteTIFF(*images_.back(), Path(i), &options, &iptc);
    }
  }
  std::string Path(size_t i) const { return dir_.File(std::string(OurFiles[i].Name) + ".tif"); }

  ScratchDirectory dir_;
  // Held by pointer, so the vector can grow without copying or moving an Image.
  std::vector<std::unique_ptr<Image>> images_;
};

// tiffdump prints every tag with its type and values as stored.
TEST_F(OurFilesInterop, TiffdumpShowsTheStatedTags) {
  if (!HaveCommand("tiffdump")) GTEST_SKIP() << "tiffdump" << SetupHint;
  for (size_t i = 0; i < OurFiles.size(); ++i) {
    const OurFile& f = OurFiles[i];
    SCOPED_TRACE(f.Name);
    const std::optional<std::string> dump = Shell("tiffdump " + Quoted(Path(i)));
    ASSERT_TRUE(dump);
    // The BitsPerSample tag has one value per channel: 16-bit RGB is expected as 3<16 16 16>,
    // 8-bit gray as 1<8>.
    const std::string bits = f.Sixteen ? "16" : "8";
    const bool rgb = f.Channels == 3;
    // The numbers are TIFF's own codes: compression 5 is LZW and 1 none, photometric 2 is RGB and
    // 1 gray with black as zero, planar configuration 2 is separate planes. The 46 behind
    // RowsPerStrip is 23 pixels of 2 bytes, and the same 178 is expected for 8-bit and RGB files;
    // with 9 rows, a plane fits into one strip. tiffdump prints a carriage return as a backslash
    // and an r, hence the doubled backslashes.
    const std::vector<std::string> expected = {
        "BitsPerSample (258) SHORT (3) " + (rgb ? "3<" + bits + " " + bits + " " + bits : "1<" + bits) + ">",
        std::string("Compression (259) SHORT (3) 1<") + (f.LZW ? "5>" : "1>"),
        std::string("Photometric (262) SHORT (3) 1<") + (rgb ? "2>" : "1>"),
        "FillOrder (266) SHORT (3) 1<1>",
        // tiffdump shortens long values; tiffinfo shows them whole.
        "ImageDescription (270) ASCII (2) 40<M42 in Orion\\r30 x 120 s\\r",
        "Orientation (274) SHORT (3) 1<1>",
        std::string("SamplesPerPixel (277) SHORT (3) 1<") + (rgb ? "3>" : "1>"),
        "RowsPerStrip (278) SHORT (3) 1<178>",  // 8192 div 46
        std::string("PlanarConfig (284) SHORT (3) 1<") + (f.Planar && rgb ? "2>" : "1>"),
        "Software (305) ASCII (2) 19<Kestrova ZELOR 0.1\\0>",
        "Copyright (33432) ASCII (2) 43<(c) 2024 A. Astronomer\\rA",
        "33723 (0x83bb) UNDEFINED (7) ",
    };
    for (const std::string& line : expected) EXPECT_NE(dump->find(line), std::string::npos) << line << "\n" << *dump;
    // Works in both directions: the horizontal predictor must be there with LZW and must be
    // missing without it.
    EXPECT_EQ(dump->find("Predictor (317) SHORT (3) 1<2>") != std::string::npos, f.LZW);
    EXPECT_EQ(dump->find("ResolutionUnit (296) SHORT (3) 1<3>") != std::string::npos, f.Metric);
    // The line before only rules out centimetres for the files that are not metric; this one
    // demands that they have no unit tag at all.
    EXPECT_EQ(dump->find("ResolutionUnit (296)") != std::string::npos, f.Metric);
  }
}

TEST_F(OurFilesInterop, TiffinfoShowsResolutionUnitAndWholeTexts) {
  if (!HaveCommand("tiffinfo")) GTEST_SKIP() << "tiffinfo" << SetupHint;
  for (size_t i = 0; i < OurFiles.size(); ++i) {
    SCOPED_TRACE(OurFiles[i].Name);
    const std::optional<std::string> info = Shell("tiffinfo " + Quoted(Path(i)));
    ASSERT_TRUE(info);
    // Without a ResolutionUnit tag TIFF means inches, and tiffinfo names no unit.
    const std::string resolution = OurFiles[i].Metric ? "Resolution: 118.5, 47.25 pixels/cm\n"
                                                       : "Resolution: 300, 150\n";
    // tiffinfo prints the carriage returns as they are, so the constants can be searched for
    // directly. The line feed at the end makes a text that was cut short or continued fail.
    for (const std::string& line :
         {resolution, "ImageDescription: " + std::string(Description) + "\n",
          "Copyright: " + std::string(Copyright) + "\n", std::string("Software: Kestrova ZELOR 0.1\n"),
          std::string("RichTIFFIPTC Data: <present>")})
      EXPECT_NE(info->find(line), std::string::npos) << line << "\n" << *info;
  }
}

TEST_F(OurFilesInterop, ImageMagickReadsTheSamePixels) {
  if (!HaveCommand("convert")) GTEST_SKIP() << "ImageMagick" << SetupHint;
  for (size_t i = 0; i < OurFiles.size(); ++i) {
    const OurFile& f = OurFiles[i];
    SCOPED_TRACE(f.Name);
    const std::string raw = dir_.File("magick.raw");
    // ImageMagick writes raw samples pixel by pixel, lowest byte first, whatever the organisation
    // of the TIFF, so chunky and planar files are compared with the same interleaved bytes. The
    // raw file is overwritten for each entry.
    ASSERT_TRUE(Shell("convert " + Quoted(Path(i)) + " -depth " + (f.Sixteen ? "16" : "8") +
                    " -endian LSB " + (f.Channels == 3 ? "rgb:" : "gray:") + Quoted(raw)));
    EXPECT_EQ(ReadWholeFile(raw), Interleaved(*images_[i], f.Sixteen));
  }
}

// Debian's tifffile comes without the codecs package, so it reads the uncompressed files only.
TEST_F(OurFilesInterop, TifffileReadsTheSamePixels) {
  if (TifffilePython().empty()) GTEST_SKIP() << "python3-tifffile" << SetupHint;
  std::string arguments;
  for (size_t i = 0; i < OurFiles.size(); ++i)
    if (!OurFiles[i].LZW) arguments += " " + Quoted(Path(i));
  // A planar RGB page arrives as (3, 9, 23); moving the first axis to the end gives (9, 23, 3),
  // the interleaved order of the comparison below. The samples are stored lowest byte first beside
  // each TIFF, with .raw added to its name. An exception in the program ends it with an error and
  // fails the assertion.
  ASSERT_TRUE(RunPython(dir_, R"(
import sys, numpy, tifffile
for path in sys.argv[1:]:
    with tifffile.TiffFile(path) as tif:
        page = tif.pages[0]
        data = page.asarray()
        if page.planarconfig == tifffile.PLANARCONFIG.SEPARATE and data.ndim == 3:
            data = numpy.moveaxis(data, 0, -1)
        data.astype(data.dtype.newbyteorder('<')).tofile(path + '.raw')
)", arguments));
  for (size_t i = 0; i < OurFiles.size(); ++i) {
    if (OurFiles[i].LZW) continue;
    SCOPED_TRACE(OurFiles[i].Name);
    EXPECT_EQ(ReadWholeFile(Path(i) + ".raw"), Interleaved(*images_[i], OurFiles[i].Sixteen));
  }
}

// One exiftool run for all files (each run costs a tenth of a second): every dataset with
// its list items and line breaks, as JSON.
TEST_F(OurFilesInterop, ExiftoolReadsEveryIPTCDataSet) {
  if (!HaveCommand("exiftool")) GTEST_SKIP() << "exiftool" << SetupHint;
  std::string files;
  for (size_t i = 0; i < OurFiles.size(); ++i) files += " " + Quoted(Path(i));
  // The -sep option joins list items, so three keywords come back as one string with semicolons,
  // and -G1 puts the group before each tag name, which the searches for IPTC: rely on.
  const std::optional<std::string> json = Shell("exiftool -j -G1 -sep ';' -IPTC:all" + files);
  ASSERT_TRUE(json);
  // exiftool lists the files in the order given, one object each.
  std::vector<std::string> objects;
  // Each object reaches from one SourceFile key to the next. For the last one next is npos; substr
  // then cuts the huge count down to the end of the text, and the loop stops.
  for (size_t at = json->find("\"SourceFile\""); at != std::string::npos;) {
    const size_t next = json->find("\"SourceFile\"", at + 1);
    objects.push_back(json->substr(at, next - at));
    at = next;
  }
  ASSERT_EQ(objects.size(), OurFiles.size()) << *json;
  for (size_t i = 0; i < OurFiles.size(); ++i) {
    SCOPED_TRACE(OurFiles[i].Name);
    const std::string& object = objects[i];
    EXPECT_NE(object.find(Path(i)), std::string::npos);
    for (const char* item : {"\"IPTC:Caption-Abstract\": \"The Orion nebula\\rwith the Trapezium\"",
                             "\"IPTC:Keywords\": \"sky;nebula;Orion\"",
                             "\"IPTC:CopyrightNotice\": \"(c) 2024 A. Astronomer\"",
                             "\"IPTC:DateCreated\": \"2024:01:02\"",
                             "\"IPTC:ApplicationRecordVersion\": 4"})
      EXPECT_NE(object.find(item), std::string::npos) << item << "\n" << object;
    // Nothing else is in the record.
    size_t tags = 0;
    // Five are expected: the four values of FillIPTC and the record version, which the writer adds
    // itself.
    for (size_t at = object.find("\"IPTC:"); at != std::string::npos; at = object.find("\"IPTC:", at + 1)) ++tags;
    EXPECT_EQ(tags, 5u) << object;
  }
  // exiftool's validator remarks that the block is stored as UNDEFINED rather than LONG words
  // (libtiff knows the tag only as bytes); beyond that it finds nothing wrong with the record.
  std::optional<std::string> warnings = Shell("exiftool -validate -warning -a -s3" + files);
  ASSERT_TRUE(warnings);
  const std::string remark = "Non-standard format (undef) for IFD0 0x83bb IPTC-NAA";
  // The remark has to go before the search below, because it contains the word IPTC itself. It can
  // occur once per file, so the loop erases it until none is left.
  for (size_t at; (at = warnings->find(remark)) != std::string::npos;) warnings->erase(at, remark.size());
  EXPECT_EQ(warnings->find("IPTC"), std::string::npos) << *warnings;
}

// ---- Files the others write, read by us ------------------------------------------------------

struct Source {
  const char* Name;
  int Channels;
  bool Sixteen;
};

// The index selects the raw file and the image in the fixture, and the tests pass it to
// ExpectLoads.
const std::vector<Source> Sources = {
    {"gray8", 1, false}, {"gray16", 1, true}, {"rgb8", 3, false}, {"rgb16", 3, true}};

class TheirFilesInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (size_t i = 0; i < Sources.size(); ++i) {
      images_.emplace_back(std::make_unique<Image>());
      // The size of 31 by 10 is repeated in the Python program's shapes and in ImageMagick's -size
      // option, because raw files carry no dimensions. All three have to change together.
      FillPattern(*images_.back(), 31, 10, Sources[i].Channels, static_cast<uint32_t>(40 + i));
      WriteWholeFile(Raw(i), Interleaved(*images_.back(), Sources[i].Sixteen));
    }
  }
  std::string Raw(size_t i) const { return dir_.File(std::string(Sources[i].Name) + ".raw"); }

  // Reads `path` and compares it with source `i`; 8-bit files hold the narrowed samples.
  void ExpectLoads(const std::string& path, size_t i, const std::string& what) {
    Image image;
    Options options;
    // A refusal becomes a non-fatal failure that names the layout, so the remaining files are
    // still tried.
    try {
      ReadTIFF(image, path, &options, nullptr);
    } catch (const PixelData<unsigned short>::Exception& e) {
      ADD_FAILURE() << what << ": " << e.ErrorText();
      return;
    }
    // The kept image has 16-bit samples. For an 8-bit source the last argument is true, so the
    // comparison allows for the narrowing.
    EXPECT_TRUE(SamePixels(*images_[i], image, !Sources[i].Sixteen)) << what;
    EXPECT_EQ(image.BitsPerSample, Sources[i].Sixteen ? 16 : 8) << what;
    ++loaded_;
  }

  ScratchDirectory dir_;
  std::vector<std::unique_ptr<Image>> images_;
  // Counts the files that were read, so that a test can prove its loops covered the expected
  // number of layouts.
  int loaded_ = 0;
};

// tifffile writes its own layouts; tiffcp then rewrites each with every compression, both
// byte orders, both organisations and one or many strips.
TEST_F(TheirFilesInterop, TifffileAndTiffcpFilesLoad) {
  if (TifffilePython().empty()) GTEST_SKIP() << "python3-tifffile" << SetupHint;
  if (!HaveCommand("tiffcp")) GTEST_SKIP() << "tiffcp" << SetupHint;
  struct Written {
    size_t Source;
    std::string Path, What;
  };
  std::vector<Written> files;
  std::string jobs;
  for (size_t i = 0; i < Sources.size(); ++i)
    for (const char* order : {"<", ">"})
      for (const char* planar : {"contig", "separate"}) {
        // With a single channel there is nothing to separate, so gray sources are written once per
        // byte order.
        if (Sources[i].Channels == 1 && std::string(planar) == "separate") continue;
        const std::string path = dir_.File(std::string("tifffile-") + Sources[i].Name + planar +
                                           (*order == '<' ? "le" : "be") + ".tif");
        // The Python program splits each line at white space into six fields, so the paths are
        // written without quotes and must not contain spaces.
        jobs += Raw(i) + " " + path + " " + (Sources[i].Sixteen ? "u2" : "u1") + " " +
                std::to_string(Sources[i].Channels) + " " + order + " " + planar + "\n";
        files.push_back({i, path, path});
      }
  const std::string jobFile = dir_.File("jobs.txt");
  WriteText(jobFile, jobs);
  // The raw samples are read lowest byte first, whatever byte order the TIFF is to have. For
  // separate planes the shape (10, 31, 3) becomes (3, 10, 31). Three rows per strip divide the 10
  // rows into 3, 3, 3 and 1, so the reader also meets a short last strip.
  ASSERT_TRUE(RunPython(dir_, R"(
import sys, numpy, tifffile
for line in open(sys.argv[1]):
    raw, out, dtype, channels, order, planar = line.split()
    data = numpy.fromfile(raw, dtype='<' + dtype)
    shape = (10, 31, 3) if channels == '3' else (10, 31)
    data = data.reshape(shape)
    if planar == 'separate':
        data = numpy.moveaxis(data, -1, 0)
    tifffile.imwrite(out, data.astype(order + dtype), byteorder=order, rowsperstrip=3,
                     photometric='rgb' if channels == '3' else 'minisblack', planarconfig=planar)
)", Quoted(jobFile)));
  for (const Written& w : files) ExpectLoads(w.Path, w.Source, w.What);

  // tiffcp from the little-endian files; it keeps their organisation (it cannot change
  // that for 16-bit samples).
  for (const Written& w : files) {
    // Only the little-endian files serve as input, since tiffcp writes both byte orders itself.
    if (w.Path.find("le.tif") == std::string::npos) continue;
    for (const char* compression : {"none", "lzw", "lzw:2", "zip:2", "packbits"})
      for (const char* order : {"-L", "-B"})
        for (const char* rows : {"1", "1000"}) {
          const std::string out = dir_.File("tiffcp.tif");
          const std::string command = std::string("tiffcp -c ") + compression + " " + order +
                                      " -r " + rows + " " + Quoted(w.Path) + " " + Quoted(out);
          // Fatal on purpose: the output name is reused, and after a failed command the file of
          // the previous round could be read and counted as this one.
          ASSERT_TRUE(Shell(command)) << command;
          ExpectLoads(out, w.Source, command);
        }
  }
  // 12 files come from tifffile: 4 gray and 8 RGB. tiffcp makes 5 compressions x 2 byte orders x 2
  // strip sizes = 20 from each of the 2 gray and 4 RGB little-endian files, which gives 132 in
  // all.
  EXPECT_EQ(loaded_, 12 + 2 * 20 + 2 * 40);
}

// ImageMagick from raw samples, with each of its compressions, byte orders and layouts.
TEST_F(TheirFilesInterop, ImageMagickFilesLoad) {
  if (!HaveCommand("convert")) GTEST_SKIP() << "ImageMagick" << SetupHint;
  for (size_t i = 0; i < Sources.size(); ++i) {
    const Source& s = Sources[i];
    for (const char* compression : {"None", "LZW", "Zip", "RLE"})
      for (const char* endian : {"lsb", "msb"})
        for (const char* interlace : {"none", "plane"}) {
          if (s.Channels == 1 && std::string(interlace) == "plane") continue;
          const std::string out = dir_.File("magick.tif");
          // The options before the raw file describe the input, which is always lowest byte first;
          // tiff:endian sets the order of the output. The strip size goes with the byte order
          // instead of having its own loop: 4 rows per strip give 4, 4 and 2 for lsb, 100 put all
          // 10 rows into one strip for msb.
          const std::string command =
              "convert -size 31x10 -depth " + std::string(s.Sixteen ? "16" : "8") + " -endian LSB " +
              (s.Channels == 3 ? "rgb:" : "gray:") + Quoted(Raw(i)) + " -compress " + compression +
              " -define tiff:endian=" + endian + " -interlace " + interlace +
              " -define tiff:rows-per-strip=" + (*endian == 'l' ? "4" : "100") + " " + Quoted(out);
          ASSERT_TRUE(Shell(command)) << command;
          ExpectLoads(out, i, command);
        }
  }
}

// exiftool writes its IPTC block as LONG words with the bytes in file order; from a
// big-endian file libtiff hands them over swapped in groups of four.
TEST_F(TheirFilesInterop, ExiftoolIPTCDecodesToTheSameItems) {
  if (!HaveCommand("exiftool")) GTEST_SKIP() << "exiftool" << SetupHint;
  if (!HaveCommand("tiffcp")) GTEST_SKIP() << "tiffcp" << SetupHint;
  const std::string captionFile = dir_.File("caption.txt");
  // exiftool takes the caption from a file, which keeps its carriage return out of the shell
  // command.
  WriteText(captionFile, Caption);
  Image image;
  FillPattern(image, 6, 5, 3);
  const std::string base = dir_.File("base.tif");
  Options options;
  // 16 bits keep the samples whole, so the pixels can be compared below without allowing for
  // narrowing.
  options.SixteenBitsPerChannel = true;
  WriteTIFF(image, base, &options, nullptr);
  for (const char* order : {"-L", "-B"}) {
    SCOPED_TRACE(order);
    const std::string path = dir_.File("exiftool.tif");
    ASSERT_TRUE(Shell(std::string("tiffcp ") + order + " " + Quoted(base) + " " + Quoted(path)));
    // The quotes around the caption argument keep the shell from taking its < as a redirection.
    // Keywords and By-line are given several times and must come back as single values joined by
    // semicolons.
    ASSERT_TRUE(Shell("exiftool -q -overwrite_original -IPTC:Keywords=sky -IPTC:Keywords=nebula "
                    "-IPTC:Keywords=Orion -IPTC:ObjectName=M42 '-IPTC:Caption-Abstract<=" +
                    captionFile + "' '-IPTC:CopyrightNotice=(c) 2024 A. Astronomer' "
                    "-IPTC:DateCreated=2024:01:02 -IPTC:By-line=Ann -IPTC:By-line=Bo " + Quoted(path)));
    IPTCPhotoInfo iptc;
    Image read;
    ReadTIFF(read, path, nullptr, &iptc);
    EXPECT_EQ(iptc.FindValue("Keywords"), "sky;nebula;Orion");
    EXPECT_EQ(iptc.FindValue("ObjectName"), "M42");
    EXPECT_EQ(iptc.FindValue("Caption"), Caption);
    EXPECT_EQ(iptc.FindValue("CopyrightNotice"), "(c) 2024 A. Astronomer");
    EXPECT_EQ(iptc.FindValue("DateCreated"), "20240102");
    EXPECT_EQ(iptc.FindValue("BylineNames"), "Ann;Bo");
    EXPECT_TRUE(SamePixels(image, read));

    // Saved by us and read by exiftool again: the same record.
    const std::string saved = dir_.File("saved.tif");
    WriteTIFF(read, saved, &options, &iptc);
    // With -b exiftool prints the bare value without a line feed, so the whole output can be
    // compared. A failed command gives an empty optional, which never equals the text.
    EXPECT_EQ(Shell("exiftool -b -sep ';' -IPTC:Keywords " + Quoted(saved)), "sky;nebula;Orion");
    EXPECT_EQ(Shell("exiftool -b -IPTC:Caption-Abstract " + Quoted(saved)), Caption);
  }
}

// ---- 32-bit float files we write ----------------------------------------------------------------

// tifffile reads our float files as the values of the inverse map, NaN where the source had
// non-finite samples; LZW files with the floating-point predictor go through libtiff's tiffcp
// first (tifffile decodes LZW only with imagecodecs), which must take them as valid.
TEST(FloatFilesInterop, TifffileReadsOurFloatFiles) {
  if (TifffilePython().empty()) GTEST_SKIP() << "python3-tifffile" << SetupHint;
  if (!HaveCommand("tiffcp")) GTEST_SKIP() << "tiffcp" << SetupHint;
  struct Layout {
    const char* Name;
    int Channels;
    bool Planar, LZW;
  };
  const Layout layouts[] = {{"gray", 1, false, false},
                            {"gray-lzw", 1, false, true},
                            {"rgb-chunky", 3, false, false},
                            {"rgb-planar-lzw", 3, true, true},
                            {"rgb-chunky-lzw", 3, false, true}};
  ScratchDirectory dir;
  std::string jobs;
  std::vector<std::vector<float>> expected;  // per layout: plane after plane, rows from the top
  for (const Layout& l : layouts) {
    Image image;
    FillPattern(image, 19, 6, l.Channels, 4);
    const size_t samples = static_cast<size_t>(l.Channels) * image.PlaneSize();
    // Describes an image that was loaded from physical values between -250 and 65000, so the
    // written floats lie far outside 0 to 1 and a file without the inverse map could not pass.
    FloatSampleMapping source;
    source.Rule = FloatSampleMapping::MinimumToMaximum;
    source.Lo = -250;
    source.Hi = 6.5e4;
    source.NonFiniteSamples.assign(samples, false);
    // The flags run through plane after plane. A plane has 19 x 6 = 114 samples, which is no
    // multiple of 13, so the marked places differ from channel to channel and a mix-up of planes
    // shows.
    for (size_t i = 3; i < samples; i += 13) source.NonFiniteSamples[i] = true;
    const FloatOutputScale scale = FloatOutputScale::OfTIFF(&source, samples);
    Options options;
    options.LZWCompression = l.LZW;
    options.PlanarOrganization = l.Planar;
    const std::string ours = dir.File(std::string(l.Name) + ".tif");
    WriteTIFF(image, ours, &options, nullptr, &scale);
    std::string plain = ours;
    if (l.LZW) {
      plain = dir.File(std::string(l.Name) + "-plain.tif");
      ASSERT_TRUE(Shell("tiffcp -c none " + Quoted(ours) + " " + Quoted(plain)));
    }
    expected.emplace_back();
    // The expected values come from the same scale object that the writer gets. The test therefore
    // checks that values, NaN places and layout are stored properly, not the formula of the map.
    for (int c = 0; c < l.Channels; ++c)
      for (size_t i = 0; i < image.PlaneSize(); ++i)
        expected.back().push_back(source.NonFiniteSamples[c * image.PlaneSize() + i]
                                      ? std::numeric_limits<float>::quiet_NaN()
                                      : static_cast<float>(scale(image.Data[c][i])));
    jobs += plain + " " + plain + ".raw\n";
  }
  const std::string jobFile = dir.File("jobs.txt");
  // The program below insists on 32-bit floats and brings chunky data from (6, 19, 3) to (3, 6,
  // 19). It recognises chunky data by a last axis of 3, which works because the width is 19.
  WriteText(jobFile, jobs);
  // Each file's values as little-endian floats, plane after plane.
  ASSERT_TRUE(RunPython(dir, R"(
import sys, numpy, tifffile
for line in open(sys.argv[1]):
    path, raw = line.split()
    data = tifffile.imread(path)
    assert data.dtype == numpy.float32, data.dtype
    if data.ndim == 3 and data.shape[-1] == 3:
        data = numpy.moveaxis(data, -1, 0)
    data.astype('<f4').tofile(raw)
)",
                        Quoted(jobFile)));
  for (size_t l = 0; l < std::size(layouts); ++l) {
    SCOPED_TRACE(layouts[l].Name);
    const std::string plain =
        dir.File(std::string(layouts[l].Name) + (layouts[l].LZW ? "-plain.tif" : ".tif"));
    const Bytes raw = ReadWholeFile(plain + ".raw");
    // Fatal, because the loop below copies four bytes per expected value out of this buffer.
    ASSERT_EQ(raw.size(), expected[l].size() * 4);
    for (size_t i = 0; i < expected[l].size(); ++i) {
      float v = 0;
      std::memcpy(&v, raw.data() + 4 * i, 4);
      // NaN is unequal to itself, so marked samples need their own check; the others must match
      // exactly.
      if (std::isnan(expected[l][i])) {
        ASSERT_TRUE(std::isnan(v)) << i;
      } else {
        ASSERT_EQ(v, expected[l][i]) << i;
      }
    }
  }
}

// ---- 32-bit float files the others write ------------------------------------------------------

// tifffile writes float images the way stackers do, gray and RGB, chunky and planar, both
// byte orders, plain and zlib-compressed; the values in [0, 1] and in physical units with
// NaN and infinities must load as the mapping rules computed here from the same values.
TEST(FloatFilesInterop, TifffileFloatFilesLoadByTheMappingRules) {
  if (TifffilePython().empty()) GTEST_SKIP() << "python3-tifffile" << SetupHint;
  using namespace float_tiff_test;
  struct Values {
    const char* Name;
    int Channels;
    double Lo, Hi;
    int NonFiniteEvery;
  };
  // The last set is narrow on purpose: near 1.5 floats are 2^-23 apart, about 1.2e-7, so the range
  // of 0.0001 holds only some 840 different values, far fewer than the 65536 levels of a 16-bit
  // sample.
  const Values sets[] = {{"gray-unit", 1, 0, 1, 0},          {"gray-physical", 1, -250, 6.5e4, 7},
                         {"rgb-unit", 3, 0, 1, 11},          {"rgb-physical", 3, 1e3, 3.2e5, 5},
                         {"rgb-physical-narrow", 3, 1.5, 1.5001, 0}};
  ScratchDirectory dir;
  struct Written {
    size_t Set;
    std::string Path;
  };
  std::vector<FloatPlanes> planes;
  std::vector<Written> files;
  std::string jobs;
  for (size_t i = 0; i < std::size(sets); ++i) {
    const Values& v = sets[i];
    // One entry per set, in the same order, so that Written::Set can index this vector later.
    planes.push_back(MakeFloatPlanes(23, 7, v.Channels, v.Lo, v.Hi, v.NonFiniteEvery, static_cast<uint32_t>(i + 9)));
    const std::string raw = dir.File(std::string(v.Name) + ".raw");
    WriteRawFloats(raw, planes.back());
    for (const char* order : {"<", ">"})
      for (const char* planar : {"contig", "separate"})
        for (const char* compression : {"none", "zlib"}) {
          if (v.Channels == 1 && std::string(planar) == "separate") continue;
          const std::string path = dir.File(std::string(v.Name) + "-" + planar + "-" + compression +
                                            (*order == '<' ? "-le" : "-be") + ".tif");
          jobs += raw + " " + path + " " + std::to_string(v.Channels) + " " + order + " " + planar + " " +
                  compression + "\n";
          files.push_back({i, path});
        }
  }
  const std::string jobFile = dir.File("jobs.txt");
  WriteText(jobFile, jobs);
  // The shape (7, 23) repeats the size given to MakeFloatPlanes, since the raw file does not hold
  // it. Two rows per strip divide the 7 rows into 2, 2, 2 and 1.
  ASSERT_TRUE(RunPython(dir, R"(
import sys, numpy, tifffile
for line in open(sys.argv[1]):
    raw, out, channels, order, planar, compression = line.split()
    data = numpy.fromfile(raw, dtype='<f4')
    data = data.reshape((7, 23, 3) if channels == '3' else (7, 23))
    if planar == 'separate':
        data = numpy.moveaxis(data, -1, 0)
    tifffile.imwrite(out, data.astype(order + 'f4'), byteorder=order, rowsperstrip=2,
                     photometric='rgb' if channels == '3' else 'minisblack', planarconfig=planar,
                     compression=None if compression == 'none' else compression)
)", Quoted(jobFile)));

  for (const Written& w : files) {
    SCOPED_TRACE(w.Path);
    Image image, expected;
    FloatSampleMapping mapping;
    // A refusal is reported together with libtiff's message, and the loop goes on to the next
    // file.
    try {
      ReadTIFF(image, w.Path, nullptr, nullptr, &mapping);
    } catch (const PixelData<unsigned short>::Exception& e) {
      ADD_FAILURE() << e.ErrorText() << "\n" << LastTIFFMessage();
      continue;
    }
    ExpectedImage(planes[w.Set], expected);
    EXPECT_TRUE(SamePixels(expected, image));
    const ExpectedMapping want = MappingOf(planes[w.Set]);
    EXPECT_EQ(mapping.Rule, want.Rule);
    EXPECT_EQ(mapping.Lo, want.Lo);
    EXPECT_EQ(mapping.Hi, want.Hi);
    EXPECT_EQ(mapping.NonFinite, want.NonFinite);
    // Where they were, channel after channel, so that a float output can put NaN back.
    std::vector<bool> flags;
    for (const std::vector<float>& plane : planes[w.Set].Planes)
      for (float v : plane) flags.push_back(!std::isfinite(v));
    // When all samples are finite the reader is expected to leave its list empty, not to fill it
    // with false.
    if (want.NonFinite == 0) flags.clear();
    EXPECT_EQ(mapping.NonFiniteSamples, flags);
  }
  // 2 byte orders x 2 compressions x (2 gray sets with one layout + 3 RGB sets with two) = 4 x 8 =
  // 32 files, so a loop that skips too much is noticed.
  EXPECT_EQ(files.size(), 2u * 2 * (2 + 3 * 2));
}

}  // namespace
