#pragma once
// The press-style photo information (caption, keywords, credits, dates ...) that travels with
// an image inside its TIFF file as a block of IPTC IIM datasets of the application record.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class IPTCPhotoInfo {
 public:
  /// One kind of item. All descriptions form one process-wide table (a singly linked list,
  /// newest first) that is filled with the 31 known kinds on first use and never freed; it
  /// grows only when a lookup finds no match.
  struct ItemDescription {
    std::string Name;     ///< name used by the dialog and by FindValue; empty for unknown numbers
    int DataSet = 0;      ///< IIM dataset number within record 2; -1 for unknown names
    bool Repeatable = false;  ///< occurrences are kept in one value, joined by ";"
    int MaxLength = 0;    ///< the standard's maximum length in bytes; descriptive only
    int Kind = 0;         ///< 0 text, 1 date (CCYYMMDD), 2 time (11 characters); descriptive only
    const ItemDescription* Next = nullptr;  ///< next description in the table
  };

  /// One item of a record: its kind and its bytes.
  struct Item {
    const ItemDescription* Description = nullptr;  ///< not owned
    std::string Value;  ///< raw bytes; repeatable occurrences joined by ";", line breaks are CR
    Item* Next = nullptr;  ///< next item of the record (owned by the record)
  };

  /// An empty record. The first construction in the process creates the description table.
  IPTCPhotoInfo();
  /// Deletes every item (Clear).
  virtual ~IPTCPhotoInfo();
  IPTCPhotoInfo(const IPTCPhotoInfo&) = delete;
  IPTCPhotoInfo& operator=(const IPTCPhotoInfo&) = delete;

  /// Deletes every item; Items becomes null and ItemCount 0.
  void Clear();

  /// The Value of the item whose description's Name equals `name` exactly (case-sensitive),
  /// or none.
  std::optional<std::string> FindValue(std::string_view name) const;

  /// Adds data to the item of the description's dataset number, creating that item at the
  /// front of Items when there is none. For a Repeatable description whose item already holds
  /// text, ";" goes before the new bytes; otherwise the bytes are appended as they are.
  void AddValue(const ItemDescription* description, const unsigned char* bytes, size_t length);
  /// The same with the bytes of a string.
  void AddValue(const ItemDescription* description, std::string_view bytes);

  /// Replaces the items by the datasets found in `block` (`length` bytes). Never fails and
  /// never reads outside the block: bytes other than the tag marker are skipped, unknown
  /// dataset numbers become items of unnamed descriptions (the record version dataset 0
  /// included), datasets of records other than 2 are passed over, and a dataset cut off by
  /// the end of the block keeps its data up to that end. A null block just clears.
  void Decode(const unsigned char* block, size_t length);

  /// The block for tag 33723: the record version dataset, then every item's datasets (newest
  /// item first, pieces trimmed of spaces), zero-filled to a multiple of 4 bytes. Empty when
  /// the record holds no data. Items of dataset 0 (a record version read from a file) are not
  /// written again, since the block always starts with its own record version dataset.
  /// Beyond the 65535 bytes one dataset can hold, a non-repeatable value is written as
  /// consecutive datasets (which Decode joins again) and a list entry is cut.
  std::vector<unsigned char> Encode() const;

  /// The description named `name`; when none matches, a new one (that name, dataset -1, not
  /// repeatable, maximum length 0, kind 0) is added to the front of the table.
  static const ItemDescription* DescriptionByName(std::string_view name);
  /// The description of dataset `number`; when none matches, a new unnamed one (not
  /// repeatable, maximum length 0, kind 0) is added to the front of the table.
  static const ItemDescription* DescriptionByDataSet(int number);
  /// The first description of the table (the most recently added one).
  static const ItemDescription* Descriptions();

  Item* Items = nullptr;  ///< newest item first, or null
  int ItemCount = 0;      ///< number of items
};
