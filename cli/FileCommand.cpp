#include "cli/FileCommand.h"

#include <optional>
#include <string>

#include "cli/Failure.h"
#include "cli/Interrupt.h"
#include "document/OutOfMemory.h"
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
    console.Error(FailureMessage(error.ErrorText(), path));
  } catch (const PixelData<float>::AbortProcessEvent& abort) {  // the work on a float image
    console.Error(FailureMessage(abort.ErrorText(), path));
    if (Interrupted()) return InterruptExitCode();
  } catch (const PixelData<float>::Exception& error) {
    console.Error(FailureMessage(error.ErrorText(), path));
  } catch (const CommandFailure& error) {  // a file that cannot be read, with the library's reason
    console.Error(FailureMessage(error.what(), path));
  } catch (...) {
    // Memory or a thread that could not be had ends this command, not the program; anything
    // else goes on to the program's own report.
    const std::optional<std::string> line = OutOfMemoryLine();
    if (!line) throw;
    console.Error(FailureMessage(*line, path));
  }
  return ExitFailure;
}
