// A feed request is whatever a local page or program sends to 127.0.0.1: the bytes go through the
// HTTP parser with the feed's limits, as the server core reads them, and then through the feed's
// routes. Besides not crashing, no answer may grant a web origin, pass a foreign Host, or carry a
// file from outside the widget folder.
#include <unistd.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "feed/icue_bridge.h"

namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using namespace ryx::icue_bridge;

constexpr std::string_view kSecret = "outside-the-widget-folder";

void put(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// A widget folder with a file or two, and a file beside it that no answer may carry.
Bridge& bridge() {
  static Bridge* b = [] {
    const fs::path base = fs::temp_directory_path() / ("ryx-feed-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(base / "veldran-items" / "resources");
    put(base / "veldran-items" / "index.html", "<html></html>");
    put(base / "veldran-items" / "resources" / "icon.svg", "<svg/>");
    put(base / "config.json", kSecret);
    BridgeOptions o;
    o.widget_root = base / "veldran-items";
    o.icon_host = "icons.example";  // no client: a fetch answers 502 without a network
    o.methods.get_shopping_list = [] { return Json::array({{{"name", "Bolts"}, {"count", 2}}}); };
    o.methods.get_favorites = [] { return Json::array({{{"name", "Salewa"}, {"price", 1.5}}}); };
    o.methods.icue_items = [](const std::string&) { return Json::array(); };
    o.methods.icue_quests = [] { return Json{{"loading", true}}; };
    return new Bridge(std::move(o));
  }();
  return *b;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ServerLimits limits = feed_limits();
  http::request_parser<http::string_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(limits.header_bytes));
  parser.body_limit(limits.body_bytes);
  parser.eager(true);
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(data, size), ec);
  if (ec || !parser.is_header_done()) return 0;

  const auto& msg = parser.get();
  FeedRequest req;
  req.method = std::string(msg.method_string());
  req.target = std::string(msg.target());
  for (const auto& field : msg)
    req.headers.emplace_back(lower(field.name_string()), std::string(field.value()));
  req.body = msg.body();

  const FeedResponse res = bridge().handle(req);
  if (res.status < 200 || res.status > 599) std::abort();
  if (res.body.find(kSecret) != std::string::npos) std::abort();
  const bool host_ok = _host_is_loopback(req);
  if (!host_ok && res.status != 403 && res.status != 501) std::abort();
  for (const auto& [name, value] : res.headers) {
    if (name != "Access-Control-Allow-Origin") continue;
    const std::string* origin = req.header("origin");
    if (!origin || value != *origin || !_is_nonweb_origin(value)) std::abort();
    if (req.method == "OPTIONS" && req.header("access-control-request-private-network")) std::abort();
  }
  return 0;
}
