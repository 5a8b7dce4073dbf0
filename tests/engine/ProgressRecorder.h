#pragma once
// Records every progress event call and can answer "abort" at a chosen call.

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "image/PixelData.h"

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

/// Deep copy of an image's geometry and samples.
inline void CopySamples(const PixelData<unsigned short>& from, PixelData<unsigned short>& to) {
  to.Allocate(from.Width, from.Height, from.NumberOfChannels);
  for (int c = 0; c < from.NumberOfChannels; ++c)
    std::copy(from.Data[c], from.Data[c] + from.PlaneSize(), to.Data[c]);
}

inline bool SameSamples(const PixelData<unsigned short>& a, const PixelData<unsigned short>& b) {
  if (a.Width != b.Width || a.Height != b.Height || a.NumberOfChannels != b.NumberOfChannels) return false;
  for (int c = 0; c < a.NumberOfChannels; ++c)
    if (!std::equal(a.Data[c], a.Data[c] + a.PlaneSize(), b.Data[c])) return false;
  return true;
}
