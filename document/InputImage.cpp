/*
 * Loads a file in three stages: the path picks one reader, the reader fills either the 16-bit or
 * the float planes, and the planes left unused are released. The records of an earlier read are
 * reset first, so one InputImage can be read into repeatedly. Both images carry the caller's event
 * meanwhile, because a TIFF's sample kind is known only when ReadTIFF returns.
 */
#include "document/InputImage.h"

#include "document/DocumentError.h"
#include "engine/AssignedEvent.h"
#include "files/BitmapImport.h"
#include "files/FITSReader.h"
#include "files/TIFFLibrary.h"
#include "files/TIFFReader.h"

namespace {

// The progress event of the float image for a scope, as AssignedEvent gives the 16-bit one.
class AssignedFloatEvent {
 public:
  // The destructor clears the event when a reader throws too; it sets null, not the event held
  // before.
  AssignedFloatEvent(FloatImage& image, const ProgressEvent& event) : image_(image) { image_.Monitor.Event = event; }
  ~AssignedFloatEvent() { image_.Monitor.Event = nullptr; }
  AssignedFloatEvent(const AssignedFloatEvent&) = delete;
  AssignedFloatEvent& operator=(const AssignedFloatEvent&) = delete;

 private:
  FloatImage& image_;
};

}  // namespace

void ReadInputImage(const std::string& path, InputImage& input, const ProgressEvent& event,
                    RowValueCounter* rowCounter, const FITSHDUChoice& hdu) {
  using Image = RGBImage<unsigned short>;
  try {
    input.Type = ClassifyInputFile(path);
  } catch (const UnsupportedInputFileType& error) {
    throw DocumentError(error.what());
  }
  // A refused extension leaves input untouched; from here on a failure leaves the records already
  // reset.
  input.Options = {};
  input.IPTC.Clear();
  input.FITS = {};
  input.Float = {};
  AssignedEvent assigned(input.Image, event);
  AssignedFloatEvent assignedFloats(input.Floats, event);
  bool floats = false;
  try {
    switch (input.Type) {
      case InputFileType::TIFF:
        floats = ReadTIFF(input.Image, input.Floats, path, &input.Options, &input.IPTC, &input.Float, rowCounter);
        break;
      case InputFileType::FITS:
        ReadFITS(input.Floats, path, input.FITS, hdu);
        floats = true;
        break;
      case InputFileType::Bitmap:
        ReadBitmap(input.Image, path);
        break;
      case InputFileType::JPEG:
        ReadJPEG(input.Image, path);
        break;
    }
  } catch (const Image::AbortProcessEvent&) {
    // Passed on unconverted, so that callers can tell a cancelled read from a failed one.
    throw;
  } catch (const Image::Exception& error) {
    // The TIFF reader leaves libtiff's reason behind; it belongs to this failure only.
    throw DocumentError(error.ErrorText(), error.ErrorCaption(),
                        input.Type == InputFileType::TIFF ? LastTIFFMessage() : std::string());
  }
  // IsFloat only tests whether Floats is empty, so leftovers of an earlier float file would
  // misreport a 16-bit one.
  if (floats) input.Image.Release();
  else input.Floats.Release();
}
