// os.h on the OS this build is for.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <atomic>
#include <cstdint>
#include <fstream>
#include <thread>

#include "platform/os.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace ryx::test {
namespace {

struct Utf8Case {
  const char* name;
  std::string utf8;
  std::u8string expected;
};

TEST(OsPaths, Utf8TextBecomesTheSameFileName) {
  // The input is spelled as raw UTF-8 bytes and the expectation as a u8 literal, which the
  // standard path type reads as UTF-8, so the conversion is checked against a separate route.
  const Utf8Case cases[] = {
      {"ascii", "ryx-helper.json", u8"ryx-helper.json"},
      {"latin", "Zo\xc3\xab", u8"Zoë"},
      {"cjk", "\xe6\x97\xa5\xe6\x9c\xac", u8"日本"},
      {"astral", "\xf0\x9f\x98\x80", u8"😀"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = os::path_from_utf8(c.utf8);
    EXPECT_EQ(p, fs::path(c.expected));
    EXPECT_EQ(os::path_to_utf8(p), c.utf8);

    const fs::path file = dir.path() / p;
    ASSERT_TRUE(os::replace_file_atomically(file, c.utf8).ok());
    // Reads the name back from the folder itself. The file has to be the only entry for this,
    // hence the removal at the end of each round.
    EXPECT_EQ(os::path_to_utf8(fs::directory_iterator(dir.path())->path().filename()), c.utf8);
    auto back = os::read_file(os::path_from_utf8(os::path_to_utf8(dir.path()) + "/" + c.utf8));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, c.utf8);
    fs::remove(file);
  }
}

TEST(OsEnvironment, UnsetEmptyAndNonAsciiValues) {
  const std::string name = "RYX_TEST_VAR_" + std::to_string(current_process_id());
  {
    // An unset variable must give nullopt and one set to nothing an empty string. The blocks end
    // each ScopedEnv before the next one takes the same name.
    ScopedEnv unset(name, std::nullopt);
    EXPECT_EQ(os::get_env(name.c_str()), std::nullopt);
  }
  {
    ScopedEnv empty(name, "");
    EXPECT_EQ(os::get_env(name.c_str()), std::optional<std::string>(""));
  }
  {
    ScopedEnv value(name, "C:\\Users\\Zo\xc3\xab \xe6\x97\xa5");
    EXPECT_EQ(os::get_env(name.c_str()), std::optional<std::string>("C:\\Users\\Zo\xc3\xab \xe6\x97\xa5"));
  }
  // Long enough to show a value cut off by a smaller fixed buffer.
  const std::string big(5000, 'v');
  ScopedEnv large(name, big);
  EXPECT_EQ(os::get_env(name.c_str()), std::optional<std::string>(big));
}

TEST(OsEnvironment, HomeComesFromTheUsersProfileVariable) {
  TempDir dir;
  const fs::path home = dir.path() / os::path_from_utf8("Zo\xc3\xab");
  // The folder is never created, so home_dir() has to return the variable's value without
  // requiring that it exists.
  ScopedEnv env(home_variable(), os::path_to_utf8(home));
  EXPECT_EQ(os::home_dir(), home);
}

TEST(OsExecutable, PathIsThisTestProgram) {
  const fs::path exe = os::executable_path();
  EXPECT_TRUE(exe.is_absolute()) << exe;
  EXPECT_TRUE(fs::is_regular_file(exe)) << exe;
  // The stem leaves out the extension, so the check holds with and without ".exe".
  EXPECT_EQ(exe.stem(), fs::path("ryx_platform_tests"));
}

struct ContentCase {
  const char* name;
  std::string bytes;
};

TEST(OsReplaceFile, WritesExactBytesAndCreatesFolders) {
  // CR LF, NUL and Ctrl-Z catch a text-mode stream on Windows.
  const ContentCase cases[] = {
      {"empty", ""},
      {"text", "{\n  \"theme\": \"veldran\"\n}\n"},
      {"line ends", "a\r\nb\nc\r"},
      {"binary", std::string("\0\x1a\xff\x80", 4)},
      {"large", std::string(3 * 1024 * 1024 + 17, 'x')},
  };
  TempDir dir;
  // Neither "a" nor "b" exists yet: the first case has to create both, and the later ones replace
  // an existing file.
  const fs::path target = dir.path() / "a" / "b" / "config.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Status st = os::replace_file_atomically(target, c.bytes);
    ASSERT_TRUE(st.ok()) << st.error();
    auto back = os::read_file(target);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->size(), c.bytes.size());
    // Comparing inside EXPECT_TRUE keeps megabytes of content out of a failure message; the size
    // check before it still gives a number.
    EXPECT_TRUE(*back == c.bytes);
    EXPECT_EQ(list_dir(target.parent_path()), std::vector<std::string>{"config.json"})
        << "temporary files left";
  }
}

TEST(OsReplaceFile, FailureLeavesTheTargetAndNoTemporaryFiles) {
  TempDir dir;
  // Something that is not a file stands where the target goes.
  const fs::path folder_target = dir.path() / "config.json";
  // The subfolder keeps the target from being an empty directory, and finding it afterwards proves
  // that the folder was left alone.
  fs::create_directories(folder_target / "inside");
  Status st = os::replace_file_atomically(folder_target, "new");
  EXPECT_FALSE(st.ok());
  EXPECT_FALSE(st.error().empty());
  EXPECT_TRUE(fs::is_directory(folder_target / "inside"));
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"config.json"});

  // A file stands where a parent folder goes.
  const fs::path blocker = dir.path() / "blocker";
  // The temporary stream closes at the end of this statement, so the text is on file before the
  // next call.
  std::ofstream(blocker) << "keep";
  EXPECT_FALSE(os::replace_file_atomically(blocker / "config.json", "new").ok());
  EXPECT_EQ(*os::read_file(blocker), "keep");
}

TEST(OsReplaceFile, ReadersSeeTheOldOrTheNewContentNeverAMixture) {
  TempDir dir;
  const fs::path target = dir.path() / "config.json";
  // Different letters and different lengths mean that a partial or mixed read equals neither
  // string.
  const std::string a(96 * 1024, 'a');
  const std::string b(64 * 1024, 'b');
  ASSERT_TRUE(os::replace_file_atomically(target, a).ok());

  std::atomic<bool> stop{false};
  std::atomic<int> bad_reads{0}, failed_reads{0}, reads{0};
  std::thread reader([&] {
    while (!stop) {
      auto r = os::read_file(target);
      ++reads;
      if (!r.ok()) {
        ++failed_reads;
      } else if (*r != a && *r != b) {
        ++bad_reads;
      }
      // Windows refuses to rename over a file that is open at that moment; a reader that never
      // lets go would starve the writer, which no real reader does.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  int failed_writes = 0;
  for (int i = 0; i < 30; ++i) {
    // Even rounds write b and odd ones a. The file starts as a, so every successful round changes
    // its content.
    if (!os::replace_file_atomically(target, i % 2 ? a : b).ok()) ++failed_writes;
  }
  // Must come before join(), or the reader would loop forever. The counters are read only once the
  // thread has ended.
  stop = true;
  reader.join();
  EXPECT_EQ(bad_reads, 0) << "of " << reads << " reads";
  EXPECT_EQ(failed_reads, 0) << "of " << reads << " reads";
  EXPECT_EQ(failed_writes, 0) << "of 30 writes, with " << reads << " reads";
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"config.json"});
}

// read_file and read_file_bytes give the same answers; each case runs with both.
using Reader = Result<std::string> (*)(const fs::path&, size_t);
const std::pair<const char*, Reader> kReaders[] = {
    {"read_file", [](const fs::path& p, size_t max) { return os::read_file(p, max); }},
    {"read_file_bytes",
     [](const fs::path& p, size_t max) {
       auto r = os::read_file_bytes(p, max);
       // Copies the bytes into a string while r still holds them, so that both readers return the
       // same type.
       return r ? Result<std::string>(std::string(r->view())) : Result<std::string>::failure(r.error());
     }},
};

TEST(OsReadFile, MissingFilesAndFoldersFailWithAReason) {
  TempDir dir;
  for (const auto& [reader, read] : kReaders) {
    // The second path is the folder itself. POSIX systems let a folder be opened for reading and
    // fail only at the read, so that error has to be passed on too.
    for (const fs::path& p : {dir.path() / "missing.json", dir.path()}) {
      SCOPED_TRACE(std::string(reader) + " " + p.string());
      auto r = read(p, SIZE_MAX);
      EXPECT_FALSE(r.ok());
      EXPECT_FALSE(r.error().empty());
    }
  }
}

// Whole files up to the limit, one past it refused; sizes around the read's own chunk as well.
TEST(OsReadFile, ReadsWholeFilesAndRefusesOnePastTheLimit) {
  TempDir dir;
  struct Case {
    const char* name;
    size_t size;
    size_t max_bytes;
    bool ok;
  } cases[] = {
      {"empty", 0, SIZE_MAX, true},
      {"empty, no room", 0, 0, true},
      {"one byte, no room", 1, 0, false},
      {"exactly the limit", 10, 10, true},
      {"one past the limit", 11, 10, false},
      {"several chunks", 300'001, SIZE_MAX, true},
      {"several chunks, at the limit", 300'001, 300'001, true},
      {"several chunks, one past", 300'001, 300'000, false},
  };
  for (const auto& [reader, read] : kReaders) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(reader) + " " + c.name);
      std::string content(c.size, '\0');
      // The pattern repeats every 251 bytes, a prime, so a dropped or repeated chunk of a
      // power-of-two size shifts it and shows up in the comparison.
      for (size_t i = 0; i < c.size; ++i) content[i] = static_cast<char>(i * 7 % 251);
      const fs::path file = dir.path() / "data.bin";
      ASSERT_TRUE(os::replace_file_atomically(file, content).ok());
      auto r = read(file, c.max_bytes);
      ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.error());
      if (r.ok()) {
        EXPECT_TRUE(*r == content);
      } else {
        EXPECT_NE(r.error().find("larger than " + std::to_string(c.max_bytes) + " bytes"), std::string::npos);
      }
    }
  }
}

// What was read stays as it was when the file is replaced afterwards, as the program's own saves
// replace it, and when the bytes are handed on.
TEST(OsReadFile, BytesHeldOutliveAReplacedFile) {
  TempDir dir;
  const fs::path file = dir.path() / "dump.json";
  const std::string first(100'000, 'a');
  ASSERT_TRUE(os::replace_file_atomically(file, first).ok());
  auto held = os::read_file_bytes(file);
  ASSERT_TRUE(held.ok()) << held.error();
  ASSERT_TRUE(os::replace_file_atomically(file, std::string(50, 'b')).ok());
  os::FileBytes moved = std::move(held).value();
  EXPECT_TRUE(moved.view() == first);
  os::FileBytes assigned;
  // Move assignment into an existing holder is checked apart from the move construction above.
  assigned = std::move(moved);
  EXPECT_TRUE(assigned.view() == first);
  EXPECT_TRUE(moved.view().empty());  // NOLINT(bugprone-use-after-move): a moved-from holder is empty
}

#ifndef _WIN32
// A file whose size is not known up front (a pipe here, as /proc files) is read to its end.
TEST(OsReadFile, ContentOfUnknownSizeIsReadToTheEnd) {
  TempDir dir;
  const fs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string content(200'000, 'x');
  // Puts a letter at every 1000th byte, running from a to z and starting over at 26000, so blocks
  // out of order are noticed and not only a wrong length.
  for (size_t i = 0; i < content.size(); i += 1000) content[i] = static_cast<char>('a' + i / 1000 % 26);
  // Opening a pipe waits for the other end, so writing and reading on one thread would hang. The
  // reader sees the end once this stream closes.
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << content; });
  auto r = os::read_file(fifo);
  // Joined before the assertion, because a failed ASSERT returns at once and destroying a thread
  // that is still joinable ends the program.
  writer.join();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(*r == content);
}
#endif

}  // namespace
}  // namespace ryx::test
