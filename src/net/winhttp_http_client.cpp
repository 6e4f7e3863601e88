// WinHTTP backend of HttpClient (Windows). Synchronous WinHTTP with redirects followed here rather
// than by WinHTTP: each hop then gets only what is left of the request's total deadline, and
// the hop count, target schemes and method changes match the other backend exactly.
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <memory>

#include "net/gzip.h"
#include "net/native_http_client.h"
#include "net/url.h"

namespace ryx::net {

namespace {

using Clock = std::chrono::steady_clock;

// The first call only measures, the second fills the buffer. Empty text returns early because the
// API treats a length of zero as an error. The length is passed explicitly, so no terminator is
// counted.
std::wstring widen(std::string_view s) {
  if (s.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// The reverse of widen, with the same two calls; the count here is in UTF-8 bytes.
std::string narrow(std::wstring_view s) {
  if (s.empty()) return {};
  int n =
      ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Owns one WinHTTP handle and closes it at the end of its scope. It can be neither copied nor
// moved, since two owners would close the same handle twice.
class Handle {
 public:
  explicit Handle(HINTERNET h = nullptr) : h_(h) {}
  ~Handle() {
    if (h_ != nullptr) ::WinHttpCloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

std::string error_text(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // a socket read outlived the time left; surfaces unwrapped
      return kErrTimedOut;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "could not connect";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "could not resolve host";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "connection lost";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "invalid response";
    // Windows reports a refused certificate as SECURE_FAILURE; Wine as SECURE_CHANNEL_ERROR. The
    // certificate codes themselves surface on neither today but name the same failure.
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return "secure connection failed";
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return kErrBadUrl;
    default:
      // A code without a case of its own keeps its number in the text, so that the cause can still
      // be looked up.
      return "WinHTTP error " + std::to_string(code);
  }
}

// Call this directly after the failed call, since another API call may overwrite the last error.
// In a return statement the result is built before the Handle destructors run, so closing handles
// cannot change the code it reads.
Result<HttpResponse> fail_last() { return Result<HttpResponse>::failure(error_text(::GetLastError())); }

std::wstring query_text(HINTERNET request, DWORD info) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  // The call without a buffer is expected to fail and to report the size needed, in bytes. Another
  // outcome, such as a header that is not there, gives empty text.
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  // On success the size no longer counts the terminator. For "OK" the first call asks for 6 bytes,
  // the buffer gets 4 characters, the second call reports 4 bytes, and the text is cut to 2
  // characters.
  value.resize(size / sizeof(wchar_t));
  return value;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

HttpHeaders parse_raw_headers(const std::string& raw) {
  HttpHeaders headers;
  std::size_t pos = raw.find("\r\n");  // skip the status line
  // At each turn pos stands on the line break before the next line; the size test stops the loop
  // at the break that ends the text.
  while (pos != std::string::npos && pos + 2 < raw.size()) {
    std::size_t start = pos + 2;
    pos = raw.find("\r\n", start);
    std::string_view line(raw.data() + start, (pos == std::string::npos ? raw.size() : pos) - start);
    auto colon = line.find(':');
    // Skips the empty line that closes the block, and lines without a name. Only the first colon
    // divides, so a URL in the value stays whole, and a repeated header gets an entry for each
    // occurrence.
    if (colon != std::string_view::npos && colon > 0) {
      headers.push_back({trim(line.substr(0, colon)), trim(line.substr(colon + 1))});
    }
  }
  return headers;
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

// Other 3xx answers, such as 304, are not followed and reach the caller as ordinary responses.
bool is_redirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Runs each request as a blocking loop over its redirect hops. The session is shared by the
// client's requests, while each hop opens a connection and a request of its own; Handle closes
// these in reverse order, the request before its connection.
class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(const std::string& user_agent) {
    std::wstring agent = widen(user_agent);
    // Automatic proxy needs Windows 8.1; older systems and Wine may refuse it.
    HINTERNET s = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0);
    if (s == nullptr) {
      s = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                        WINHTTP_NO_PROXY_BYPASS, 0);
    }
    // Both attempts may have failed, so the handle can be null here. The constructor does not
    // report that; exchange() tests it and fails the request.
    session_ = std::make_unique<Handle>(s);
  }

  Result<HttpResponse> exchange(const HttpRequest& request) override {
    using R = Result<HttpResponse>;
    if (!*session_) return R::failure("cannot start an HTTP session");
    const auto deadline = Clock::now() + request.total_timeout;
    // These are working copies, because a redirect can change the address, the method and the body
    // for the next hop.
    std::string url = request.url;
    std::string method = request.method;
    std::string body = request.body;
    for (int hop = 0;; ++hop) {
      auto parts = split_url(url);
      if (!parts) return R::failure(kErrBadUrl);
      // Tested on each hop, so a redirect from https to plain http fails too.
      if (request.https_only && parts->scheme != "https") return R::failure(kErrNotHttps);
      Handle connection(::WinHttpConnect(session_->get(), widen(parts->host).c_str(),
                                         static_cast<INTERNET_PORT>(parts->port), 0));
      if (!connection) return fail_last();
      Handle req(::WinHttpOpenRequest(connection.get(), widen(method).c_str(),
                                      widen(parts->path_query).c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      parts->scheme == "https" ? WINHTTP_FLAG_SECURE : 0));
      if (!req) return fail_last();
      DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
      ::WinHttpSetOption(req.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
      // gzip is decoded here, not by WinHTTP: its decoding needs Windows 8.1, and the raw bytes are
      // what the declared length describes, so a cut-off body stays detectable.
      if (find_header(request.headers, "Accept-Encoding") == nullptr) {
        ::WinHttpAddRequestHeaders(req.get(), L"Accept-Encoding: gzip", static_cast<DWORD>(-1L),
                                   WINHTTP_ADDREQ_FLAG_ADD);
      }
      for (const auto& h : request.headers) {
        std::wstring line = widen(h.name + ": " + h.value);
        // With both flags a header takes the place of one with the same name, or is added if there
        // is none. If the caller lists a name twice, the later value wins. The length of -1 tells
        // WinHTTP that the text ends at its terminator.
        if (!::WinHttpAddRequestHeaders(req.get(), line.c_str(), static_cast<DWORD>(-1L),
                                        WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
          return fail_last();
        }
      }

      if (!set_timeouts(req.get(), deadline)) return R::failure(kErrTimedOut);
      auto size = static_cast<DWORD>(body.size());
      // The size is given twice, as the data passed now and as the total, because the whole body
      // goes out in this one call.
      if (!::WinHttpSendRequest(req.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                body.empty() ? WINHTTP_NO_REQUEST_DATA : body.data(), size, size, 0)) {
        return fail_last();
      }
      // Sending has used some of the time, so the limits are set anew before the wait for the
      // answer.
      if (!set_timeouts(req.get(), deadline)) return R::failure(kErrTimedOut);
      if (!::WinHttpReceiveResponse(req.get(), nullptr)) return fail_last();

      DWORD status = 0;
      DWORD status_size = sizeof status;
      if (!::WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                                 WINHTTP_NO_HEADER_INDEX)) {
        return fail_last();
      }
      HttpResponse response;
      response.status = static_cast<int>(status);
      response.headers = parse_raw_headers(narrow(query_text(req.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF)));
      const std::string* location = response.header("Location");
      // With max_redirects at 0 the redirect answer itself is returned, as is one without a
      // Location header.
      if (request.max_redirects > 0 && is_redirect(status) && location != nullptr) {
        // hop counts from 0, so a limit of 2 allows three requests: the redirects at hops 0 and 1
        // are followed, and one at hop 2 is an error.
        if (hop >= request.max_redirects) return R::failure(kErrTooManyRedirects);
        auto next = resolve_location(url, *location);
        if (!next) return R::failure(kErrBadUrl);
        url = *next;
        // 303 turns any method into a GET without a body; 301 and 302 do so only for POST. 307 and
        // 308 repeat the method and the body unchanged.
        if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
          method = "GET";
          body.clear();
        }
        continue;
      }

      // The standard phrase comes first, so the reason does not vary with the server's wording;
      // the server's own text is used only for a status without one.
      std::string_view standard = standard_reason(response.status);
      response.reason =
          standard.empty() ? narrow(query_text(req.get(), WINHTTP_QUERY_STATUS_TEXT)) : std::string(standard);
      if (auto read = read_body(req.get(), deadline, request.max_body_bytes, response.body); !read.ok()) {
        return R::failure(read.error());
      }
      // WinHTTP ends a body cut short by a closed connection as if it were complete.
      const std::string* length = response.header("Content-Length");
      // This must stay ahead of the gzip step, which replaces the body, because the header counts
      // the bytes as sent. A header of "100" with 60 bytes read is an error. Without the header,
      // as in a chunked answer, there is nothing to compare.
      if (length != nullptr && *length != std::to_string(response.body.size())) {
        return R::failure("truncated response");
      }
      if (const std::string* encoding = response.header("Content-Encoding")) {
        if (equals_ascii_nocase(*encoding, "gzip")) {
          // The limit is passed on again because read_body counted only the compressed bytes.
          auto plain = gunzip(response.body, request.max_body_bytes);
          if (!plain) return R::failure(plain.error());
          // The headers stay as received, so Content-Length still gives the compressed size after
          // this.
          response.body = std::move(plain).value();
        } else if (!encoding->empty() && !equals_ascii_nocase(*encoding, "identity")) {
          return R::failure("unsupported content encoding " + *encoding);
        }
      }
      return response;
    }
  }

 private:
  // Gives each phase of the request all the time that is left, so it has to be called again before
  // each step that may block. Callers report false as a time-out, also when WinHTTP refuses the
  // values.
  static bool set_timeouts(HINTERNET req, Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Zero must not get through, because WinHTTP takes it as no time-out at all. A remainder under
    // one millisecond is cut to 0 and counts as expired.
    if (left <= 0) return false;
    // WinHTTP takes the times as int, so a longer remainder is capped, at nearly 25 days.
    int ms = left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
    // The wait for the answer's headers has its own time-out, apart from the four of each read.
    auto response_ms = static_cast<DWORD>(ms);
    ::WinHttpSetOption(req, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms, sizeof response_ms);
    return ::WinHttpSetTimeouts(req, ms, ms, ms, ms) != FALSE;
  }

  // Appends to body until WinHTTP has no more data. The time-outs shrink with each turn, so a
  // server that sends a few bytes at a time cannot stretch the total deadline.
  static Status read_body(HINTERNET req, Clock::time_point deadline, std::size_t limit, std::string& body) {
    std::string chunk;
    while (true) {
      if (!set_timeouts(req, deadline)) return Status::failure(kErrTimedOut);
      DWORD available = 0;
      if (!::WinHttpQueryDataAvailable(req, &available)) return Status::failure(error_text(::GetLastError()));
      if (available == 0) return Status::success();
      chunk.resize(available);
      DWORD got = 0;
      if (!::WinHttpReadData(req, chunk.data(), available, &got))
        return Status::failure(error_text(::GetLastError()));
      if (got == 0) return Status::success();
      // Tested before the append, so body does not grow past the limit. With a limit of 100 and 80
      // bytes held, 20 more are accepted and 21 are refused.
      if (body.size() + got > limit) return Status::failure(kErrTooLarge);
      body.append(chunk.data(), got);
      if (Clock::now() >= deadline) return Status::failure(kErrTimedOut);
    }
  }

  // The pointer is set once in the constructor and is not null afterwards; the handle inside it
  // may be.
  std::unique_ptr<Handle> session_;
};

}  // namespace

std::unique_ptr<HttpClient> make_native_http_client(const std::string& user_agent) {
  return std::make_unique<WinHttpClient>(user_agent);
}

// The ca_bundle argument has no effect here: both overloads make the same client.
std::unique_ptr<HttpClient> make_native_http_client(const std::string& user_agent,
                                                    const std::filesystem::path& /*ca_bundle*/) {
  // WinHTTP trusts the system store only; a test CA would have to be installed there.
  return std::make_unique<WinHttpClient>(user_agent);
}

}  // namespace ryx::net
