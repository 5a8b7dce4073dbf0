#include "files/ParametersFile.h"

#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/PosixFile.h"

namespace {

constexpr char Signature[] = "Kestrova ZELOR Parameters File.";
constexpr uint32_t Magic = 0x5A5A9876;
constexpr uint32_t Version = 109;
// The signature text fills bytes 0 to 31; bytes 32 to 255 stay zero up to this offset.
constexpr size_t MagicOffset = 256;
constexpr size_t VersionOffset = 260;

static_assert(sizeof(Signature) == 32, "31 characters and their terminating zero");

void PutUInt32(unsigned char* p, uint32_t v) {
  // Shifting makes the byte order independent of the host: 109 is stored as 6D 00 00 00.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t GetUInt32(const unsigned char* p) {
  uint32_t v = 0;
  // The cast comes before the shift because a byte promotes to signed int, where 0x80 << 24 would
  // not fit.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

// Writes the body fields in file order; Read mirrors it field for field.
class BodyWriter {
 public:
  explicit BodyWriter(unsigned char* p) : p_(p) {}
  void Float(float v) { UInt32(std::bit_cast<uint32_t>(v)); }
  void Int(int v) { UInt32(static_cast<uint32_t>(v)); }
  void Flag(bool v) { UInt32(v ? 1u : 0u); }  // the byte, then three zero padding bytes

 private:
  // No bounds check: the fifteen calls in EncodeParametersFile advance exactly 15 x 4 = 60 bytes,
  // the body size. A new field needs a larger ParametersFileBodySize.
  void UInt32(uint32_t v) {
    PutUInt32(p_, v);
    p_ += 4;
  }
  unsigned char* p_;
};

class BodyReader {
 public:
  explicit BodyReader(const unsigned char* p) : p_(p) {}
  float Float() { return std::bit_cast<float>(UInt32()); }
  int Int() { return static_cast<int>(UInt32()); }
  // Any nonzero first byte counts as true, so 2 reads as true but is written back as 1.
  bool Flag() {
    const bool v = p_[0] != 0;  // padding ignored
    p_ += 4;
    return v;
  }

 private:
  uint32_t UInt32() {
    const uint32_t v = GetUInt32(p_);
    p_ += 4;
    return v;
  }
  const unsigned char* p_;
};

[[noreturn]] void Fail(const char* text) { throw ParametersFileError(text); }
[[noreturn]] void FailIncomplete() { throw ParametersFileError("Error reading parameters file", true); }

}  // namespace

std::array<unsigned char, ParametersFileSize> EncodeParametersFile(const ProcessingParameters& p) {
  // The braces zero the array, which supplies the padding after the signature.
  std::array<unsigned char, ParametersFileSize> file{};
  std::memcpy(file.data(), Signature, sizeof(Signature));
  PutUInt32(file.data() + MagicOffset, Magic);
  PutUInt32(file.data() + VersionOffset, Version);

  BodyWriter body(file.data() + ParametersFileHeaderSize);
  body.Float(p.FilterRadius);
  body.Float(p.FilterOrder);
  body.Float(p.KernelCutoff);
  body.Int(p.Iterations);
  body.Flag(p.EnableEdgesProtectionDark);
  body.Float(p.EdgesProtectionDarkThreshold);
  body.Float(p.EdgesProtectionDarkAmount);
  body.Flag(p.EnableEdgesProtectionBright);
  body.Float(p.EdgesProtectionBrightThreshold);
  body.Float(p.EdgesProtectionBrightAmount);
  body.Float(p.UniformMask);
  body.Flag(p.EnableImageMasks);
  body.Float(p.ShadowsClip);
  body.Float(p.HighlightsClip);
  body.Float(p.MidtonesBalance);
  return file;
}

ProcessingParameters DecodeParametersFile(const unsigned char* bytes, size_t length) {
  if (bytes == nullptr || length < ParametersFileHeaderSize) FailIncomplete();
  if (GetUInt32(bytes + MagicOffset) != Magic) Fail("Not a valid ZELOR parameters file");
  if (GetUInt32(bytes + VersionOffset) != Version)
    Fail("Invalid/Unsupported ZELOR parameters file version");
  if (length < ParametersFileSize) FailIncomplete();

  ProcessingParameters p;
  BodyReader body(bytes + ParametersFileHeaderSize);
  p.FilterRadius = body.Float();
  p.FilterOrder = body.Float();
  p.KernelCutoff = body.Float();
  p.Iterations = body.Int();
  p.EnableEdgesProtectionDark = body.Flag();
  p.EdgesProtectionDarkThreshold = body.Float();
  p.EdgesProtectionDarkAmount = body.Float();
  p.EnableEdgesProtectionBright = body.Flag();
  p.EdgesProtectionBrightThreshold = body.Float();
  p.EdgesProtectionBrightAmount = body.Float();
  p.UniformMask = body.Float();
  p.EnableImageMasks = body.Flag();
  p.ShadowsClip = body.Float();
  p.HighlightsClip = body.Float();
  p.MidtonesBalance = body.Float();
  // A damaged or foreign file must not hand the setters values the kernel builder or the
  // levels check cannot take; the program itself only writes values within the ranges.
  // Thresholds as fine as a float image takes: the file of such an image reads back.
  if (!ParametersWithinRanges(p, /*floatImage*/ true)) Fail("Error reading parameters file");
  return p;
}

void WriteParametersFile(const std::string& path, const ProcessingParameters& parameters) {
  const auto file = EncodeParametersFile(parameters);
  PosixFile out = PosixFile::CreateForWriting(path);
  if (!out.IsOpen()) Fail("Unable to create parameters file");
  if (!out.Write(file.data(), ParametersFileHeaderSize) ||
      !out.Write(file.data() + ParametersFileHeaderSize, ParametersFileBodySize) || !out.Commit()) {
    // A full disk or a file size limit: no partial file stays behind to be read as a damaged
    // one later (the default parameters file at the next start, say).
    out = PosixFile();
    ::unlink(path.c_str());
    Fail("Error writing parameters file");
  }
}

ProcessingParameters ReadParametersFile(const std::string& path) {
  PosixFile in = PosixFile::OpenForReading(path);
  if (!in.IsOpen()) Fail("Unable to open parameters file");
  std::array<unsigned char, ParametersFileSize> file{};
  // A short read needs no check here: got falls below 324 and the decoder throws.
  const size_t got = in.Read(file.data(), file.size());
  return DecodeParametersFile(file.data(), got);
}
