#include "app/harness/http_server.h"

#include <exception>
#include <system_error>

namespace ryx::harness {

HttpResponse json_response(int status, const std::string& json_text) {
  HttpResponse r;
  r.status = status;
  r.body = json_text;
  return r;
}

HttpResponse error_response(int status, const std::string& text) {
  return json_response(status, net::error_json(text));
}

namespace {

net::ServerResponse to_server(HttpResponse in) {
  net::ServerResponse out;
  out.status = in.status;
  out.headers = {{"Content-Type", std::move(in.content_type)}, {"Cache-Control", "no-store"}};
  out.body = std::move(in.body);
  out.on_sent = std::move(in.on_sent);
  return out;
}

net::LoopbackOptions options_of(const HttpServerLimits& limits) {
  net::LoopbackOptions o;
  o.limits = limits;
  o.io_thread_name = "http-io";
  o.worker_thread_name = "http-request";
  // The server's own refusals read like its handlers' errors: the status's reason phrase. A
  // request line over the cap is part of an oversized header here, as it has always been.
  o.refusal = [](net::Refusal r) {
    if (r == net::Refusal::kRequestLineTooLong) r = net::Refusal::kHeaderTooLarge;
    const int status = net::status_of(r);
    const char* reason = "Error";
    switch (r) {
      case net::Refusal::kBadRequest:
        reason = "Bad Request";
        break;
      case net::Refusal::kRequestLineTooLong:
      case net::Refusal::kHeaderTooLarge:
        reason = "Request Header Fields Too Large";
        break;
      case net::Refusal::kBodyTooLarge:
        reason = "Payload Too Large";
        break;
      case net::Refusal::kBusy:
        reason = "Service Unavailable";
        break;
      case net::Refusal::kInternal:
        reason = "internal error";
        break;
    }
    return to_server(error_response(status, reason));
  };
  return o;
}

}  // namespace

HttpServer::HttpServer(Handler handler, HttpServerLimits limits)
    : server_(
          [handler = std::move(handler)](const net::ServerRequest& req) {
            HttpRequest in;
            in.method = req.method;
            in.target = req.target;
            // A repeated field keeps its last value, as the map always did.
            for (const auto& [name, value] : req.headers) in.headers[name] = value;
            in.body = req.body;
            HttpResponse out;
            try {
              out = handler(in);
            } catch (const std::system_error& e) {
              // A thread the operation needed could not be made: the harness is busy, not broken.
              out = e.code() == std::errc::resource_unavailable_try_again
                        ? error_response(503, "Service Unavailable")
                        : error_response(500, e.what());
            } catch (const std::exception& e) {
              out = error_response(500, e.what());
            } catch (...) {
              out = error_response(500, "internal error");
            }
            return to_server(std::move(out));
          },
          options_of(limits)) {}

HttpServer::~HttpServer() { stop(); }

std::optional<uint16_t> HttpServer::start(uint16_t port, std::string* error) {
  return server_.start(port, error);
}

void HttpServer::stop() { server_.stop(); }

uint16_t HttpServer::port() const { return server_.port(); }

}  // namespace ryx::harness
