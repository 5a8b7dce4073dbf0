#include "files/FITSWorldCoordinates.h"

#include <wcs.h>
#include <wcsfix.h>
#include <wcshdr.h>

#include <cmath>
#include <cstdio>

struct FITSWorldCoordinates::System {
  wcsprm Wcs{};
  System() { Wcs.flag = -1; }
  ~System() { wcsfree(&Wcs); }
};

FITSWorldCoordinates::FITSWorldCoordinates() = default;
FITSWorldCoordinates::~FITSWorldCoordinates() = default;
FITSWorldCoordinates::FITSWorldCoordinates(FITSWorldCoordinates&&) noexcept = default;
FITSWorldCoordinates& FITSWorldCoordinates::operator=(FITSWorldCoordinates&&) noexcept = default;

FITSWorldCoordinates::FITSWorldCoordinates(const std::vector<std::string>& cards) {
  if (cards.empty()) return;
  std::string header;
  header.reserve(cards.size() * 80);
  for (const std::string& card : cards) {
    std::string record = card.substr(0, 80);
    record.resize(80, ' ');
    header += record;
  }
  int rejected = 0, found = 0;
  wcsprm* parsed = nullptr;
  if (wcspih(header.data(), static_cast<int>(cards.size()), WCSHDR_all, 0, &rejected, &found,
             &parsed) != 0) {
    return;
  }
  auto system = std::make_unique<System>();
  // The primary description (alternate ' ') comes first when the header has one.
  const bool copied = found > 0 && wcssub(1, parsed, nullptr, nullptr, &system->Wcs) == 0;
  wcsvfree(&found, &parsed);
  if (!copied) return;
  int fixes[NWCSFIX];
  wcsfix(1, nullptr, &system->Wcs, fixes);  // old spellings (RADECSYS, dates) taken as meant
  if (wcsset(&system->Wcs) != 0 || system->Wcs.lng < 0 || system->Wcs.lat < 0) return;
  wcs_ = std::move(system);
}

std::optional<SkyPosition> FITSWorldCoordinates::At(double x, double y) const {
  if (!wcs_) return std::nullopt;
  wcsprm& wcs = wcs_->Wcs;
  const int axes = wcs.naxis;
  // Axes beyond the first two (a cube's spectral axis, say) are taken at their first pixel.
  std::vector<double> pixel(axes, 1.0), intermediate(axes), world(axes);
  pixel[0] = x;
  if (axes > 1) pixel[1] = y;
  double phi = 0, theta = 0;
  int status = 0;
  if (wcsp2s(&wcs, 1, axes, pixel.data(), intermediate.data(), &phi, &theta, world.data(),
             &status) != 0 ||
      status != 0) {
    return std::nullopt;
  }
  SkyPosition sky{world[wcs.lng], world[wcs.lat]};
  if (!std::isfinite(sky.RA) || !std::isfinite(sky.Dec)) return std::nullopt;
  sky.RA = std::fmod(sky.RA, 360.0);
  if (sky.RA < 0) sky.RA += 360.0;
  return sky;
}

namespace {

// Whole units, minutes and seconds of `value` >= 0, the seconds with `decimals` decimals,
// rounded once on the smallest step so that no field reaches 60; `wrap` folds the units.
// Integers only, so no locale puts a comma in.
std::string Sexagesimal(double value, int decimals, int wrap, const char* sign) {
  long long steps = 1;
  for (int d = 0; d < decimals; ++d) steps *= 10;
  long long total = std::llround(value * 3600 * static_cast<double>(steps));
  long long units = total / (3600 * steps);
  total -= units * 3600 * steps;
  if (wrap > 0) units %= wrap;
  const long long minutes = total / (60 * steps);
  total -= minutes * 60 * steps;
  char text[64];
  std::snprintf(text, sizeof text, "%s%02lld:%02lld:%02lld.%0*lld", sign, units, minutes,
                total / steps, decimals, total % steps);
  return text;
}

}  // namespace

std::string FITSWorldCoordinates::RAText(double degrees) {
  return Sexagesimal(degrees / 15.0, 2, 24, "");
}

std::string FITSWorldCoordinates::DecText(double degrees) {
  return Sexagesimal(std::fabs(degrees), 1, 0, degrees < 0 ? "-" : "+");
}
