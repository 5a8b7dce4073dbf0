#pragma once
// The machine's memory figures for the information dialog, read from /proc/meminfo. The
// "paged" figures are total and free swap.

#include <cstdint>
#include <string_view>

struct MemoryStatus {
  uint64_t TotalPhysical = 0;      ///< bytes (MemTotal)
  uint64_t AvailablePhysical = 0;  ///< bytes (MemAvailable, else MemFree)
  uint64_t TotalPaged = 0;         ///< bytes (SwapTotal)
  uint64_t AvailablePaged = 0;     ///< bytes (SwapFree)
};

/// Parses the text of /proc/meminfo; missing lines give 0.
MemoryStatus ParseMemoryStatus(std::string_view meminfo);
/// Reads /proc/meminfo; all zero when it cannot be read.
MemoryStatus ReadMemoryStatus();
