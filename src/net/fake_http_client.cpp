/*
 * Plays back scripted HTTP answers and records what was asked, so that code using HttpClient can
 * be tested without a network. A request is logged, takes the oldest queued answer or else the
 * route for its URL, and then returns, fails or blocks as scripted. One mutex guards all the
 * state, and a condition variable wakes the stalled requests.
 */
#include "net/fake_http_client.h"

namespace ryx::net {

HttpResponse FakeHttpClient::response(int status, std::string body, HttpHeaders headers) {
  HttpResponse r;
  r.status = status;
  r.reason = std::string(standard_reason(status));
  r.headers = std::move(headers);
  r.body = std::move(body);
  return r;
}

FakeHttpClient::~FakeHttpClient() { release_stalled(); }

void FakeHttpClient::push(Answer answer) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(answer));
}

void FakeHttpClient::route(const std::string& url, Answer answer) {
  std::lock_guard lock(mutex_);
  routes_[url] = std::move(answer);
}

void FakeHttpClient::release_stalled() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a request between testing the flag and going to sleep cannot
    // miss the wake-up. It is never cleared, so later stalls end at once.
    released_ = true;
  }
  released_cv_.notify_all();
}

std::vector<HttpRequest> FakeHttpClient::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakeHttpClient::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::size_t FakeHttpClient::stalled_count() const {
  std::lock_guard lock(mutex_);
  return stalled_;
}

Result<HttpResponse> FakeHttpClient::exchange(const HttpRequest& request) {
  // The real clients refuse such a URL before sending anything.
  if (request.https_only && request.url.rfind("https://", 0) != 0)
    return Result<HttpResponse>::failure(kErrNotHttps);
  std::unique_lock lock(mutex_);
  // Logged before an answer is chosen, so unscripted requests count too; those refused above for
  // their scheme do not.
  requests_.push_back(request);
  Answer answer;
  if (!queue_.empty()) {
    answer = std::move(queue_.front());
    queue_.pop_front();
  } else if (auto it = routes_.find(request.url); it != routes_.end()) {
    // Copied, not moved, because a route must answer again.
    answer = it->second;
  } else {
    return Result<HttpResponse>::failure("no route to " + request.url);
  }
  if (answer.stall) {
    ++stalled_;
    // Waiting gives up the mutex, so other threads can still send requests and read
    // stalled_count() meanwhile.
    released_cv_.wait(lock, [this] { return released_; });
    --stalled_;
    return Result<HttpResponse>::failure(kErrTimedOut);
  }
  if (answer.response) {
    // The same limit the real backends apply, so callers see the same failure.
    if (answer.response->body.size() > request.max_body_bytes)
      return Result<HttpResponse>::failure(kErrTooLarge);
    return *answer.response;
  }
  return Result<HttpResponse>::failure(answer.error);
}

}  // namespace ryx::net
