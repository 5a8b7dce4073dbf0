#include "image/ResourceShortage.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {
std::atomic<uint64_t> failAllocationsFrom{0};
std::atomic<bool> failThreadStarts{false};
}  // namespace

namespace ResourceFaults {

void FailImageAllocationsFrom(uint64_t bytes) { failAllocationsFrom = bytes; }

void CheckImageAllocation(uint64_t bytes) {
  const uint64_t from = failAllocationsFrom.load(std::memory_order_relaxed);
  if (from != 0 && bytes >= from) throw MemoryShortage(bytes);
}

void FailThreadStarts(bool on) { failThreadStarts = on; }

void CheckThreadStart() {
  if (failThreadStarts.load(std::memory_order_relaxed))
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "thread creation failed");
}

void CheckWorkerStart() {
  if (failThreadStarts.load(std::memory_order_relaxed))
    throw std::runtime_error(std::string(ThreadStartFailureText) +
                             ": Resource temporarily unavailable");
}

}  // namespace ResourceFaults
