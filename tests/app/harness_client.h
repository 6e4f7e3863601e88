#pragma once
// The harness as a child process, and a blocking HTTP client for it.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ryx::test {

struct HttpReply {
  int status = 0;  // 0: no answer
  std::string content_type;
  std::string body;
};

// One request with Connection: close; the target is sent exactly as given, with the Host a page
// of 127.0.0.1:port would send and, on a POST, Content-Type: application/json.
HttpReply http_call(unsigned short port, const std::string& method, const std::string& target,
                    const std::string& body = {});
// The same with these header fields in place of those (an empty value leaves a field out).
HttpReply http_call(unsigned short port, const std::string& method, const std::string& target,
                    const std::string& body, const std::map<std::string, std::string>& headers);

class ChildProcess {
 public:
  // Starts the program with these variables added to (or, when nullopt, removed from) this
  // process's environment; its standard output is readable line by line.
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::map<std::string, std::optional<std::string>>& env);
  // Kills a child that is still running, by its id.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The next line of its output; nothing at its end or once the bound has passed.
  std::optional<std::string> read_line(std::chrono::milliseconds bound);
  // The exit status once it has ended within the bound (-1: killed by a signal).
  std::optional<int> wait_exit(std::chrono::milliseconds bound);

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string pending_;
  bool reaped_ = false;
};

}  // namespace ryx::test
