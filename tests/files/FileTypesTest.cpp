/*
 * Checks how a file name alone selects a reader, an extension, an output stem and a FITS storage
 * form. Each test runs a table of names through one of ClassifyInputFile, FileExtension, FileStem
 * or FITSNameStorage, and names the failing entry in its message. The tables share their hard
 * cases: mixed letter case, dots in directory names, names that are all extension, and the double
 * extensions of compressed FITS files. The names are plain strings and no test here creates a
 * file, so the tests share no state and can run in any order.
 */
#include "files/FileTypes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// One name and the reader it must select; an empty Expected means that the call must throw rather
// than return a value.
struct Case {
  std::string Name;
  std::optional<InputFileType> Expected;  // none: refused
};

TEST(FileTypes, ChoosesTheReaderByExtensionIgnoringCase) {
  const std::vector<Case> cases = {
      {"m.tif", InputFileType::TIFF},
      {"IMG.TIF", InputFileType::TIFF},
      {"img.Tiff", InputFileType::TIFF},
      {"/data/run.2/stack.tiff", InputFileType::TIFF},
      {"x.bmp", InputFileType::Bitmap},
      {"X.BMP", InputFileType::Bitmap},
      {"x.jpg", InputFileType::JPEG},
      {"x.JPEG", InputFileType::JPEG},
      {"archive.tif.jpg", InputFileType::JPEG},  // the last extension counts
      {".bmp", InputFileType::Bitmap},           // a name that is all extension
      {"m42.fit", InputFileType::FITS},
      {"M42.FITS", InputFileType::FITS},
      {"/archive/j8xi01.Fts", InputFileType::FITS},
      {"frame.fits.gz", InputFileType::FITS},
      {"FRAME.FITS.GZ", InputFileType::FITS},
      {"x.fit.gz", InputFileType::FITS},
      {"j8xi01.Fts.Gz", InputFileType::FITS},
      {"tiles.fz", InputFileType::FITS},
      {"/archive/hst.fits.FZ", InputFileType::FITS},
      {"x.gz", std::nullopt},
      {"x.fz.gz", std::nullopt},       // gzip around a tile-compressed name is not one we give FITS
      {"dir.fits/.gz", std::nullopt},  // the extension before .gz must be in the same component
      {"x.fitsx", std::nullopt},
      {"x.tga", std::nullopt},
      {"x.jpe", std::nullopt},
      {"x.tif.gz", std::nullopt},
      {"x.tiff~", std::nullopt},
      {"x.", std::nullopt},
      {"noextension", std::nullopt},
      {"/photos.tif/image", std::nullopt},  // a dot in a directory is no extension
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.Name + "'");
    if (c.Expected) {
      EXPECT_EQ(ClassifyInputFile(c.Name), *c.Expected);
    } else {
      // The failure line is reached only if no exception came. An exception of another type is not
      // caught here: it ends the whole test, and later names go unchecked.
      try {
        ClassifyInputFile(c.Name);
        ADD_FAILURE() << "accepted";
      } catch (const UnsupportedInputFileType& e) {
        // The message repeats the name exactly as passed, letter case and directories included,
        // even when it is empty.
        EXPECT_EQ(e.Text(), "Unsupported/unknown input file type:\n" + c.Name);
      }
    }
  }
}

TEST(FileTypes, ExtensionIsTheLastDotOfTheLastComponent) {
  // The result keeps its dot and its letter case, so "a.b.TIF" gives ".TIF", and "a." gives "."
  // rather than an empty string.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.b.TIF", ".TIF"}, {"dir.x/file", ""}, {"dir.x/file.y", ".y"},
      {"a.", "."},         {"plain", ""},      {"/.hidden", ".hidden"},
  };
  for (const auto& [name, extension] : cases) EXPECT_EQ(FileExtension(name), extension) << name;
}

// Outputs named after their inputs lose both extensions of a compressed FITS name.
TEST(FileTypes, StemDropsTheExtensionAndBothOfGzipFITS) {
  // A second extension goes only when it is a FITS one: "m42.fits.gz" becomes "m42" but
  // "notes.txt.gz" keeps ".txt". A name that is all extension is kept whole, so no stem in the
  // table is empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"m42.tif", "m42"},
      {"/data/run.2/m42.fits.gz", "m42"},
      {"m42.FIT.GZ", "m42"},
      {"m42.fts.gz", "m42"},
      {"tiles.fz", "tiles"},
      {"hst.fits.fz", "hst"},
      {"notes.txt.gz", "notes.txt"},
      {"a.b.jpg", "a.b"},
      {"plain", "plain"},
      {".tif", ".tif"},
      {"dir.fits/.gz", ".gz"},
      {"x.", "x"},
  };
  for (const auto& [name, stem] : cases) EXPECT_EQ(FileStem(name), stem) << name;
}

// The names that say how a FITS file is stored, in any letter case; other names none.
TEST(FileTypes, AFITSNameSaysHowTheFileIsStored) {
  // The last extension decides, so a trailing ".tmp" hides ".fits.gz". A bare ".gz" does not count
  // as FITS.
  const std::vector<std::pair<std::string, std::optional<FITSStorage>>> cases = {
      {"m42.fits", FITSStorage::Plain},      {"M42.FIT", FITSStorage::Plain},
      {"/a.b/m42.Fts", FITSStorage::Plain},  {"m42.fits.gz", FITSStorage::Gzip},
      {"m42.FIT.GZ", FITSStorage::Gzip},     {"m42.fts.Gz", FITSStorage::Gzip},
      {"m42.fz", FITSStorage::Tiles},        {"m42.FITS.FZ", FITSStorage::Tiles},
      {"m42.tif", std::nullopt},             {"m42.gz", std::nullopt},
      {"m42.tif.gz", std::nullopt},          {"m42.fits.gz.tmp", std::nullopt},
      {"dir.fits/.gz", std::nullopt},        {"m42.fz.gz", std::nullopt},
      {"fits", std::nullopt},                {"", std::nullopt},
  };
  for (const auto& [name, storage] : cases) EXPECT_EQ(FITSNameStorage(name), storage) << name;
}

}  // namespace
