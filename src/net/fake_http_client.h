#pragma once
// A scripted HttpClient for unit tests: answers from a queue first, then from routes keyed by URL;
// records every request; can fail a request or hold it until the test releases it.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.h"

namespace ryx::net {

class FakeHttpClient : public HttpClient {
 public:
  // One scripted outcome: a response (its status decides what fetch() makes of it), a failure
  // text, or a stall that ends in kErrTimedOut once release_stalled() is called.
  struct Answer {
    std::optional<HttpResponse> response;
    std::string error;
    bool stall = false;
  };

  static HttpResponse response(int status, std::string body, HttpHeaders headers = {});
  static Answer reply(int status, std::string body) {
    return Answer{response(status, std::move(body)), {}, false};
  }
  static Answer failure(std::string error) { return Answer{std::nullopt, std::move(error), false}; }
  static Answer stalled() { return Answer{std::nullopt, {}, true}; }

  ~FakeHttpClient() override;

  // Answers the next request, whatever its URL; queued answers are used in order, before routes.
  void push(Answer answer);
  // Answers every request for this exact URL (after the queue is empty).
  void route(const std::string& url, Answer answer);
  // Ends every stalled request (now and later ones) with kErrTimedOut.
  void release_stalled();

  std::vector<HttpRequest> requests() const;
  std::size_t request_count() const;
  std::size_t stalled_count() const;

  // Unscripted requests fail with "no route to <url>"; a body over the request's limit fails with
  // kErrTooLarge, as in the real backends.
  Result<HttpResponse> exchange(const HttpRequest& request) override;

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_cv_;
  std::deque<Answer> queue_;
  std::map<std::string, Answer> routes_;
  std::vector<HttpRequest> requests_;
  std::size_t stalled_ = 0;
  bool released_ = false;
};

}  // namespace ryx::net
