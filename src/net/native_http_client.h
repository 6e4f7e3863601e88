#pragma once
// The platform's HTTP client: libcurl on Linux, WinHTTP on Windows. TLS and proxies come from
// the system.
#include <filesystem>
#include <memory>
#include <string>

#include "net/http_client.h"

namespace ryx::net {

// `user_agent` is sent unless a request carries its own User-Agent header. The client may be
// used from several threads at once.
std::unique_ptr<HttpClient> make_native_http_client(const std::string& user_agent = "RyxHelper");

// The same client trusting only the certificate authorities in ca_bundle (PEM) instead of the
// system's: for tests against a loopback HTTPS server with a test CA. Verification stays on.
// Linux only; the Windows client always uses the system store.
std::unique_ptr<HttpClient> make_native_http_client(const std::string& user_agent,
                                                    const std::filesystem::path& ca_bundle);

}  // namespace ryx::net
