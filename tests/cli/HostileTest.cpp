// zelor-cli used as a careless or hostile user would: signals at every stage, a standard
// output that fails or goes away, outputs in folders that cannot take them, the longest
// legal names, texts that would drive the terminal and crafted parameters files. Every case
// checks the exit code and the messages, and that no file was changed or left behind other
// than the ones the run is meant to make.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>

#include <map>
#include <optional>
#include <thread>

#include "files/ParametersFile.h"
#include "tests/cli/CliTestSupport.h"

namespace cli_test {
namespace {

// Where a case sends its signal.
enum class SignalAt {
  None,
  Filter,  // once the input was read and the (long) filter runs
  Write,   // once the temporary output file exists, while it is being written
};

// Placeholders in the arguments and expected texts: @DIR@ the case's folder; @IN@, @IN2@
// small 16-bit TIFF files, also as @DIR@/sub/@N251@.tif; @BIG@ a 1024 x 1024 RGB one; @OUT@ @DIR@/out.tif; @ESC@ a TIFF
// whose texts hold control characters; @HUGE1@ (radius 10, order 0.15), @HUGE2@ (radius 10,
// order 0.5), both at cutoff 1e-6, and @SMALLCUT@ (the defaults at cutoff 1e-6) parameters
// files; @N251@ and @N252@ names of that many bytes; @MANY@ more threads than cores.
struct HostileCase {
  const char* Name;
  std::vector<std::string> Args;
  int ExitCode;
  std::vector<std::string> Err = {};        // each expected within stderr
  std::vector<std::string> NotInErr = {};   // none of them within stderr
  std::vector<std::string> Out = {};        // each expected within stdout
  std::vector<std::string> NotInOut = {};   // none of them within stdout
  std::vector<std::string> Made = {};       // the files the run makes, relative to @DIR@
  CliStdout Stdout = CliStdout::Pipe;
  SignalAt At = SignalAt::None;
  int Signal = 0;
  int Times = 1;           // signals sent
  uint64_t FileLimit = 0;  // RLIMIT_FSIZE of the run in bytes; 0 for none
};

std::ostream& operator<<(std::ostream& out, const HostileCase& c) { return out << c.Name; }

const std::vector<std::string> longFilter = {"--verbose", "--radius", "10", "--order", "0.37", "--iterations", "6"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

HostileCase SignalWhileFiltering(const char* name, int signal) {
  return {name, Join({"denoise", "@BIG@", "-o", "@OUT@"}, longFilter), 128 + signal, {"@BIG@: Process aborted"},
          {}, {}, {}, {}, CliStdout::Pipe, SignalAt::Filter, signal};
}

HostileCase SignalWhileWriting(const char* name, int signal, int times = 1) {
  std::vector<std::string> messages;
  if (times == 1) messages.push_back("@BIG@: Process aborted");  // a second signal ends the run at once
  return {name, {"convert", "@BIG@", "-o", "@OUT@", "--lzw"}, 128 + signal, messages, {}, {}, {}, {},
          CliStdout::Pipe, SignalAt::Write, signal, times};
}

const std::string stdoutFailure = "zelor-cli: cannot write the results to the standard output";
const std::string diskFull = stdoutFailure + ": No space left on device";

HostileCase ToFullDisk(const char* name, std::vector<std::string> args, std::string message = diskFull) {
  return {name, std::move(args), 1, {std::move(message)}, {}, {}, {}, {}, CliStdout::DevFull};
}

const HostileCase hostileCases[] = {
    // Signals while the filter runs and while the output is written: an abort, the temporary
    // file removed, 128 + the signal. A second signal ends the run at once, also clean.
    SignalWhileFiltering("HangupWhileFiltering", SIGHUP),
    SignalWhileFiltering("QuitWhileFiltering", SIGQUIT),
    SignalWhileFiltering("User1WhileFiltering", SIGUSR1),
    SignalWhileFiltering("AlarmWhileFiltering", SIGALRM),
    SignalWhileWriting("InterruptWhileWriting", SIGINT),
    SignalWhileWriting("TerminateWhileWriting", SIGTERM),
    SignalWhileWriting("HangupWhileWriting", SIGHUP),
    SignalWhileWriting("QuitWhileWriting", SIGQUIT),
    SignalWhileWriting("User1WhileWriting", SIGUSR1),
    SignalWhileWriting("AlarmWhileWriting", SIGALRM),
    SignalWhileWriting("BrokenPipeWhileWriting", SIGPIPE),
    SignalWhileWriting("TwoHangupsWhileWriting", SIGHUP, 2),
    // A write beyond `ulimit -f` is a full disk, not a kill by SIGXFSZ.
    {"FileSizeLimit", {"convert", "@BIG@", "-o", "@OUT@"}, 1, {"File write error: @OUT@"}, {".zelor-"},
     {}, {}, {}, CliStdout::Pipe, SignalAt::None, 0, 1, 64 * 1024},

    // Results that cannot be written are a failure; the files made stay made.
    ToFullDisk("StatsJsonToFullDisk", {"stats", "--json", "@IN@"}),
    ToFullDisk("StatsToFullDisk", {"stats", "@IN@"}),
    ToFullDisk("InfoToFullDisk", {"info", "@IN@"}),
    ToFullDisk("InfoJsonToFullDisk", {"info", "--json", "@IN@"}),
    ToFullDisk("ParamsToFullDisk", {"params"}),
    ToFullDisk("KernelToFullDisk", {"kernel"}),
    ToFullDisk("VersionToFullDisk", {"--version"}, stdoutFailure),
    ToFullDisk("HelpToFullDisk", {"denoise", "--help"}, stdoutFailure),
    {"DenoiseToFullDisk", {"denoise", "@IN@", "-o", "@OUT@"}, 1, {diskFull}, {}, {}, {}, {"out.tif"},
     CliStdout::DevFull},
    // A reader that went away ends a batch as SIGPIPE would, after the file in hand, quietly.
    {"BatchToClosedPipe", {"denoise", "@IN@", "@IN2@", "--out-dir", "@DIR@/out"}, 128 + SIGPIPE, {}, {stdoutFailure},
     {}, {}, {"out/in.tif"}, CliStdout::ClosedPipe},

    // An output that cannot be made is refused before the input is read.
    {"FolderMissingBeforeReading", {"denoise", "@IN@", "-o", "@DIR@/no/such/out.tif", "--verbose"}, 1,
     {"Unable to create file: @DIR@/no/such/out.tif\nNo such file or directory"}, {": read "}},
    {"FolderIsAFileBeforeReading", {"denoise", "@IN@", "-o", "@IN@/out.tif", "--verbose"}, 1,
     {"Unable to create file: @IN@/out.tif\nNot a directory"}, {": read "}},
    {"FolderCheckedBeforeTheInput", {"convert", "@DIR@/missing.tif", "-o", "@DIR@/no/out.tif"}, 1,
     {"Unable to create file: @DIR@/no/out.tif"}, {"Unable to open file"}},
    {"ParamsFolderMissing", {"params", "--write", "@DIR@/no/p.ZELOR-p"}, 1,
     {"Unable to create file: @DIR@/no/p.ZELOR-p\nNo such file or directory"}},
    {"ParamsWriteEmptyName", {"params", "--write", ""}, 2, {"--write \"\": File name expected."}},
    // A parameters file that does not fit within `ulimit -f`: neither a partial new file nor
    // a damaged old one.
    {"ParamsWriteBeyondTheSizeLimit", {"params", "--write", "@DIR@/new.ZELOR-p"}, 1,
     {"Error writing parameters file:\n@DIR@/new.ZELOR-p"}, {}, {}, {}, {}, CliStdout::Pipe, SignalAt::None, 0, 1, 100},
    {"ParamsOverwriteBeyondTheSizeLimit", {"params", "--write", "@HUGE1@", "--overwrite"}, 1,
     {"Error writing parameters file:\n@HUGE1@"}, {}, {}, {}, {}, CliStdout::Pipe, SignalAt::None, 0, 1, 100},

    // Every name the file system takes can be written; a longer one is refused at once.
    {"Name255Bytes", {"denoise", "@IN@", "-o", "@DIR@/@N251@.tif"}, 0, {}, {}, {}, {}, {"@N251@.tif"}},
    {"Name255BytesInABatch", {"denoise", "@IN@", "@DIR@/sub/@N251@.tif", "--out-dir", "@DIR@/out"}, 0, {}, {}, {},
     {}, {"out/in.tif", "out/@N251@.tif"}},
    {"Name256Bytes", {"denoise", "@IN@", "-o", "@DIR@/@N252@.tif", "--verbose"}, 1,
     {"Unable to create file: @DIR@/@N252@.tif\nFile name too long"}, {": read "}},

    // Control characters of a file's texts reach the terminal as escapes; JSON as before.
    {"EscapesInTheTable", {"info", "@ESC@"}, 0, {}, {},
     {"  ImageDescription: Title\\x1b]0;owned\\x07 and \\x1b[2J\n    next line\n",
      "  ImageCopyright: \\u009b6n \xC2\xA9 2024\n", "  Caption: M 42\\x1b[31m red\\x9b1m Montr\xE9" "al\n"},
     {"\x1b", "\x07", "\x9b"}},
    {"EscapesInJsonUnchanged", {"info", "--json", "@ESC@"}, 0, {}, {},
     {R"("ImageDescription": "Title\u001b]0;owned\u0007 and \u001b[2J\rnext line")",
      R"("Caption": "M 42\u001b[31m red\u009b1m Montr\u00e9al")"},
     {"\x1b", "\x07"}},

    // Crafted parameters files: refused when read, whatever the command.
    {"HugeKernelFile", {"denoise", "@IN@", "-o", "@OUT@", "--params", "@HUGE1@"}, 1,
     {"Error reading parameters file:\n@HUGE1@"}, {"unexpected"}},
    {"SlowKernelFile", {"params", "@HUGE2@"}, 1, {"Error reading parameters file:\n@HUGE2@"}},
    {"SlowKernelFileForDenoise", {"denoise", "@IN@", "-o", "@OUT@", "--params", "@HUGE2@"}, 1,
     {"Error reading parameters file:\n@HUGE2@"}},
    // A file within the limits and options that, with its cutoff, ask for too large a kernel.
    {"HugeKernelFromOptions", {"denoise", "@IN@", "-o", "@OUT@", "--params", "@SMALLCUT@", "--radius", "10", "--order", "0.37"},
     2, {"--radius, --order: the filter kernel of radius 10.00, order 0.37 and cutoff 1e-06 would be larger than 253 x 253"},
     {"unexpected"}},
    {"SlowKernelFromOptions", {"params", "@SMALLCUT@", "--radius", "10", "--order", "0.5"}, 2,
     {"the filter kernel of radius 10.00, order 0.50 and cutoff 1e-06 would be larger than 253 x 253"}},
    {"SmallCutoffWithinTheLimit", {"params", "@SMALLCUT@", "--radius", "3"}, 0, {}, {}, {"KernelCutoff                    1e-06"}},

    // More threads than cores: no warning of the thread library.
    {"ThreadsAboveTheCores", {"--threads", "@MANY@", "denoise", "@IN@", "-o", "@OUT@", "--quiet"}, 0, {}, {"TBB", "arning"},
     {}, {}, {"out.tif"}},
};

// A TIFF file whose texts and IPTC items hold escape sequences, a bell, a C1 control in UTF-8
// and one as a Latin-1 byte, beside text that must pass as it is.
void WriteEscapingTIFF(const std::string& path) {
  Image image;
  MakeNoisyStarField(image, 4, 3, 3);
  Options options;
  options.SixteenBitsPerChannel = true;
  options.ImageDescription = "Title\x1b]0;owned\x07 and \x1b[2J\rnext line";
  options.ImageCopyright = "\xC2\x9B" "6n \xC2\xA9 2024";
  IPTCPhotoInfo iptc;
  iptc.AddValue(IPTCPhotoInfo::DescriptionByName("Caption"), "M 42\x1b[31m red\x9b" "1m Montr\xE9" "al");
  WriteTIFF(image, path, &options, &iptc);
}

void WriteParameters(const std::string& path, float radius, float order, float cutoff) {
  ProcessingParameters p;
  p.FilterRadius = radius;
  p.FilterOrder = order;
  p.KernelCutoff = cutoff;
  const auto bytes = EncodeParametersFile(p);
  WriteWholeFile(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

// Every file below `folder` with a digest of its contents, and every folder.
std::map<std::string, size_t> Snapshot(const std::filesystem::path& folder) {
  std::map<std::string, size_t> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(entry.path(), folder).string();
    if (entry.is_directory()) {
      files[name + "/"] = 0;
    } else {
      const std::vector<unsigned char> bytes = ReadWholeFile(entry.path().string());
      files[name] = std::hash<std::string_view>()(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
  }
  return files;
}

// Tells when a file whose name holds a text is created in a folder.
class CreationWatch {
 public:
  explicit CreationWatch(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE) < 0) throw std::runtime_error("inotify failed");
  }
  ~CreationWatch() { ::close(fd_); }
  CreationWatch(const CreationWatch&) = delete;
  CreationWatch& operator=(const CreationWatch&) = delete;

  /// False when no such file appeared within the limit (a safety net, not a measurement).
  bool WaitFor(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    alignas(inotify_event) char buffer[4096];
    while (std::chrono::steady_clock::now() < end) {
      pollfd watched{fd_, POLLIN, 0};
      if (::poll(&watched, 1, 100) <= 0) continue;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::string(event->name).find(text) != std::string::npos) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return false;
  }

 private:
  int fd_;
};

class HostileRunTest : public ::testing::TestWithParam<HostileCase> {
 protected:
  // The large input is made once for the cases that need it.
  static const std::string& BigInput() {
    static ScratchDirectory folder;
    static const std::string path = [] {
      const std::string file = folder.File("big.tif");
      WriteStarField(file, 1024, 1024, 3, 16);
      return file;
    }();
    return path;
  }
};

std::string Substitute(std::string text, const std::map<std::string, std::string>& names) {
  for (const auto& [from, to] : names)
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  return text;
}

TEST_P(HostileRunTest, GivesItsExitCodeAndMessagesAndChangesNothingElse) {
  const HostileCase& c = GetParam();
  ScratchDirectory dir;
  const std::string n251(251, 'n'), n252(252, 'n');
  const std::map<std::string, std::string> names = {
      {"@DIR@", dir.Path().string()},     {"@IN@", dir.File("in.tif")},        {"@IN2@", dir.File("second.tif")},
      {"@BIG@", dir.File("big.tif")},     {"@OUT@", dir.File("out.tif")},      {"@ESC@", dir.File("escape.tif")},
      {"@HUGE1@", dir.File("huge1.ZELOR-p")}, {"@HUGE2@", dir.File("huge2.ZELOR-p")},
      {"@SMALLCUT@", dir.File("smallcut.ZELOR-p")}, {"@N251@", n251}, {"@N252@", n252},
      {"@MANY@", std::to_string(2 * std::thread::hardware_concurrency() + 3)}};
  std::vector<std::string> args;
  for (const std::string& a : c.Args) args.push_back(Substitute(a, names));

  WriteStarField(dir.File("in.tif"), 24, 16, 3, 16);
  WriteStarField(dir.File("second.tif"), 16, 8, 1, 16, 2);
  WriteEscapingTIFF(dir.File("escape.tif"));
  WriteParameters(dir.File("huge1.ZELOR-p"), 10.0f, 0.15f, 1e-6f);
  WriteParameters(dir.File("huge2.ZELOR-p"), 10.0f, 0.5f, 1e-6f);
  WriteParameters(dir.File("smallcut.ZELOR-p"), 1.5f, 1.0f, 1e-6f);
  std::filesystem::create_directory(dir.Path() / "out");
  std::filesystem::create_directory(dir.Path() / "sub");
  std::filesystem::copy_file(dir.File("in.tif"), dir.File("sub/" + n251 + ".tif"));
  for (const std::string& a : args) {
    if (a == dir.File("big.tif") && !std::filesystem::exists(a)) std::filesystem::copy_file(BigInput(), a);
  }
  const std::map<std::string, size_t> before = Snapshot(dir.Path());

  CliResult run;
  {
    std::optional<CreationWatch> watch;
    if (c.At == SignalAt::Write) watch.emplace(dir.Path());
    std::optional<CliProcess> process;
    {
      // The child keeps the limit it started with; this process gives its own back at once.
      std::optional<FileSizeLimit> limit;
      if (c.FileLimit != 0) limit.emplace(c.FileLimit);
      process.emplace(args, CliSetup{false, c.Stdout});
    }
    if (c.At == SignalAt::Filter) {
      ASSERT_TRUE(process->WaitForStderr(": read ")) << process->Finish().Err;
    }
    if (c.At == SignalAt::Write) {
      ASSERT_TRUE(watch->WaitFor(".zelor-")) << process->Finish().Err;
    }
    for (int i = 0; i < c.Times; ++i) process->Signal(c.Signal);
    run = process->Finish();
  }

  EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Err;
  for (const std::string& text : c.Err) EXPECT_NE(run.Err.find(Substitute(text, names)), std::string::npos) << run.Err;
  for (const std::string& text : c.NotInErr) EXPECT_EQ(run.Err.find(text), std::string::npos) << run.Err;
  for (const std::string& text : c.Out) EXPECT_NE(run.Out.find(Substitute(text, names)), std::string::npos) << run.Out;
  for (const std::string& text : c.NotInOut) EXPECT_EQ(run.Out.find(text), std::string::npos) << run.Out;
  if (c.ExitCode == 2) {
    EXPECT_EQ(run.Out, "");
  }

  // Nothing changed, and nothing appeared but the outputs the case makes.
  std::map<std::string, size_t> after = Snapshot(dir.Path());
  for (const std::string& made : c.Made) {
    const std::string name = Substitute(made, names);
    EXPECT_EQ(after.count(name), 1u) << name << " was not made";
    after.erase(name);
  }
  EXPECT_EQ(after, before);
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
  EXPECT_TRUE(TemporaryFiles(dir.Path() / "out").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileRunTest, ::testing::ValuesIn(hostileCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace cli_test
