#include "platform/system/MemoryStatus.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

namespace {

// The value of one "Key:   12345 kB" line in bytes; nullopt for a line of another shape.
// Values beyond 64 bits saturate rather than wrap.
std::optional<uint64_t> LineBytes(std::string_view rest) {
  const size_t start = rest.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(start);
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error == std::errc::result_out_of_range) return std::numeric_limits<uint64_t>::max();
  if (error != std::errc()) return std::nullopt;
  rest.remove_prefix(static_cast<size_t>(end - rest.data()));
  const size_t unit = rest.find_first_not_of(" \t");
  const std::string_view suffix =
      unit == std::string_view::npos ? std::string_view() : rest.substr(unit);
  if (suffix.empty()) return value;
  if (suffix != "kB") return std::nullopt;
  constexpr uint64_t kKiB = 1024;
  if (value > std::numeric_limits<uint64_t>::max() / kKiB)
    return std::numeric_limits<uint64_t>::max();
  return value * kKiB;
}

}  // namespace

MemoryStatus ParseMemoryStatus(std::string_view meminfo) {
  MemoryStatus status;
  std::optional<uint64_t> available, free;
  while (!meminfo.empty()) {
    const size_t newline = meminfo.find('\n');
    std::string_view line = meminfo.substr(0, newline);
    meminfo.remove_prefix(newline == std::string_view::npos ? meminfo.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon);
    const std::optional<uint64_t> bytes = LineBytes(line.substr(colon + 1));
    if (!bytes) continue;
    if (key == "MemTotal") status.TotalPhysical = *bytes;
    else if (key == "MemAvailable") available = bytes;
    else if (key == "MemFree") free = bytes;
    else if (key == "SwapTotal") status.TotalPaged = *bytes;
    else if (key == "SwapFree") status.AvailablePaged = *bytes;
  }
  // Kernels before 3.14 have no MemAvailable; free memory is the nearest figure there.
  status.AvailablePhysical = available.value_or(free.value_or(0));
  return status;
}

MemoryStatus ReadMemoryStatus() {
  // /proc files report a size of 0: read to the end instead of by size.
  std::ifstream in("/proc/meminfo");
  if (!in) return {};
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return ParseMemoryStatus(text);
}
