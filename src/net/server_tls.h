#pragma once
// HTTPS for the loopback server core: set LoopbackOptions::transport to what this makes, and each
// connection does a TLS handshake (bounded by the read time-out) before its first request. A
// library of its own (ryx_net_server_tls, OpenSSL), so plain servers and the Windows build do
// without it.
#include <filesystem>
#include <memory>
#include <string>

#include "net/server_core.h"

namespace ryx::net {

// The server's certificate chain and private key, both PEM files. Null with the reason in *error
// when either cannot be loaded or they do not match.
std::shared_ptr<const ServerTransport> tls_transport(const std::filesystem::path& certificate_chain,
                                                     const std::filesystem::path& private_key,
                                                     std::string* error = nullptr);

}  // namespace ryx::net
