#include "document/InputImage.h"

#include "document/DocumentError.h"
#include "engine/AssignedEvent.h"
#include "files/BitmapImport.h"
#include "files/FITSReader.h"
#include "files/TIFFLibrary.h"
#include "files/TIFFReader.h"

void ReadInputImage(const std::string& path, InputImage& input, const ProgressEvent& event,
                    RowValueCounter* rowCounter, const FITSHDUChoice& hdu) {
  using Image = RGBImage<unsigned short>;
  try {
    input.Type = ClassifyInputFile(path);
  } catch (const UnsupportedInputFileType& error) {
    throw DocumentError(error.what());
  }
  input.Options = {};
  input.IPTC.Clear();
  input.FITS = {};
  input.Float = {};
  AssignedEvent assigned(input.Image, event);
  try {
    switch (input.Type) {
      case InputFileType::TIFF:
        ReadTIFF(input.Image, path, &input.Options, &input.IPTC, &input.Float, rowCounter);
        break;
      case InputFileType::FITS:
        ReadFITS(input.Image, path, input.FITS, hdu);
        break;
      case InputFileType::Bitmap:
        ReadBitmap(input.Image, path);
        break;
      case InputFileType::JPEG:
        ReadJPEG(input.Image, path);
        break;
    }
  } catch (const Image::AbortProcessEvent&) {
    throw;
  } catch (const Image::Exception& error) {
    // The TIFF reader leaves libtiff's reason behind; it belongs to this failure only.
    throw DocumentError(error.ErrorText(), error.ErrorCaption(),
                        input.Type == InputFileType::TIFF ? LastTIFFMessage() : std::string());
  }
}
