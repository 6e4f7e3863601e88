#pragma once
// The program's one way to make an outgoing HTTP request. Core code includes only this header; the
// native backends (libcurl on Linux, WinHTTP on Windows) and the scripted fake implement it.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace ryx::net {

struct HttpHeader {
  std::string name;
  std::string value;
};
using HttpHeaders = std::vector<HttpHeader>;

// Finds a header by name, ignoring ASCII case; null when absent. The first of repeated headers wins.
const std::string* find_header(const HttpHeaders& headers, std::string_view name);

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // absolute http:// or https:// URL
  HttpHeaders headers;
  std::string body;
  // Bounds the whole exchange: connecting, every redirect, and reading the last byte of the body.
  std::chrono::milliseconds total_timeout{60'000};
  // Redirects followed before the request fails; 0 hands a 3xx answer back as it is.
  int max_redirects = 10;
  // Limit on the body after content decoding; a longer body fails the request.
  std::size_t max_body_bytes = std::size_t{256} << 20;
  // Refuses the URL and every redirect target that is not https:// (downloads of code).
  bool https_only = false;
};

struct HttpResponse {
  int status = 0;
  std::string reason;   // the standard phrase of the status code ("Forbidden"), or the server's
  HttpHeaders headers;  // of the final answer after redirects
  std::string body;     // decoded (gzip/deflate undone)
  const std::string* header(std::string_view name) const { return find_header(headers, name); }
};

// Fixed failure texts shared by every backend, so callers and tests need not know which one ran.
inline constexpr const char* kErrTimedOut = "timed out";
inline constexpr const char* kErrTooLarge = "response too large";
inline constexpr const char* kErrTooManyRedirects = "too many redirects";
inline constexpr const char* kErrBadUrl = "invalid URL";
inline constexpr const char* kErrNotHttps = "not an HTTPS URL";

// "HTTP 403 Forbidden": the failure text of a completed exchange whose status is outside 200-299.
std::string status_error_text(int status, std::string_view reason);
// The standard reason phrase of a status code; empty for codes without one.
std::string_view standard_reason(int status);

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // Performs the exchange and returns the final answer whatever its status. Fails only when no
  // complete answer arrived (no connection, time-out, a body over the limit, a truncated body,
  // too many redirects) with a short text.
  virtual Result<HttpResponse> exchange(const HttpRequest& request) = 0;

  // Like exchange(), but a status outside 200-299 is a failure with status_error_text().
  Result<HttpResponse> fetch(const HttpRequest& request);
};

}  // namespace ryx::net
