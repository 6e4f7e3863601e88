#pragma once
// Operating-system basics that every layer may use: UTF-8 paths and environment, atomic file
// replacement, thread names, the running executable. One implementation file per OS.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/result.h"

namespace ryx::os {

// Paths travel through the program as UTF-8 text; these convert at the boundary so that
// non-ASCII user names work on Windows, where the narrow path constructor uses the ANSI code page.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

// The variable's value in UTF-8, or nothing when it is unset. An empty value counts as set.
std::optional<std::string> get_env(const char* name);

// The user's home folder (USERPROFILE on Windows, HOME elsewhere).
std::filesystem::path home_dir();

// Full path of the running program's executable.
std::filesystem::path executable_path();

// Replaces the file's whole content so that a reader, or a crash at any moment, sees either the
// old content or the new, never a mixture: temporary file in the same folder, write, flush to
// disk, close, rename over the target. Missing parent folders are created. The target is never
// deleted first.
Status replace_file_atomically(const std::filesystem::path& target, std::string_view content);

// Removes temporary files that replace_file_atomically left behind in a folder when their writer
// died mid-save. Only names of its own making ("." + target name + ".tmp-" + process id + "-" +
// random) whose target name `ours` accepts are touched, and only when their writer cannot still be
// writing: its process has ended, it is this process (the caller runs this while none of its own
// writes to those targets is under way), or the file has not changed for a day (the id has been
// reused since). Returns how many were removed; failures are skipped.
int remove_stale_temporaries(const std::filesystem::path& dir,
                             const std::function<bool(const std::string& target_name)>& ours);

// Whether a process with this id exists now (one that we may not inspect counts as existing).
bool process_running(uint64_t pid);
uint64_t current_process_id();

// Reads a whole file; fails with a short reason, also when it holds more than max_bytes.
Result<std::string> read_file(const std::filesystem::path& path, size_t max_bytes = SIZE_MAX);

// A whole file's bytes for reading only. Large cache files are read this way to be parsed at
// once: on Linux a regular file is mapped (its pages are the system's file cache, so nothing is
// copied and no fresh memory is faulted in), elsewhere and for anything else it is read.
// A mapped file must not be cut short in place while it is held: our own writes replace files
// whole (replace_file_atomically), which leaves the mapped bytes as they were.
class FileBytes {
 public:
  FileBytes() = default;
  explicit FileBytes(std::string text) : text_(std::move(text)) {}
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  std::string_view view() const {
    return mapped_ != nullptr ? std::string_view(mapped_, mapped_size_) : text_;
  }

  // Takes over a mapping of size bytes (released with the object).
  static FileBytes adopt_mapping(const char* data, size_t size);

 private:
  void release();

  std::string text_;
  const char* mapped_ = nullptr;
  size_t mapped_size_ = 0;
};

// The same answers and failures as read_file, as FileBytes.
Result<FileBytes> read_file_bytes(const std::filesystem::path& path, size_t max_bytes = SIZE_MAX);

// Names the calling thread for debuggers and process listings (at most 15 characters on Linux).
void set_current_thread_name(const char* name);

// Runs job on a new thread that nobody joins; throws std::system_error when no thread can be
// started. On Windows this is a native thread: a winpthreads thread detached before it has begun
// running can start with a null argument and crash, or never run its function at all.
void start_detached_thread(std::function<void()> job);

}  // namespace ryx::os
