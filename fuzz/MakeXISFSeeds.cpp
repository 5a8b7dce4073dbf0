// Writes the seed corpus of XISFReaderFuzz with our own writer: small gray and RGB images of
// each sample format, both pixel storages, every codec with and without byte shuffling, FITS
// keywords among them. Built with the fuzz targets; usage: MakeXISFSeeds OUTPUT-FOLDER
// (fuzz/corpus/XISFReaderFuzz).

#include <cstdio>
#include <string>

#include "files/XISFWriter.h"

namespace {

// Fills each plane with a repeatable pattern from 0 to 250, which fits every sample format. The
// factor 37 shares no divisor with 251, so the 30 samples of a 6 x 5 plane all differ; c * 11
// starts channel 1 at 11 and channel 2 at 22.
template <class T>
void Fill(RGBImage<T>& image, int w, int h, int channels) {
  image.Allocate(w, h, channels);
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < image.PlaneSize(); ++i) image.Data[c][i] = static_cast<T>((i * 37 + c * 11) % 251);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  const std::string out = std::string(argv[1]) + "/";
  struct Seed {
    const char* Name;
    int Kind;  // 0 UInt8, 1 UInt16, 2 Float32
    int Channels;
    bool Planar;
    XISFCodec Codec;
    bool Shuffle;
    bool Keywords;
  };
  // Name becomes the file name and must stay unique, because the writer replaces an existing file.
  // Shuffle acts only with a codec and samples wider than a byte, so only 16-bit and float rows
  // set it.
  const Seed seeds[] = {
      {"gray8-planar", 0, 1, true, XISFCodec::None, false, true},
      {"rgb8-normal-lz4", 0, 3, false, XISFCodec::LZ4, false, false},
      {"gray16-zlib-shuffled", 1, 1, true, XISFCodec::Zlib, true, true},
      {"rgb16-normal-zstd", 1, 3, false, XISFCodec::Zstd, false, false},
      {"rgb16-planar-lz4hc-shuffled", 1, 3, true, XISFCodec::LZ4HC, true, false},
      {"grayf32-zstd-shuffled", 2, 1, true, XISFCodec::Zstd, true, true},
      {"rgbf32-normal", 2, 3, false, XISFCodec::None, false, false},
      {"rgbf32-zlib", 2, 3, true, XISFCodec::Zlib, false, false},
  };
  // An exception from WriteXISF is not caught here: it ends the run, and the seeds already written
  // remain.
  for (const Seed& seed : seeds) {
    XISFWriteOptions options;
    options.Codec = seed.Codec;
    options.Shuffle = seed.Shuffle;
    options.Planar = seed.Planar;
    options.EightBit = seed.Kind == 0;
    if (seed.Keywords) {
      // CONTINUE must directly follow the card whose string ends in &, as it carries on that
      // value.
      options.HeaderCards = {"OBJECT  = 'M 31'           / target",
                             "EXPTIME =                120.0 / [s]",
                             "HISTORY calibrated",
                             "LONGSTR = 'a long string value that goes on and on past the end of one card &'",
                             "CONTINUE  'and ends here'"};
      // A FITS card is exactly 80 characters; a longer text would be cut here and lose its closing
      // quote.
      for (std::string& card : options.HeaderCards) card.resize(80, ' ');
    }
    const std::string path = out + seed.Name + ".xisf";
    if (seed.Kind == 2) {
      FloatImage image;
      Fill(image, 6, 5, seed.Channels);
      image.Scale = {0, 250};
      WriteXISF(image, path, options);
    } else {
      RGBImage<unsigned short> image;
      Fill(image, 6, 5, seed.Channels);
      // Repeats the byte in both halves, so 250 becomes 64250. For Kind 0 the writer's Table16To8
      // gives back 250 exactly.
      for (int c = 0; c < image.NumberOfChannels; ++c)
        for (size_t i = 0; i < image.PlaneSize(); ++i) image.Data[c][i] = static_cast<unsigned short>(image.Data[c][i] * 257);
      WriteXISF(image, path, options);
    }
  }
  return 0;
}
