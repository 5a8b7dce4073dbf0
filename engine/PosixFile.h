#pragma once
// An owned POSIX file descriptor for the scratch and parameters files: whole-buffer reads and
// writes that survive partial transfers and signals, and a close that reports lost data.

#include <cstddef>
#include <cstdint>
#include <string>

class PosixFile {
 public:
  /// Opens an existing regular file for reading; IsOpen() is false when it cannot be opened
  /// or is not a regular file (a directory, a device, a pipe or a socket). The open never
  /// blocks: a named pipe without a writer or a device is refused, not waited for. When
  /// given, `whyNot` receives the reason of a refusal ("No such file or directory", "a named
  /// pipe (FIFO), not a regular file" ...).
  static PosixFile OpenForReading(const std::string& path, std::string* whyNot = nullptr);
  /// Creates a file for writing, replacing an existing one; IsOpen() is false on failure.
  static PosixFile CreateForWriting(const std::string& path);

  PosixFile() = default;
  PosixFile(PosixFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  PosixFile& operator=(PosixFile&& other) noexcept;
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;
  /// Closes the descriptor if it is still open; errors are ignored here (see Commit).
  ~PosixFile();

  bool IsOpen() const { return fd_ >= 0; }
  /// The descriptor, still owned by this object; -1 when closed.
  int Descriptor() const { return fd_; }
  /// Hands the descriptor over to the caller (who must close it) and leaves this closed.
  int ReleaseDescriptor() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  /// Size in bytes of the open file, or -1 when it cannot be had.
  int64_t Size() const;
  /// Reads up to n bytes; returns how many arrived (fewer only at the end of the file or on
  /// a read error).
  size_t Read(void* buffer, size_t n);
  /// Writes all n bytes; false when the disk, a quota or a size limit stops it.
  bool Write(const void* buffer, size_t n);
  /// Flushes the data to the device and closes the file; false when either step failed, so
  /// data that never reached the disk is not taken for written.
  bool Commit();

 private:
  explicit PosixFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};
