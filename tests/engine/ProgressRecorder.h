#pragma once
// Records every progress event call and can answer "abort" at a chosen call.

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "image/PixelData.h"
#include "tests/support/SampleCompare.h"

struct ProgressCall {
  std::string Message;
  int64_t Count;
  int64_t Total;
  bool operator==(const ProgressCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ProgressCall& call) {
  return out << '"' << call.Message << "\" " << call.Count << '/' << call.Total;
}

struct ProgressRecorder {
  std::vector<ProgressCall> Calls;
  int64_t AbortAtCall = -1;  ///< index in Calls of the call that answers 1

  ProgressEvent Event() {
    return [this](ProgressMonitor& m) {
      Calls.push_back({m.Message ? m.Message : "", m.Count, m.Total});
      return static_cast<int64_t>(Calls.size()) - 1 == AbortAtCall ? 1 : 0;
    };
  }
};


