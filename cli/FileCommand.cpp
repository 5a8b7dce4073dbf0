#include "cli/FileCommand.h"

#include <new>

#include "cli/Failure.h"
#include "cli/Interrupt.h"
#include "files/FileTypes.h"
#include "files/TIFFLibrary.h"
#include "image/PixelData.h"

int RunFileCommand(Console& console, const std::string& path, const std::function<void()>& work) {
  using Image = PixelData<unsigned short>;
  try {
    work();
    return ExitSuccess;
  } catch (const Image::AbortProcessEvent& abort) {
    console.Error(FailureMessage(abort.ErrorText(), path));
    if (Interrupted()) return InterruptExitCode();
  } catch (const Image::Exception& error) {
    std::string text = error.ErrorText();
    // Image exceptions of a TIFF file come from the reader, which left libtiff's reason.
    bool tiff = false;
    try {
      tiff = ClassifyInputFile(path) == InputFileType::TIFF;
    } catch (const UnsupportedInputFileType&) {
    }
    if (tiff && !LastTIFFMessage().empty())
      text += "\n" + LastTIFFMessage();
    console.Error(FailureMessage(text, path));
  } catch (const UnsupportedInputFileType& error) {
    console.Error(error.Text());
  } catch (const CommandFailure& error) {
    console.Error(FailureMessage(error.what(), path));
  } catch (const std::bad_alloc&) {
    console.Error(FailureMessage("Not enough memory", path));
  }
  return ExitFailure;
}
