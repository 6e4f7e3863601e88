/*
 * Wraps each accepted socket in a TLS stream and starts a session on it. The factory loads the
 * certificate files once, into a context that later connections share, so a bad file shows when
 * the transport is made and not at the first handshake.
 */
#include "net/server_tls.h"

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "net/server_session.h"

namespace ryx::net {

namespace {

namespace ssl = server_io::asio::ssl;
using TlsStream = server_io::beast::ssl_stream<server_io::beast::tcp_stream>;

class TlsTransport final : public ServerTransport {
 public:
  TlsTransport(const std::filesystem::path& chain, const std::filesystem::path& key) {
    context_.use_certificate_chain_file(chain.string());
    // The chain has to go in first: OpenSSL checks a new key against the certificate already
    // loaded, and this call throws on a mismatch.
    context_.use_private_key_file(key.string(), ssl::context::pem);
  }

  void open(LoopbackServer::Impl& server, server_io::tcp::socket socket) const override {
    std::make_shared<Session<TlsStream>>(server, std::move(socket), context_)->begin();
  }

 private:
  // Sessions only make their connections from it (on the I/O thread); asio wants it mutable.
  mutable ssl::context context_{ssl::context::tls_server};
};

}  // namespace

std::shared_ptr<const ServerTransport> tls_transport(const std::filesystem::path& certificate_chain,
                                                     const std::filesystem::path& private_key,
                                                     std::string* error) {
  try {
    return std::make_shared<TlsTransport>(certificate_chain, private_key);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return nullptr;
  }
}

}  // namespace ryx::net
