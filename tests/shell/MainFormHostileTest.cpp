// The application under hostile and careless use: a file size limit (`ulimit -f`), the
// termination signals of a session, memory or threads that cannot be had, each during the
// commands that write, read or compute. The program must live on (or, for a termination
// signal, end as its close box would), say what happened, and lose, change or leave behind
// no file.

#include <QDialog>
#include <QTest>
#include <QTimer>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "document/OutOfMemory.h"
#include "engine/SwapFile.h"
#include "files/FITSWriter.h"
#include "files/ParametersFile.h"
#include "image/ResourceShortage.h"
#include "platform/TerminationRequests.h"
#include "platform/system/ProcessSignals.h"
#include "shell/core/Version.h"
#include "tests/shell/MainFormTestSupport.h"
#include "tests/support/SampleCompare.h"

namespace {

namespace fs = std::filesystem;

// Every file of the folder with its contents.
std::map<std::string, std::vector<unsigned char>> FolderContents(const fs::path& folder) {
  std::map<std::string, std::vector<unsigned char>> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file())
      files[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
  return files;
}

// RLIMIT_FSIZE of `bytes` with SIGXFSZ as the program entry sets it (IgnoreFileSizeSignal),
// not as FileSizeLimit would by itself: the disposition the test program had comes back
// afterwards, and so does the limit.
class ApplicationFileSizeLimit {
 public:
  explicit ApplicationFileSizeLimit(uint64_t bytes) : limit_(bytes, false) { IgnoreFileSizeSignal(); }

 private:
  FileSizeLimit limit_;
};

// The commands of the tables, each with what it needs before it runs.
enum class Step { Apply, Undo, Redo, SaveAs, SaveParameters, Open, Preview };

const char* StepName(Step run) {
  switch (run) {
    case Step::Apply: return "Apply";
    case Step::Undo: return "Undo";
    case Step::Redo: return "Redo";
    case Step::SaveAs: return "SaveAs";
    case Step::SaveParameters: return "SaveParameters";
    case Step::Open: return "Open";
    case Step::Preview: return "Preview";
  }
  return "?";
}

class HostileUseTest : public MainFormTest {
 protected:
  // The program with an image that has been applied once (and undone for Redo): Undo and Redo
  // have a swap file to work with, and the image is modified.
  void Prepare(Step run) {
    Start();
    OpenTestImage(96, 64, folder_.File("M31.tif"));
    Document& document = windows_.Main->CurrentDocument();
    if (run == Step::Undo || run == Step::Redo) {
      Trigger(Command::TransformationApply);
      ASSERT_TRUE(document.UndoAvailable);
    }
    if (run == Step::Redo) {
      Trigger(Command::TransformationUndo);
      ASSERT_TRUE(document.RedoAvailable);
    }
    if (run == Step::Open) {
      // Another image, in a format that is read completely before the open one is closed.
      Image other;
      MakeNoisyStarField(other, 40, 30, 1);
      WriteFITS(other, folder_.File("other.fits"), nullptr, false, "");
    }
    document.ModifiedCount = 1;
    windows_.Main->UpdateControlStates();
  }

  // Runs the command as the user would, with its dialogs answered; `ready` runs once they are
  // scripted, just before the command starts.
  void Perform(Step run, const std::function<void()>& ready = [] {}) {
    TMainForm& form = *windows_.Main;
    switch (run) {
      case Step::Apply: ready(); Trigger(Command::TransformationApply); break;
      case Step::Undo: ready(); Trigger(Command::TransformationUndo); break;
      case Step::Redo: ready(); Trigger(Command::TransformationRedo); break;
      case Step::SaveAs: {
        // The TIFF options dialog is confirmed as it comes up.
        QTimer confirm;
        QObject::connect(&confirm, &QTimer::timeout, [] {
          if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->accept();
        });
        confirm.start(10);
        dialogs_.ExpectFileDialog(folder_.File("saved.tif"));
        ready();
        form.FileSaveAs_MenuItemClick();
        break;
      }
      case Step::SaveParameters:
        dialogs_.ExpectFileDialog(folder_.File("saved.ZELOR-p"));
        ready();
        Trigger(Command::TransformationSaveParameters);
        break;
      case Step::Open:
        dialogs_.ExpectMessage("The image has been modified and is unsaved. Ok to lose changes?",
                               MessageAnswer::Yes);
        dialogs_.ExpectFileDialog(folder_.File("other.fits"));
        ready();
        Trigger(Command::FileOpen);
        break;
      case Step::Preview: ready(); Trigger(Command::TransformationPreview); break;
    }
  }

  // What a command that failed must have left as it was.
  struct DocumentSnapshot {
    std::unique_ptr<Image> Samples = std::make_unique<Image>();
    int ModifiedCount = 0;
    bool UndoAvailable = false, RedoAvailable = false;
    std::string ImagePath;
  };
  DocumentSnapshot Snapshot() {
    const Document& document = windows_.Main->CurrentDocument();
    DocumentSnapshot s;
    s.Samples->Allocate(document.OpenImage->Width, document.OpenImage->Height,
                        document.OpenImage->NumberOfChannels);
    for (int c = 0; c < s.Samples->NumberOfChannels; ++c)
      std::copy(document.OpenImage->Data[c],
                document.OpenImage->Data[c] + document.OpenImage->PlaneSize(), s.Samples->Data[c]);
    s.ModifiedCount = document.ModifiedCount;
    s.UndoAvailable = document.UndoAvailable;
    s.RedoAvailable = document.RedoAvailable;
    s.ImagePath = document.ImagePath;
    return s;
  }
  void ExpectUnchanged(const DocumentSnapshot& before) {
    const Document& document = windows_.Main->CurrentDocument();
    ASSERT_TRUE(document.HasImage());
    EXPECT_TRUE(SameSamples(*document.OpenImage, *before.Samples));
    EXPECT_EQ(document.ModifiedCount, before.ModifiedCount);
    EXPECT_EQ(document.UndoAvailable, before.UndoAvailable);
    EXPECT_EQ(document.RedoAvailable, before.RedoAvailable);
    EXPECT_EQ(document.ImagePath, before.ImagePath);
  }
};

// ---- A file size limit ---------------------------------------------------------------------

struct LimitCase {
  Step Command;
  uint64_t Limit;       // bytes a file may have
  std::string Message;  // the one message box; @DIR@ stands for the test's folder
  bool FileCaption;     // titled "File I/O Error", else the application title
};

std::string InFolder(std::string text, const std::string& folder) {
  for (size_t at; (at = text.find("@DIR@")) != std::string::npos;) text.replace(at, 5, folder);
  return text;
}

std::ostream& operator<<(std::ostream& out, const LimitCase& c) { return out << StepName(c.Command); }

class FileSizeLimitTest : public HostileUseTest, public testing::WithParamInterface<LimitCase> {};

// A write beyond the limit is a failed write, as on a full disk: the program lives, says so,
// and the document, the undo state and every file are as before the command.
TEST_P(FileSizeLimitTest, IsAFailedWriteThatChangesNothing) {
  const LimitCase& c = GetParam();
  Prepare(c.Command);
  if (HasFatalFailure()) return;
  const DocumentSnapshot before = Snapshot();
  const auto filesBefore = FolderContents(folder_.Path());
  dialogs_.Messages.clear();
  {
    ApplicationFileSizeLimit limit(c.Limit);
    Perform(c.Command, [&] {
      dialogs_.ExpectMessage(InFolder(c.Message, folder_.Path().string()), MessageAnswer::Ok);
    });
  }
  EXPECT_TRUE(dialogs_.Done());
  ASSERT_EQ(dialogs_.Messages.size(), 1u);
  EXPECT_EQ(dialogs_.Messages[0].Caption, c.FileCaption ? "File I/O Error" : ApplicationTitle());
  ExpectUnchanged(before);
  EXPECT_EQ(FolderContents(folder_.Path()), filesBefore);
  EXPECT_EQ(windows_.Main->UpdateLock(), 0);
  SaveGrab(*windows_.Main, std::string("FileSizeLimit") + StepName(c.Command));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FileSizeLimitTest,
    testing::Values(LimitCase{Step::Apply, 4096, "File write error", true},
                    LimitCase{Step::Undo, 4096, "File write error", true},
                    LimitCase{Step::Redo, 4096, "File write error", true},
                    LimitCase{Step::SaveAs, 4096, "File write error: @DIR@/saved.tif\n@DIR@/saved.tif: Error writing TIFF header; "
                              "@DIR@/saved.tif: Error updating TIFF header",
                              true},
                    LimitCase{Step::SaveParameters, 100,
                              "Error writing parameters file:\n@DIR@/saved.ZELOR-p", false}),
    [](const auto& info) { return std::string(StepName(info.param.Command)); });

// ---- Memory or threads that cannot be had ---------------------------------------------------

struct ShortageCase {
  const char* Name;
  Step Command;
  bool Threads;    // thread starts fail, else image allocations
  int Count;       // how many allocations fail (-1: all)
  std::string Message;
};

std::ostream& operator<<(std::ostream& out, const ShortageCase& c) { return out << c.Name; }

class ResourceShortageTest : public HostileUseTest, public testing::WithParamInterface<ShortageCase> {
 protected:
  void TearDown() override {
    ResourceFaults::FailThreadStarts(false);
    ResourceFaults::FailImageAllocationsFrom(0);
    HostileUseTest::TearDown();
  }
};

const std::string OutOfMemory = OutOfMemoryText;

// A command that cannot have the memory or the threads it needs says so in one message, and
// leaves the document, its undo state and every file as they were; the program lives on.
TEST_P(ResourceShortageTest, IsReportedAndChangesNothing) {
  const ShortageCase& c = GetParam();
  Prepare(c.Command);
  if (HasFatalFailure()) return;
  // Image masks: the run allocates one mask for each channel (the uniform mask needs none).
  if (c.Command == Step::Apply) windows_.Main->SetEnableImageMasks(true);
  const DocumentSnapshot before = Snapshot();
  const auto filesBefore = FolderContents(folder_.Path());
  Perform(c.Command, [&] {
    dialogs_.ExpectMessage(c.Message, MessageAnswer::Ok);
    if (c.Threads) ResourceFaults::FailThreadStarts(true);
    else ResourceFaults::FailImageAllocationsFrom(1, c.Count);
  });
  ResourceFaults::FailThreadStarts(false);
  ResourceFaults::FailImageAllocationsFrom(0);
  EXPECT_TRUE(dialogs_.Done());
  ASSERT_EQ(dialogs_.Messages.size(), c.Command == Step::Open ? 2u : 1u);
  EXPECT_EQ(dialogs_.Messages.back().Caption, ApplicationTitle());
  EXPECT_EQ(dialogs_.Messages.back().Icon, MessageIcon::Warning);
  ExpectUnchanged(before);
  EXPECT_EQ(FolderContents(folder_.Path()), filesBefore);
  EXPECT_EQ(windows_.Main->UpdateLock(), 0);
  // The program goes on: the same command works once the memory is there.
  dialogs_.Messages.clear();
  Perform(c.Command);
  EXPECT_TRUE(dialogs_.Done());
  for (const MessageRequest& message : dialogs_.Messages)
    EXPECT_NE(message.Text.rfind(OutOfMemory, 0), 0u) << message.Text;
  SaveGrab(*windows_.Main, std::string("ResourceShortage") + c.Name);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ResourceShortageTest,
    testing::Values(ShortageCase{"ApplyWithoutThreads", Step::Apply, true, 0, OutOfMemory},
                    // The copy to filter (then filtered in place) and the first mask.
                    ShortageCase{"ApplyWithoutMemory", Step::Apply, false, 2,
                                 OutOfMemory + "\nIt needed 12.0 KB."},
                    ShortageCase{"UndoWithoutMemory", Step::Undo, false, -1,
                                 OutOfMemory + "\nIt needed 36.0 KB."},
                    ShortageCase{"RedoWithoutMemory", Step::Redo, false, -1,
                                 OutOfMemory + "\nIt needed 36.0 KB."},
                    // A FITS image is read into float planes: 40 x 30 x 4 bytes.
                    ShortageCase{"OpenWithoutMemory", Step::Open, false, -1,
                                 OutOfMemory + "\nIt needed 4.7 KB."},
                    ShortageCase{"PreviewWithoutThreads", Step::Preview, true, 0, OutOfMemory}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Termination signals ------------------------------------------------------------------

struct SignalCase {
  const char* Name;
  std::optional<Step> During;  // the command that runs when the signal comes, or none (idle)
  int Signal;
  bool Modified;                       // so that the close request asks "Exit anyway?"
  MessageAnswer Answer = MessageAnswer::Yes;  // its answer
};

std::ostream& operator<<(std::ostream& out, const SignalCase& c) { return out << c.Name; }

class TerminationSignalTest : public HostileUseTest, public testing::WithParamInterface<SignalCase> {
 protected:
  // Turns the event loop until the program asked to end, or for `time` when it does not.
  bool EndsWithin(std::chrono::milliseconds time) {
    return QTest::qWaitFor([this] { return windows_.Main->TerminationRequested(); },
                           static_cast<int>(time.count()));
  }
};

constexpr const char* ExitAnyway = "The image has been modified and is unsaved. Exit anyway?";

// A termination signal is the session's close box: an abortable command is aborted without
// the "Abort process?" question, any other runs to its end, then the close request asks about
// unsaved changes. Yes ends the program with its scratch files gone; No lets the user work on,
// and a later signal asks again.
TEST_P(TerminationSignalTest, EndsTheProgramAsTheCloseBoxWould) {
  const SignalCase& c = GetParam();
  const Step step = c.During.value_or(Step::Preview);  // Preview prepares nothing
  Prepare(step);
  if (HasFatalFailure()) return;
  TMainForm& form = *windows_.Main;
  Document& document = form.CurrentDocument();
  form.show();
  if (!c.Modified) document.ModifiedCount = 0;
  const DocumentSnapshot before = Snapshot();
  TerminationRequests terminations;  // as the program entry installs it
  QObject::connect(&terminations, &TerminationRequests::Requested, &form,
                   &TMainForm::TerminationSignalReceived);

  // Sent now, the signal reaches the window at the command's first round of events.
  ASSERT_EQ(::raise(c.Signal), 0);
  if (c.During) Perform(*c.During);
  // After a completed Save, Open or Undo nothing may be unsaved any more: no question then.
  const bool asks = document.Modified();
  if (step == Step::Apply || (!c.During && c.Modified)) {
    EXPECT_TRUE(asks);
  }
  if (asks) dialogs_.ExpectMessage(ExitAnyway, c.Answer);
  const bool ends = !asks || c.Answer == MessageAnswer::Yes;
  EXPECT_EQ(EndsWithin(std::chrono::milliseconds(ends ? 3000 : 300)), ends);
  EXPECT_TRUE(dialogs_.Done());
  EXPECT_EQ(terminations.Signal(), c.Signal);
  EXPECT_FALSE(form.TerminationSignalPending());

  // What the command did before the end.
  if (c.During) {
    switch (*c.During) {
      case Step::Apply:
        ExpectUnchanged(before);
        EXPECT_EQ(form.StatusText(), "Process aborted.");
        break;
      case Step::Preview: EXPECT_EQ(form.StatusText(), "Process aborted."); break;
      case Step::Undo: EXPECT_TRUE(document.RedoAvailable); break;
      case Step::Redo: EXPECT_TRUE(document.UndoAvailable); break;
      case Step::SaveAs: EXPECT_TRUE(fs::exists(folder_.File("saved.tif"))); break;
      case Step::SaveParameters:
        EXPECT_EQ(fs::file_size(folder_.File("saved.ZELOR-p")), 324u);
        break;
      case Step::Open: EXPECT_EQ(document.ImagePath, folder_.File("other.fits")); break;
    }
  }
  if (!ends) {
    EXPECT_TRUE(form.isVisible());
    SaveGrab(form, std::string("TerminationSignalDeclined") + c.Name);
    // The user works on; the next signal is a first one again and asks again.
    dialogs_.ExpectMessage(ExitAnyway, MessageAnswer::Yes);
    ASSERT_EQ(::raise(c.Signal), 0);
    EXPECT_TRUE(EndsWithin(std::chrono::milliseconds(3000)));
    EXPECT_TRUE(dialogs_.Done());
  }
  EXPECT_FALSE(form.isVisible());
  windows_.Destroy();
  for (const char* name : {"~zelor.swp", "~zelor.tmp"}) EXPECT_FALSE(fs::exists(name)) << name;
  for (const auto& entry : fs::directory_iterator(folder_.Path()))
    EXPECT_NE(entry.path().filename().string().rfind(".zelor-", 0), 0u) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, TerminationSignalTest,
    testing::Values(SignalCase{"IdleUnsavedNothing", std::nullopt, SIGTERM, false},
                    SignalCase{"IdleDeclined", std::nullopt, SIGHUP, true, MessageAnswer::No},
                    SignalCase{"ApplyAbortedThenEnds", Step::Apply, SIGTERM, true},
                    SignalCase{"ApplyAbortedDeclined", Step::Apply, SIGQUIT, true, MessageAnswer::No},
                    SignalCase{"PreviewAborted", Step::Preview, SIGINT, false},
                    SignalCase{"UndoCompletes", Step::Undo, SIGTERM, true},
                    SignalCase{"RedoCompletes", Step::Redo, SIGHUP, true},
                    SignalCase{"SaveAsCompletes", Step::SaveAs, SIGHUP, true},
                    SignalCase{"SaveParametersCompletes", Step::SaveParameters, SIGTERM, true},
                    SignalCase{"OpenCompletes", Step::Open, SIGQUIT, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- The program itself ---------------------------------------------------------------------

// Whether process `pid` catches `signal` (its handler is installed), from /proc.
bool Catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
  return false;
}

// `zelor FILE` sent SIGTERM once it handles it: it ends as a close request does, exit code 0,
// with its lock and scratch files gone and nothing else written but its parameters file.
TEST(ApplicationProcess, EndsOnSigtermAsOnTheCloseBox) {
  ScratchDirectory folder;
  Image image;
  MakeNoisyStarField(image, 64, 48, 3);
  WriteFITS(image, folder.File("in.fits"), nullptr, false, "");
  // Everything the child needs is made before the fork: it only changes folder and execs.
  // Its settings (recent files, window places) go to a folder of the test's, not the user's.
  ScratchDirectory settings;
  std::vector<std::string> environment{"QT_QPA_PLATFORM=offscreen",
                                       "XDG_CONFIG_HOME=" + settings.Path().string()};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text(*variable);
    if (text.rfind("QT_QPA_PLATFORM=", 0) != 0 && text.rfind("XDG_CONFIG_HOME=", 0) != 0)
      environment.push_back(text);
  }
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string program = ZELOR_APP_PATH, argument = "in.fits";
  char* argv[] = {program.data(), argument.data(), nullptr};
  const std::string where = folder.Path().string();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(where.c_str()) != 0) ::_exit(120);
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(121);
  }
  ASSERT_GT(child, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Catches(child, SIGTERM) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(Catches(child, SIGTERM));
  ASSERT_EQ(::kill(child, SIGTERM), 0);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "still running";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder.Path()))
    files.insert(entry.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"default.ZELOR-p", "in.fits"}));
}

}  // namespace
