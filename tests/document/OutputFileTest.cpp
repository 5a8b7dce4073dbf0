// Output files that appear complete or not at all: the temporary file beside the target, the
// commit by rename, the refusals before any work, and the temporary-file hook.

#include "document/OutputFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "document/DocumentError.h"
#include "document/OutputImage.h"
#include "tests/support/ScratchFiles.h"

namespace {

namespace fs = std::filesystem;

// Every call of the hook, null as "".
std::vector<std::string> announced;
// Copies the path, so the caller's pointer need not stay valid, and maps null to "" because a
// std::string must not be built from a null pointer.
void Record(const char* path) { announced.push_back(path != nullptr ? path : ""); }

// The hook and the announced list both outlive a single test. SetUp therefore empties the list
// before installing Record, and TearDown removes the hook so that later tests are not recorded.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    announced.clear();
    SetTemporaryFileHook(Record);
  }
  void TearDown() override { SetTemporaryFileHook(nullptr); }

  // A directory iterator gives no fixed order. The tests here expect exactly one entry; an
  // expectation of two or more would have to sort the names first.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename().string());
    return names;
  }

  ScratchDirectory dir;
};

TEST_F(OutputFileTest, CommitMovesTheCompleteFileIntoPlace) {
  const std::string target = dir.File("out.tif");
  OutputFile output(target, false);
  const std::string temporary = output.CreateTemporary();
  // The temporary file shares the target's folder, which keeps both on one file system, as a
  // rename needs.
  EXPECT_EQ(fs::path(temporary).parent_path(), dir.Path());
  // rfind with position 0 tests for a prefix: it returns 0 when the name starts with the text and
  // npos otherwise.
  EXPECT_EQ(fs::path(temporary).filename().string().rfind(".zelor-", 0), 0u);
  WriteWholeFile(temporary, {1, 2, 3});
  EXPECT_FALSE(fs::exists(target));
  output.Commit();
  EXPECT_EQ(ReadWholeFile(target), (std::vector<unsigned char>{1, 2, 3}));
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.tif"});
  // The hook hears the path when the temporary file is created and null once there is none left to
  // clean up.
  EXPECT_EQ(announced, (std::vector<std::string>{temporary, ""}));
}

TEST_F(OutputFileTest, AnUncommittedFileIsRemovedAndTheTargetUntouched) {
  const std::string target = dir.File("out.tif");
  WriteWholeFile(target, {9});
  {
    // The inner block destroys the output without a commit, and that alone has to remove the
    // temporary file, even though overwriting was allowed.
    OutputFile output(target, true);
    WriteWholeFile(output.CreateTemporary(), {1, 2});
  }
  EXPECT_EQ(ReadWholeFile(target), std::vector<unsigned char>{9});
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.tif"});
  // One call announces the file and one withdraws it; the size is asserted first because back() on
  // an empty vector is undefined.
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_EQ(announced.back(), "");
}

TEST_F(OutputFileTest, OverwriteReplacesAnExistingTarget) {
  const std::string target = dir.File("out.fits");
  WriteWholeFile(target, {9, 9, 9, 9});
  OutputFile output(target, true);
  WriteWholeFile(output.CreateTemporary(), {4});
  output.Commit();
  EXPECT_EQ(ReadWholeFile(target), std::vector<unsigned char>{4});
}

TEST_F(OutputFileTest, AFileThatAppearedMeanwhileIsNeverReplacedWithoutOverwrite) {
  const std::string target = dir.File("out.tif");
  OutputFile output(target, false);
  WriteWholeFile(output.CreateTemporary(), {1});
  // The target must be written after the OutputFile is constructed, since the constructor itself
  // refuses an existing target without overwrite. This way the check made by Commit is the one
  // exercised.
  WriteWholeFile(target, {7});
  try {
    output.Commit();
    FAIL() << "no error";
  } catch (const DocumentError& error) {
    EXPECT_EQ(error.Message(), "Output file exists (use --overwrite to replace it):\n" + target);
  }
  EXPECT_EQ(ReadWholeFile(target), std::vector<unsigned char>{7});
  // The output is still in scope here, so the refused commit has already removed the temporary
  // file.
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.tif"});
}

// The refusals before any work: the message, and the system's reason as the detail.
TEST_F(OutputFileTest, RefusesTargetsBeforeAnyWork) {
  // Only constructs the OutputFile, without asking for a temporary file, so each refusal must come
  // from the constructor. An accepted target gives "none".
  const auto refusal = [](const std::string& target, bool overwrite) {
    try {
      OutputFile output(target, overwrite);
    } catch (const DocumentError& error) {
      return error;
    }
    return DocumentError("none");
  };
  const std::string missing = dir.File("no-folder/out.tif");
  const DocumentError noFolder = refusal(missing, false);
  EXPECT_EQ(noFolder.Text(), "Unable to create file: " + missing);
  EXPECT_EQ(noFolder.Detail(), "No such file or directory");
  EXPECT_EQ(noFolder.Message(), "Unable to create file: " + missing + "\nNo such file or directory");

  // Permission to overwrite does not extend to folders.
  EXPECT_EQ(refusal(dir.Path().string(), true).Message(), "Output path is a folder:\n" + dir.Path().string());

  const std::string existing = dir.File("old.tif");
  WriteWholeFile(existing, {1});
  EXPECT_EQ(refusal(existing, false).Message(), "Output file exists (use --overwrite to replace it):\n" + existing);
  ::chmod(existing.c_str(), 0444);
  // With overwrite allowed, an existing target still needs write permission; here the path stands
  // before the reason.
  EXPECT_EQ(refusal(existing, true).Message(), existing + ": File is read-only: cannot overwrite.");
  // The hook was never called, so no temporary file was announced for any refused target.
  EXPECT_TRUE(announced.empty());
}

// The temporary file's name pointed elsewhere while the image is written, as anyone who may
// write the folder could do: the writer keeps writing the file it holds, nothing is renamed
// into place, the error says why, and the stranger under the temporary name (and whatever a
// link points to) is left alone.
struct SwappedTemporaryCase {
  const char* Name;
  OutputFileType Type;
  bool Link;  // a symbolic link to another file; else another regular file
  // The writer's own check catches it first, and removes the name it wrote (cfitsio's).
  bool CaughtByTheWriter;
  bool AfterTheWrite = false;  // swapped once the file is complete, before the commit
};
std::ostream& operator<<(std::ostream& out, const SwappedTemporaryCase& c) { return out << c.Name; }

class SwappedTemporaryTest : public OutputFileTest,
                             public ::testing::WithParamInterface<SwappedTemporaryCase> {};

TEST_P(SwappedTemporaryTest, IsNeverRenamedIntoPlace) {
  const SwappedTemporaryCase& c = GetParam();
  const std::string target = dir.File(c.Type == OutputFileType::FITS ? "out.fits" : "out.tif");
  const std::string elsewhere = dir.File("elsewhere");
  WriteWholeFile(elsewhere, {7, 7});
  RGBImage<unsigned short> image;
  image.Allocate(64, 48, 3);
  for (int channel = 0; channel < 3; ++channel)
    for (size_t i = 0; i < image.PlaneSize(); ++i) image.Data[channel][i] = static_cast<unsigned short>(i * 31);
  OutputFile output(target, false);
  bool swapped = false;
  const auto swap = [&] {
    if (swapped) return;
    swapped = true;
    const std::string temporary = output.TemporaryPath();
    fs::remove(temporary);
    if (c.Link) {
      fs::create_symlink(elsewhere, temporary);
    } else {
      WriteWholeFile(temporary, {8, 8, 8});
    }
  };
  image.Monitor.Event = [&](ProgressMonitor&) {
    if (!c.AfterTheWrite) swap();
    return 0;
  };
  const std::string temporary = [&] {
    try {
      WriteOutputImage(image, c.Type, output, OutputContent{});
      if (c.AfterTheWrite) swap();
      const std::string path = output.TemporaryPath();
      output.Commit();
      ADD_FAILURE() << "committed";
      return path;
    } catch (const DocumentError& error) {
      if (!c.CaughtByTheWriter) {
        EXPECT_EQ(error.Message(), "Unable to create file: " + target + "\n" + TemporaryReplacedReason);
      }
      return std::string();
    }
  }();
  EXPECT_TRUE(swapped);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(ReadWholeFile(elsewhere), (std::vector<unsigned char>{7, 7}));
  std::vector<std::string> names = Entries();
  if (c.CaughtByTheWriter) {
    EXPECT_EQ(names, std::vector<std::string>{"elsewhere"});
    return;
  }
  // The stranger stays under the temporary name; nothing else is left.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].rfind(".zelor-", 0), 0u);
  EXPECT_EQ(names[1], "elsewhere");
  const fs::path stranger = dir.Path() / names[0];
  EXPECT_EQ(fs::is_symlink(stranger), c.Link);
  if (!c.Link) {
    EXPECT_EQ(ReadWholeFile(stranger.string()), (std::vector<unsigned char>{8, 8, 8}));
  }
}

// cfitsio writes by name: only a name that no longer is a plain file of ours is caught there.
INSTANTIATE_TEST_SUITE_P(
    Swaps, SwappedTemporaryTest,
    ::testing::Values(SwappedTemporaryCase{"TIFFForALink", OutputFileType::TIFF, true, false},
                      SwappedTemporaryCase{"TIFFForAnotherFile", OutputFileType::TIFF, false, false},
                      SwappedTemporaryCase{"FITSForALink", OutputFileType::FITS, true, true},
                      SwappedTemporaryCase{"TIFFForALinkOnceWritten", OutputFileType::TIFF, true, false, true},
                      SwappedTemporaryCase{"FITSForALinkOnceWritten", OutputFileType::FITS, true, false, true},
                      SwappedTemporaryCase{"FITSForAnotherFileOnceWritten", OutputFileType::FITS, false, false,
                                           true}),
    [](const auto& info) { return std::string(info.param.Name); });

// A newline inside the text, as in the first error, does not split off a detail: Detail stays
// empty unless it is passed separately. what() gives the same joined form as Message.
TEST(DocumentErrorTest, KeepsTextCaptionAndDetailApart) {
  const DocumentError plain("Unsupported/unknown output file type:\nx.png");
  EXPECT_EQ(plain.Message(), "Unsupported/unknown output file type:\nx.png");
  EXPECT_EQ(plain.Caption(), "");
  EXPECT_EQ(plain.Detail(), "");
  const DocumentError detailed("File read error: a.tif", "File I/O Error", "a.tif: Not a TIFF file");
  EXPECT_EQ(detailed.Text(), "File read error: a.tif");
  EXPECT_EQ(detailed.Caption(), "File I/O Error");
  EXPECT_EQ(std::string(detailed.what()), "File read error: a.tif\na.tif: Not a TIFF file");
}

// The path is put in front only when the text does not mention it yet, and an empty path adds
// nothing, not even the colon.
TEST(DocumentErrorTest, FailureMessageNamesTheFileOnce) {
  EXPECT_EQ(FailureMessage("Not enough memory", "a.tif"), "a.tif: Not enough memory");
  EXPECT_EQ(FailureMessage("File read error: a.tif", "a.tif"), "File read error: a.tif");
  EXPECT_EQ(FailureMessage("Process aborted", ""), "Process aborted");
}

}  // namespace
