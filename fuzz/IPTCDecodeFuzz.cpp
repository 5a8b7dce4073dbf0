// IPTC block decoder on arbitrary bytes. Decoding never fails; the record it gives must
// encode to a well-formed block, and after one load and save the block size must stay fixed.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "files/IPTCPhotoInfo.h"

namespace {

// Every byte of a written block belongs to a dataset or to the zero fill at its end.
void CheckWellFormed(const std::vector<unsigned char>& block) {
  if (block.empty()) return;
  if (block.size() % 4 != 0 || block.size() < 8 || block[0] != 0x1C || block[2] != 0) std::abort();
  size_t pos = 0;
  while (pos < block.size() && block[pos] == 0x1C) {
    if (block.size() - pos < 5 || block[pos + 1] != 2) std::abort();
    const size_t length = (static_cast<size_t>(block[pos + 3]) << 8) | block[pos + 4];
    if (block.size() - pos - 5 < length) std::abort();
    pos += 5 + length;
  }
  for (; pos < block.size(); ++pos)
    if (block[pos] != 0) std::abort();
}

// Items other than the record version, which a block only carries when it carries data.
int DataItems(const IPTCPhotoInfo& info) {
  int n = 0;
  for (const IPTCPhotoInfo::Item* item = info.Items; item; item = item->Next) n += item->Description->DataSet != 0;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past the given length is caught.
  const std::vector<unsigned char> input(data, data + size);
  IPTCPhotoInfo first;
  first.Decode(input.data(), input.size());
  const std::vector<unsigned char> saved = first.Encode();
  CheckWellFormed(saved);

  IPTCPhotoInfo second;
  second.Decode(saved.data(), saved.size());
  const std::vector<unsigned char> savedAgain = second.Encode();
  CheckWellFormed(savedAgain);
  if (savedAgain.size() > saved.size()) std::abort();

  IPTCPhotoInfo third;
  third.Decode(savedAgain.data(), savedAgain.size());
  if (third.Encode().size() != savedAgain.size() || DataItems(third) != DataItems(second)) std::abort();
  return 0;
}
