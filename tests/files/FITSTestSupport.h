#pragma once
// Shared helpers of the FITS reader and writer tests: files built card by card, fixtures
// written through cfitsio itself, files read back through cfitsio, a progress recorder, and
// the Python interpreter that has astropy.

#include <fitsio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/ShellCommand.h"
#include "image/RGBImage.h"
#include "tests/support/ScratchFiles.h"

namespace fits_test {

using Image = RGBImage<unsigned short>;
using Bytes = std::vector<unsigned char>;

// ---- Files built card by card ---------------------------------------------------------------

/// `text` as one 80-character card.
inline std::string Card(const std::string& text) {
  std::string card = text.substr(0, 80);
  card.resize(80, ' ');
  return card;
}

/// "KEYWORD = value" in the fixed format: numbers and logicals right-aligned in columns 11 to
/// 30, strings (given with their quotes) from column 11 on.
inline std::string ValueCard(const std::string& keyword, const std::string& value) {
  std::string card = keyword;
  card.resize(8, ' ');
  card += "= ";
  if (value.size() < 20 && value[0] != '\'') card += std::string(20 - value.size(), ' ');
  return Card(card + value);
}

/// A header of `cards` closed by END and padded to 2880 bytes, then `data`, padded with zero
/// bytes to 2880 unless `padData` is false.
inline Bytes RawFITS(const std::vector<std::string>& cards, const Bytes& data = {}, bool padData = true) {
  std::string header;
  for (const std::string& c : cards) header += Card(c);
  header += Card("END");
  header.resize((header.size() + 2879) / 2880 * 2880, ' ');
  Bytes file(header.begin(), header.end());
  file.insert(file.end(), data.begin(), data.end());
  if (padData) file.resize((file.size() + 2879) / 2880 * 2880, 0);
  return file;
}

/// The cards of a primary image header: SIMPLE, BITPIX, NAXIS and the NAXISn.
inline std::vector<std::string> ImageCards(int bitPix, const std::vector<long long>& axes) {
  std::vector<std::string> cards = {ValueCard("SIMPLE", "T"), ValueCard("BITPIX", std::to_string(bitPix)),
                                    ValueCard("NAXIS", std::to_string(axes.size()))};
  for (size_t i = 0; i < axes.size(); ++i)
    cards.push_back(ValueCard("NAXIS" + std::to_string(i + 1), std::to_string(axes[i])));
  return cards;
}

/// The structural cards of a two-dimensional IMAGE extension.
inline std::vector<std::string> ExtensionCards(int bitPix, int width, int height) {
  return {ValueCard("XTENSION", "'IMAGE   '"),
          ValueCard("BITPIX", std::to_string(bitPix)),
          ValueCard("NAXIS", "2"),
          ValueCard("NAXIS1", std::to_string(width)),
          ValueCard("NAXIS2", std::to_string(height)),
          ValueCard("PCOUNT", "0"),
          ValueCard("GCOUNT", "1")};
}

/// Big-endian 16-bit integers, as FITS stores BITPIX 16.
inline Bytes BigEndian16(const std::vector<int>& values) {
  Bytes out;
  for (int v : values) {
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
    out.push_back(static_cast<unsigned char>(v & 0xFF));
  }
  return out;
}

/// Big-endian IEEE floats, as FITS stores BITPIX -32.
inline Bytes BigEndianFloats(const std::vector<float>& values) {
  Bytes out;
  for (float v : values) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<unsigned char>(bits >> shift));
  }
  return out;
}

// ---- Fixtures written through cfitsio -------------------------------------------------------

inline void Check(int status, const char* what) {
  if (status == 0) return;
  char text[FLEN_STATUS] = "";
  fits_get_errstatus(status, text);
  fits_clear_errmsg();
  throw std::runtime_error(std::string("cfitsio fixture: ") + what + ": " + text);
}

/// An image written by cfitsio. `Raw` holds the stored values in FITS order (axis 1 fastest,
/// FITS row 1 first), before any BSCALE and BZERO among `Cards`, which are written as given.
struct Fixture {
  int BitPix = 16;
  std::vector<LONGLONG> Axes;
  std::vector<double> Raw;
  std::vector<std::string> Cards;
  int Compression = 0;        ///< 0, or a cfitsio compression type (RICE_1, GZIP_1, ...)
  bool InExtension = false;   ///< an empty primary HDU first, the image in extension 1
};

inline void WriteFixture(const std::string& path, const Fixture& f) {
  std::remove(path.c_str());
  fitsfile* file = nullptr;
  int status = 0;
  Check(fits_create_diskfile(&file, path.c_str(), &status), "create");
  if (f.InExtension) Check(fits_create_imgll(file, 8, 0, nullptr, &status), "empty primary");
  if (f.Compression != 0) Check(fits_set_compression_type(file, f.Compression, &status), "compression");
  std::vector<LONGLONG> axes = f.Axes;
  Check(fits_create_imgll(file, f.BitPix, static_cast<int>(axes.size()), axes.data(), &status), "image");
  for (const std::string& card : f.Cards) Check(fits_write_record(file, Card(card).c_str(), &status), "card");
  // The values are the stored ones: no scaling on the way in (compressed fixtures have none).
  if (f.Compression == 0) {
    Check(fits_set_hdustruc(file, &status), "header");
    Check(fits_set_bscale(file, 1.0, 0.0, &status), "scaling");
  }
  // cfitsio compresses only values handed over in the image's own type.
  const LONGLONG n = static_cast<LONGLONG>(f.Raw.size());
  auto write = [&](auto sample, int type) {
    std::vector<decltype(sample)> values(f.Raw.begin(), f.Raw.end());
    if (n > 0) Check(fits_write_img(file, type, 1, n, values.data(), &status), "pixels");
  };
  switch (f.BitPix) {
    case 8: write(static_cast<unsigned char>(0), TBYTE); break;
    case 16: write(short{0}, TSHORT); break;
    case 32: write(int{0}, TINT); break;
    case 64: write(static_cast<LONGLONG>(0), TLONGLONG); break;
    case -32: write(0.0f, TFLOAT); break;
    default: write(0.0, TDOUBLE); break;
  }
  Check(fits_close_file(file, &status), "close");
}

/// `values` given top row first, as they appear on screen (the way a test states the expected
/// image), reordered into FITS order (FITS row 1 first).
inline std::vector<double> FromTopRow(const std::vector<double>& values, int width) {
  std::vector<double> out;
  const size_t rows = values.size() / static_cast<size_t>(width);
  for (size_t r = rows; r-- > 0;)
    out.insert(out.end(), values.begin() + static_cast<long>(r * width),
               values.begin() + static_cast<long>((r + 1) * width));
  return out;
}

/// A file of several HDUs as archives ship them: a primary HDU without data (OBJECT 'M42'),
/// HDU 1 "SCI" (BITPIX 16, 4 x 3, samples 100 + i), HDU 2 a binary table, HDU 3 "ERR"
/// (BITPIX -32, 5 x 2, values 0.25 each).
inline void WriteSeveralHDUs(const std::string& path) {
  std::remove(path.c_str());
  fitsfile* file = nullptr;
  int status = 0;
  Check(fits_create_diskfile(&file, path.c_str(), &status), "create");
  Check(fits_create_imgll(file, 8, 0, nullptr, &status), "empty primary");
  Check(fits_write_record(file, Card("OBJECT  = 'M42     '").c_str(), &status), "card");
  LONGLONG sciAxes[] = {4, 3};
  Check(fits_create_imgll(file, SHORT_IMG, 2, sciAxes, &status), "SCI");
  Check(fits_write_record(file, Card("EXTNAME = 'SCI     '").c_str(), &status), "card");
  std::vector<short> sci(12);
  for (size_t i = 0; i < sci.size(); ++i) sci[i] = static_cast<short>(100 + i);
  Check(fits_write_img(file, TSHORT, 1, 12, sci.data(), &status), "SCI pixels");
  char* names[] = {const_cast<char*>("FLUX")};
  char* forms[] = {const_cast<char*>("1E")};
  Check(fits_create_tbl(file, BINARY_TBL, 2, 1, names, forms, nullptr, "CATALOG", &status), "table");
  float flux[] = {1.5f, 2.5f};
  Check(fits_write_col(file, TFLOAT, 1, 1, 1, 2, flux, &status), "table rows");
  LONGLONG errAxes[] = {5, 2};
  Check(fits_create_imgll(file, FLOAT_IMG, 2, errAxes, &status), "ERR");
  Check(fits_write_record(file, Card("EXTNAME = 'ERR     '").c_str(), &status), "card");
  std::vector<float> err(10, 0.25f);
  Check(fits_write_img(file, TFLOAT, 1, 10, err.data(), &status), "ERR pixels");
  Check(fits_close_file(file, &status), "close");
}

// ---- Files read back through cfitsio --------------------------------------------------------

/// What cfitsio finds in one HDU of a file (the primary unless told).
struct CfitsioView {
  int BitPix = 0;
  std::vector<LONGLONG> Axes;
  std::vector<double> Values;       ///< physical, FITS order
  std::vector<std::string> Cards;   ///< without END
  int DataChecksum = 0;             ///< fits_verify_chksum: 1 correct, 0 absent, -1 wrong
  int HDUChecksum = 0;

  size_t Count(const std::string& keyword) const {
    std::string key = keyword;
    key.resize(8, ' ');
    size_t n = 0;
    for (const std::string& c : Cards) n += c.compare(0, 8, key) == 0;
    return n;
  }
  /// The first card of `keyword`, or empty.
  std::string Find(const std::string& keyword) const {
    std::string key = keyword;
    key.resize(8, ' ');
    for (const std::string& c : Cards)
      if (c.compare(0, 8, key) == 0) return c;
    return {};
  }
};

/// `hdu` counts from 1, the primary; the cards of a tile-compressed image are those of its table.
inline CfitsioView ReadWithCfitsio(const std::string& path, int hdu = 1) {
  CfitsioView view;
  fitsfile* file = nullptr;
  int status = 0;
  Check(fits_open_diskfile(&file, path.c_str(), READONLY, &status), "open");
  if (hdu > 1) Check(fits_movabs_hdu(file, hdu, nullptr, &status), "move");
  int naxis = 0;
  Check(fits_get_img_dim(file, &naxis, &status), "dim");
  view.Axes.assign(static_cast<size_t>(naxis), 0);
  Check(fits_get_img_paramll(file, naxis, &view.BitPix, &naxis, view.Axes.data(), &status), "param");
  LONGLONG n = naxis == 0 ? 0 : 1;
  for (LONGLONG a : view.Axes) n *= a;
  view.Values.assign(static_cast<size_t>(n), 0);
  int anyNull = 0;
  if (n > 0) Check(fits_read_img(file, TDOUBLE, 1, n, nullptr, view.Values.data(), &anyNull, &status), "pixels");
  char* header = nullptr;
  int keys = 0;
  Check(fits_hdr2str(file, 0, nullptr, 0, &header, &keys, &status), "header");
  for (size_t at = 0; at + 80 <= std::strlen(header); at += 80) {
    std::string card(header + at, 80);
    if (card.compare(0, 4, "END ") == 0) break;
    view.Cards.push_back(card);
  }
  fits_free_memory(header, &status);
  Check(fits_verify_chksum(file, &view.DataChecksum, &view.HDUChecksum, &status), "checksum");
  Check(fits_close_file(file, &status), "close");
  return view;
}

// ---- Images ---------------------------------------------------------------------------------

/// Sample (x, y) of channel c, y counted from the top row.
inline unsigned short At(const Image& image, int c, int x, int y) {
  return image.Data[c][static_cast<size_t>(y) * image.Width + x];
}

/// The samples of channel c, top row first.
inline std::vector<unsigned short> Plane(const Image& image, int c) {
  return std::vector<unsigned short>(image.Data[c], image.Data[c] + image.PlaneSize());
}

/// An image holding `width` x `height` x `channels` samples of a pattern with every row and
/// channel distinct, plus 0 and 65535.
inline void FillDistinct(Image& image, int width, int height, int channels) {
  image.Allocate(width, height, channels);
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i)
      image.Data[c][i] = static_cast<unsigned short>((i * 7919 + c * 21011 + 3) % 65536);
  image.Data[0][0] = 0;
  image.Data[0][image.PlaneSize() - 1] = 65535;
}

/// An image that already holds pixels, so that a test can see whether a failed call touched it.
inline void HoldOldPixels(Image& image) {
  image.Allocate(2, 2, 3);
  for (int c = 0; c < 3; ++c) std::fill(image.Data[c], image.Data[c] + 4, static_cast<unsigned short>(99 + c));
  image.BitsPerSample = 8;
}

inline bool HoldsOldPixels(const Image& image) {
  if (image.Empty() || image.Width != 2 || image.Height != 2 || image.NumberOfChannels != 3) return false;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 4; ++i)
      if (image.Data[c][i] != 99 + c) return false;
  return image.BitsPerSample == 8;
}

// ---- Progress -------------------------------------------------------------------------------

/// Records every event call; answers non-zero from call number `AbortAtCall` (1 = the first) on.
struct ProgressLog {
  struct Call {
    std::string Message;
    int64_t Total;
    int64_t Count;
  };
  std::vector<Call> Calls;
  int AbortAtCall = 0;

  ProgressEvent Event() {
    return [this](ProgressMonitor& m) {
      Calls.push_back({m.Message ? m.Message : "", m.Total, m.Count});
      return AbortAtCall > 0 && static_cast<int>(Calls.size()) >= AbortAtCall ? 1 : 0;
    };
  }
};

// ---- Python with astropy --------------------------------------------------------------------

using ::Quoted;
using ::Shell;

/// A Python interpreter that has astropy and numpy, or empty. The Debian packages install them
/// for the system interpreter, which need not be the first python3 on the path.
inline const std::string& AstropyPython() {
  static const std::string python = [] {
    for (const char* candidate : {"/usr/bin/python3", "python3"})
      if (Shell(std::string(candidate) + " -c 'import astropy.io.fits, numpy'")) return std::string(candidate);
    return std::string();
  }();
  return python;
}

constexpr const char* AstropyMissing = "python3-astropy is not installed (scripts/setup.sh installs it)";

/// Runs `program` with the astropy interpreter in `dir`, with `arguments`; its standard
/// output, or none when it fails.
inline std::optional<std::string> RunAstropy(const ScratchDirectory& dir, const std::string& program,
                                             const std::string& arguments = "") {
  const std::string script = dir.File("script.py");
  std::ofstream(script, std::ios::binary) << program;
  return Shell("cd " + Quoted(dir.Path().string()) + " && " + AstropyPython() + " " + Quoted(script) + " " +
               arguments);
}

}  // namespace fits_test
