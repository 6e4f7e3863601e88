#pragma once
// The platform's HTTP client: libcurl on Linux, WinHTTP on Windows. TLS and proxies come from
// the system.
#include <memory>
#include <string>

#include "net/http_client.h"

namespace ryx::net {

// `user_agent` is sent unless a request carries its own User-Agent header. The client may be
// used from several threads at once.
std::unique_ptr<HttpClient> make_native_http_client(const std::string& user_agent = "RyxHelper");

}  // namespace ryx::net
