#include "files/IPTCPhotoInfo.h"

#include <algorithm>
#include <mutex>

namespace {

using ItemDescription = IPTCPhotoInfo::ItemDescription;

constexpr unsigned char TagMarker = 0x1C;
constexpr unsigned char ApplicationRecord = 2;
constexpr size_t DataSetHeaderSize = 5;
constexpr size_t MaxDataSetLength = 65535;  // the two-byte length; no extended form
// Record version dataset 2:00 with the value 4, first in every block written.
constexpr unsigned char RecordVersion[] = {TagMarker, ApplicationRecord, 0x00, 0x00, 0x02, 0x00, 0x04};

struct KnownKind {
  const char* Name;
  int DataSet;
  bool Repeatable;
  int MaxLength;
  int Kind;
};

constexpr KnownKind KnownKinds[] = {
    {"ObjectName", 5, false, 64, 0},
    {"EditStatus", 7, false, 64, 0},
    {"Urgency", 10, false, 1, 0},
    {"Category", 15, false, 3, 0},
    {"SupplementalCategories", 20, true, 32, 0},
    {"FixtureIdentifier", 22, false, 32, 0},
    {"Keywords", 25, true, 64, 0},
    {"ContentLocationCodes", 26, true, 3, 0},
    {"ContentLocationNames", 27, true, 64, 0},
    {"SpecialInstructions", 40, false, 256, 0},
    {"DateCreated", 55, false, 8, 1},
    {"TimeCreated", 60, false, 11, 2},
    {"DigitalCreationDate", 62, false, 8, 1},
    {"DigitalCreationTime", 63, false, 11, 2},
    {"OriginatingProgram", 65, false, 32, 0},
    {"ProgramVersion", 70, false, 10, 0},
    {"BylineNames", 80, true, 32, 0},
    {"BylineTitles", 85, true, 32, 0},
    {"City", 90, false, 32, 0},
    {"SubLocation", 92, false, 32, 0},
    {"StateProvince", 95, false, 32, 0},
    {"CountryCode", 100, false, 3, 0},
    {"CountryName", 101, false, 64, 0},
    {"OriginalTransmissionReference", 103, false, 32, 0},
    {"Headline", 105, false, 256, 0},
    {"Credit", 110, false, 32, 0},
    {"Source", 115, false, 32, 0},
    {"CopyrightNotice", 116, false, 128, 0},
    {"Contacts", 118, true, 128, 0},
    {"Caption", 120, false, 2000, 0},
    {"CaptionWriter", 122, false, 32, 0},
};

// The process-wide description table. Its nodes are never freed, so a pointer handed out
// stays valid for the whole run; the lock only guards the growth of the list.
class DescriptionTable {
 public:
  static DescriptionTable& Instance() {
    static DescriptionTable table;
    return table;
  }

  template <class Match>
  const ItemDescription* FindOrAdd(Match&& match, std::string_view name, int dataSet) {
    std::lock_guard lock(mutex_);
    for (const ItemDescription* d = head_; d != nullptr; d = d->Next)
      if (match(*d)) return d;
    return Push(std::string(name), dataSet, false, 0, 0);
  }

  const ItemDescription* Head() {
    std::lock_guard lock(mutex_);
    return head_;
  }

 private:
  DescriptionTable() {
    for (const KnownKind& k : KnownKinds) Push(k.Name, k.DataSet, k.Repeatable, k.MaxLength, k.Kind);
  }

  const ItemDescription* Push(std::string name, int dataSet, bool repeatable, int maxLength, int kind) {
    auto* d = new ItemDescription{std::move(name), dataSet, repeatable, maxLength, kind, head_};
    head_ = d;
    return d;
  }

  std::mutex mutex_;
  const ItemDescription* head_ = nullptr;
};

// Calls piece(begin, length) for every piece of a value the way the block stores it: a
// repeatable value is cut at each ";" (empty pieces included, a last empty piece excluded),
// any other value is one piece unless it is empty.
template <class Piece>
void ForEachPiece(const IPTCPhotoInfo::Item& item, Piece&& piece) {
  const std::string& value = item.Value;
  if (!item.Description->Repeatable) {
    if (!value.empty()) piece(std::string_view(value));
    return;
  }
  size_t start = 0;
  for (;;) {
    const size_t separator = value.find(';', start);
    if (separator == std::string::npos) {
      if (start < value.size()) piece(std::string_view(value).substr(start));
      return;
    }
    piece(std::string_view(value).substr(start, separator - start));
    start = separator + 1;
  }
}

std::string_view TrimSpaces(std::string_view s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// A piece beyond the two-byte length: a list entry is cut to that length (more datasets
// would read back as more entries); any other value goes out as consecutive datasets, which
// Decode joins again without a separator.
size_t StoredLength(bool repeatable, size_t n) { return repeatable ? std::min(n, MaxDataSetLength) : n; }

// Block bytes of a piece of n bytes before trimming: one header per dataset (one for an
// empty piece too) and the data.
size_t CountedSize(bool repeatable, size_t n) {
  n = StoredLength(repeatable, n);
  return std::max<size_t>(1, (n + MaxDataSetLength - 1) / MaxDataSetLength) * DataSetHeaderSize + n;
}

}  // namespace

IPTCPhotoInfo::IPTCPhotoInfo() { DescriptionTable::Instance(); }

IPTCPhotoInfo::~IPTCPhotoInfo() { Clear(); }

void IPTCPhotoInfo::Clear() {
  while (Items != nullptr) {
    Item* next = Items->Next;
    delete Items;
    Items = next;
  }
  ItemCount = 0;
}

std::optional<std::string> IPTCPhotoInfo::FindValue(std::string_view name) const {
  for (const Item* item = Items; item != nullptr; item = item->Next)
    if (item->Description->Name == name) return item->Value;
  return std::nullopt;
}

void IPTCPhotoInfo::AddValue(const ItemDescription* description, const unsigned char* bytes,
                             size_t length) {
  AddValue(description, std::string_view(reinterpret_cast<const char*>(bytes), bytes ? length : 0));
}

void IPTCPhotoInfo::AddValue(const ItemDescription* description, std::string_view bytes) {
  if (description == nullptr) return;
  Item* item = Items;
  while (item != nullptr && item->Description->DataSet != description->DataSet) item = item->Next;
  if (item == nullptr) {
    item = new Item{description, std::string(), Items};
    Items = item;
    ++ItemCount;
  }
  if (description->Repeatable && !item->Value.empty()) item->Value += ';';
  item->Value.append(bytes);
}

void IPTCPhotoInfo::Decode(const unsigned char* block, size_t length) {
  Clear();
  if (block == nullptr) return;
  size_t pos = 0;
  while (pos < length) {
    if (block[pos] != TagMarker) {  // padding or a stray byte
      ++pos;
      continue;
    }
    if (length - pos < DataSetHeaderSize) break;  // a header cut by the end of the block
    const int dataSet = block[pos + 2];
    const size_t dataLength = (static_cast<size_t>(block[pos + 3]) << 8) | block[pos + 4];
    const size_t available = length - pos - DataSetHeaderSize;
    // Data cut by the end of the block is kept as far as it goes, then the scan ends.
    // Datasets of other records (such as the envelope's coded character set 1:90) are
    // passed over: held as application items they would be written back as record 2 and
    // merge into an item of the same number.
    if (block[pos + 1] == ApplicationRecord)
      AddValue(DescriptionByDataSet(dataSet), block + pos + DataSetHeaderSize,
               std::min(dataLength, available));
    if (dataLength > available) break;
    pos += DataSetHeaderSize + dataLength;
  }
}

std::vector<unsigned char> IPTCPhotoInfo::Encode() const {
  // Size pass: counts pieces before trimming, empty list pieces included, so the zero fill
  // may exceed 3 bytes. A record version item read from a file is left out, as the block
  // carries its own; otherwise each load and save would add one more.
  size_t dataSize = 0;
  for (const Item* item = Items; item != nullptr; item = item->Next) {
    if (item->Description->DataSet == 0) continue;
    ForEachPiece(*item, [&](std::string_view piece) {
      dataSize += CountedSize(item->Description->Repeatable, piece.size());
    });
  }
  if (dataSize == 0) return {};

  const size_t blockLength = (dataSize + sizeof(RecordVersion) + 3) / 4 * 4;
  std::vector<unsigned char> block(blockLength, 0);
  unsigned char* out = std::copy(std::begin(RecordVersion), std::end(RecordVersion), block.data());
  for (const Item* item = Items; item != nullptr; item = item->Next) {
    if (item->Description->DataSet == 0) continue;
    const auto dataSet = static_cast<unsigned char>(item->Description->DataSet & 0xFF);
    ForEachPiece(*item, [&](std::string_view piece) {
      piece = TrimSpaces(piece);
      piece = piece.substr(0, StoredLength(item->Description->Repeatable, piece.size()));
      while (!piece.empty()) {
        const size_t n = std::min(piece.size(), MaxDataSetLength);
        *out++ = TagMarker;
        *out++ = ApplicationRecord;
        *out++ = dataSet;
        *out++ = static_cast<unsigned char>(n >> 8);
        *out++ = static_cast<unsigned char>(n & 0xFF);
        out = std::copy(piece.begin(), piece.begin() + n, out);
        piece.remove_prefix(n);
      }
    });
  }
  return block;
}

const IPTCPhotoInfo::ItemDescription* IPTCPhotoInfo::DescriptionByName(std::string_view name) {
  return DescriptionTable::Instance().FindOrAdd(
      [name](const ItemDescription& d) { return d.Name == name; }, name, -1);
}

const IPTCPhotoInfo::ItemDescription* IPTCPhotoInfo::DescriptionByDataSet(int number) {
  return DescriptionTable::Instance().FindOrAdd(
      [number](const ItemDescription& d) { return d.DataSet == number; }, std::string_view(), number);
}

const IPTCPhotoInfo::ItemDescription* IPTCPhotoInfo::Descriptions() {
  return DescriptionTable::Instance().Head();
}
