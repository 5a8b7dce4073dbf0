#pragma once
// The sky position of a pixel from the world coordinate system a FITS header describes
// (CTYPEn, CRVALn, CRPIXn, CDi_j or PCi_j with CDELTn, ...), through WCSLIB.

#include <memory>
#include <optional>
#include <string>
#include <vector>

/// Right ascension and declination in degrees (RA within [0, 360)).
struct SkyPosition {
  double RA = 0;
  double Dec = 0;
};

/// The celestial coordinate system of one image header; empty when the header has none, or
/// one WCSLIB cannot use (then no pixel has a sky position).
class FITSWorldCoordinates {
 public:
  FITSWorldCoordinates();
  /// Parses the header's 80-character cards (without END), as FITSInfo::HeaderCards holds them.
  explicit FITSWorldCoordinates(const std::vector<std::string>& cards);
  ~FITSWorldCoordinates();
  FITSWorldCoordinates(FITSWorldCoordinates&&) noexcept;
  FITSWorldCoordinates& operator=(FITSWorldCoordinates&&) noexcept;

  /// Whether the header gave a usable celestial system (longitude and latitude axes).
  bool Valid() const { return wcs_ != nullptr; }
  /// The sky position of FITS pixel (x, y), counted from 1 as the header's CRPIX is, pixel
  /// centres at whole numbers; none without a system or where the projection has no position.
  std::optional<SkyPosition> At(double x, double y) const;

  /// RA in hours as "hh:mm:ss.ss" and Dec as "+dd:mm:ss.s", rounded as a whole (23:59:59.999
  /// becomes 00:00:00.00, not 23:59:60.00).
  static std::string RAText(double degrees);
  static std::string DecText(double degrees);

 private:
  struct System;
  std::unique_ptr<System> wcs_;
};
