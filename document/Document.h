#pragma once
// The open document and everything that depends on it: the image, its path, TIFF options and
// IPTC record, the current and default parameters, the kernel, the mask levels, the statistics
// cache, the modification count and the undo/redo flags. Qt-free: the main window owns one and
// shows it; the document commands (open, save, apply, undo, ...) change it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/ScratchFiles.h"
#include "engine/BorderedConvolve.h"
#include "engine/FilterKernel.h"
#include "engine/Histogram.h"
#include "engine/ProcessingParameters.h"
#include "engine/ProtectionMask.h"
#include "engine/Statistics.h"
#include "files/FITSInfo.h"
#include "files/FileTypes.h"
#include "files/FloatSampleMapping.h"
#include "files/IPTCPhotoInfo.h"
#include "files/XISFReader.h"
#include "image/RGBImage.h"

using Image = RGBImage<unsigned short>;

/// What the reader reported about the file the document image came from, as `zelor-cli info`
/// prints it: a FITS save carries the header on and a float save puts the samples back on
/// their range.
struct ImageSource {
  InputFileType Type = InputFileType::TIFF;
  FITSInfo FITS;             ///< a FITS file's header cards and mapping; the defaults otherwise
  FloatSampleMapping Float;  ///< a float or signed TIFF's mapping; NotFloat otherwise
  XISFInfo XISF;             ///< an XISF file's storage and FITS keywords; the defaults otherwise

  /// Whether the samples came from floating-point values (FITS BITPIX -32 or -64, or a
  /// 32-bit float TIFF), so that a float save is worth offering first.
  bool FromFloats() const {
    return Type == InputFileType::FITS ? FITS.BitPix < 0 : Float.SampleFormat == 3;
  }
};

struct Document {
  std::unique_ptr<Image> OpenImage;  ///< the document; null while no image is open
  /// The data of a float document (FITS, float or signed TIFF): the file's physical values,
  /// NaN where a sample is missing, with their full scale. While it is set, OpenImage is only
  /// its 16-bit display rendition (RenderFloatImage), which the commands that change the
  /// planes (open, Apply, Undo, Redo, Revert) render again, so that the views keep drawing
  /// from OpenImage; every computation reads these planes. Null for a 16-bit document.
  std::unique_ptr<FloatImage> OpenFloats;
  std::string ImagePath;             ///< full path of the open image file
  Image::TIFFOptions TIFFOptions;    ///< options for the next TIFF save
  IPTCPhotoInfo PhotoInfo;           ///< photo information travelling with the image
  ImageSource Source;                ///< what the reader said about the open image's file
  /// The HDU of ImagePath the image was read from, so that Revert reads the same one again;
  /// -1 for other files and after a save (a file we wrote holds one image).
  int ImageHDU = -1;
  /// The header cards of the FITS file written by the last save, which the header dialog
  /// shows from then on (empty after a save to another format); nullopt until a save.
  std::optional<std::vector<std::string>> SavedHeaderCards;
  /// The HISTORY text of each Apply the image went through since it was opened, in order;
  /// SwapHistory is that of the image in the swap file (what Undo or Redo brings back).
  std::vector<std::string> History;
  std::vector<std::string> SwapHistory;

  ProcessingParameters Parameters;         ///< the current parameters
  ProcessingParameters DefaultParameters;  ///< what the resets restore

  FilterKernel Kernel;  ///< rebuilt from FilterRadius, FilterOrder and KernelCutoff
  MaskLevels Levels;    ///< level histograms and mask levels of the image masks
  /// What Preview and Apply read beyond the image's edges; a setting of the application,
  /// not a parameter (the parameters file does not hold it).
  BorderMode Border = BorderMode::Zero;
  /// Whether Apply may filter a copy of the image while the swap file is written from the
  /// untouched image (when memory allows): off, the swap file is written first and the
  /// image is filtered in place, as on a machine short of memory.
  bool FilterCopyWhileSwapFileIsWritten = true;
  /// The by-value sample counts of OpenImage while the windows take in a change of it, so
  /// that the mask levels and the histogram window share one pass over the samples; null
  /// otherwise (set by a ValueCountsScope).
  SampleValueCounts* ValueCounts = nullptr;

  std::vector<ChannelStatistics> StatisticsCache;  ///< empty: no statistics cached

  int ModifiedCount = 0;  ///< net number of unsaved changes; modified exactly when non-zero
  bool UndoAvailable = false;
  bool RedoAvailable = false;

  ScratchFiles Scratch;  ///< this instance's swap and temporary file (claimed at start-up)

  bool HasImage() const { return OpenImage != nullptr; }
  /// Whether the open image is a float document (OpenFloats holds its data).
  bool IsFloat() const { return OpenImage != nullptr && OpenFloats != nullptr; }
  bool Modified() const { return ModifiedCount != 0; }

  /// Renders OpenFloats into OpenImage (allocated as needed, with the float image's depth);
  /// nothing for a 16-bit document. Throws std::bad_alloc.
  void RenderDisplayImage();

  /// No image (nor float planes), empty path, no source record, no history, no kernel, no level histograms, no
  /// statistics cache, ModifiedCount 0, no undo or redo. TIFF options, IPTC record,
  /// parameters and border mode are left alone.
  void ResetImageState();
};

/// Lends the document counts of its image for the scope, so that they never outlive the image
/// state they were taken from. An inner scope keeps the outer one's counts.
class ValueCountsScope {
 public:
  explicit ValueCountsScope(Document& document) : document_(document) {
    if (document_.ValueCounts == nullptr) document_.ValueCounts = &counts_;
  }
  /// With the counts of the image taken already (while it was read, say).
  ValueCountsScope(Document& document, SampleValueCounts counted)
      : document_(document), counts_(std::move(counted)) {
    if (document_.ValueCounts == nullptr) document_.ValueCounts = &counts_;
  }
  ~ValueCountsScope() {
    if (document_.ValueCounts == &counts_) document_.ValueCounts = nullptr;
  }
  ValueCountsScope(const ValueCountsScope&) = delete;
  ValueCountsScope& operator=(const ValueCountsScope&) = delete;

 private:
  Document& document_;
  SampleValueCounts counts_;
};

/// The counts lent to the document, or else `own` (counted afresh).
inline SampleValueCounts& ValueCountsOf(Document& document, SampleValueCounts& own) {
  return document.ValueCounts != nullptr ? *document.ValueCounts : own;
}
