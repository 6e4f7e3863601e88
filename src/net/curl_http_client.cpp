// libcurl backend of HttpClient (Linux).
#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "net/native_http_client.h"

namespace ryx::net {

namespace {

// State of one exchange, handed to both curl callbacks as their user pointer. It lives on the
// stack of exchange(), which blocks until the callbacks are done.
struct Transfer {
  std::size_t max_body = 0;
  bool too_large = false;
  HttpResponse response;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  // Tested before appending, so the stored body never passes the limit: with a limit of 10 and 8
  // bytes held, a chunk of 4 is refused whole. The count is of decoded bytes, since curl undoes
  // the encoding before calling this.
  if (t->response.body.size() + n > t->max_body) {
    t->too_large = true;
    return 0;  // curl ends the transfer with a write error
  }
  t->response.body.append(data, n);
  return n;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return std::string(s);
}

// Called by curl once per header line, the status line included. Returning anything other than n
// would abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  std::string_view line(data, n);
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line: an interim 1xx answer or a redirect hop came before; keep only the last.
    t->response.headers.clear();
    t->response.reason.clear();
    auto sp1 = line.find(' ');
    // For "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, so the reason is "Not Found".
    // Without a first space, npos is passed on and the reason stays empty.
    auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 != std::string_view::npos) t->response.reason = trim(line.substr(sp2 + 1));
    return n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    t->response.headers.push_back({trim(line.substr(0, colon)), trim(line.substr(colon + 1))});
  }
  return n;
}

std::string error_text(CURLcode code, const Transfer& t, const char* errbuf, bool https_only) {
  // Must come before the switch, where the same curl code reads as a bad URL. With https_only it
  // means that the URL or a redirect target used another scheme.
  if (https_only && (code == CURLE_UNSUPPORTED_PROTOCOL)) return kErrNotHttps;
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return kErrTimedOut;
    case CURLE_TOO_MANY_REDIRECTS:
      return kErrTooManyRedirects;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return kErrBadUrl;
    case CURLE_FILESIZE_EXCEEDED:
      return kErrTooLarge;
    case CURLE_WRITE_ERROR:
      // on_body's refusal reaches us as a plain write error; the flag tells it apart from other
      // causes, which fall through to curl's own text.
      if (t.too_large) return kErrTooLarge;
      break;
    case CURLE_COULDNT_CONNECT:
      return "could not connect";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "could not resolve host";
    case CURLE_PARTIAL_FILE:
      return "truncated response";
    default:
      break;
  }
  // The buffer holds curl's detail for this transfer when it has any; otherwise the generic text
  // for the code is used.
  if (errbuf[0] != '\0') return errbuf;
  return curl_easy_strerror(code);
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient(std::string user_agent, std::string ca_bundle)
      : user_agent_(std::move(user_agent)), ca_bundle_(std::move(ca_bundle)) {
    static std::once_flag once;
    // Global set-up runs once per process, however many clients are built and from whichever
    // threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  Result<HttpResponse> exchange(const HttpRequest& request) override {
    using R = Result<HttpResponse>;
    // Each exchange has its own handle and Transfer, and the members are only read, so concurrent
    // calls share no changing state.
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return R::failure("cannot start an HTTP request");
    CURL* c = easy.get();
    char errbuf[CURL_ERROR_SIZE] = {};
    Transfer t;
    t.max_body = request.max_body_bytes;

    long timeout_ms = static_cast<long>(request.total_timeout.count());
    // curl takes 0 as "no time-out", so a zero or negative limit becomes 1 ms.
    if (timeout_ms < 1) timeout_ms = 1;
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM-based resolver time-outs
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    // The same list governs the first URL and the redirects, so an https-only request cannot be
    // redirected down to http.
    const char* protocols = request.https_only ? "https" : "http,https";
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    if (!ca_bundle_.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca_bundle_.c_str());
    // With 0, curl's default of not following stays in force and the 3xx answer is returned.
    if (request.max_redirects > 0) {
      curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
    }
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // every encoding this libcurl can undo
    curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent_.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);

    std::unique_ptr<curl_slist, ListDeleter> list;
    for (const auto& h : request.headers) {
      // curl reads "Name:" with nothing after it as an order to drop that header; "Name;" is its
      // form for sending one with an empty value.
      std::string line = h.name + (h.value.empty() ? ";" : ": " + h.value);
      curl_slist* next = curl_slist_append(list.get(), line.c_str());
      if (next == nullptr) return R::failure("cannot start an HTTP request");
      // Appending returns the head of the same list, so ownership is released before the reset; a
      // plain reset would free the nodes just extended. If appending fails, the old list is still
      // owned and gets freed.
      list.release();
      list.reset(next);
    }
    if (list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());

    if (request.method == "GET") {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
      curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
      // Setting POSTFIELDS makes curl send a POST, and CUSTOMREQUEST replaces only the method
      // word. A PUT with a body thus uses the POST path under its own name, while a DELETE without
      // one sets no body.
      if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      if (request.method == "POST" || !request.body.empty()) {
        // The explicit size lets a body contain zero bytes. curl does not copy the data, so the
        // request must outlive the transfer, as it does here.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
      }
    }

    CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) return R::failure(error_text(code, t, errbuf, request.https_only));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    t.response.status = static_cast<int>(status);
    // The standard phrase replaces the server's wording, so failure texts are the same across
    // servers; a code without one keeps what on_header stored.
    if (auto standard = standard_reason(t.response.status); !standard.empty()) t.response.reason = standard;
    return std::move(t.response);
  }

 private:
  std::string user_agent_;
  std::string ca_bundle_;
};

}  // namespace

std::unique_ptr<HttpClient> make_native_http_client(const std::string& user_agent) {
  // An empty bundle path leaves CAINFO unset, so curl's default certificate authorities apply.
  return std::make_unique<CurlHttpClient>(user_agent, std::string());
}

std::unique_ptr<HttpClient> make_native_http_client(const std::string& user_agent,
                                                    const std::filesystem::path& ca_bundle) {
  return std::make_unique<CurlHttpClient>(user_agent, ca_bundle.string());
}

}  // namespace ryx::net
