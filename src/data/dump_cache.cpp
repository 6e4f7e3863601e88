#include "data/dump_cache.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>

#include "core/config.h"
#include "data/json_reader.h"
#include "data/model_fields.h"
#include "data/veldran_data.h"
#include "platform/os.h"

namespace fs = std::filesystem;

namespace ryx::veldran_data {

namespace {

Result<std::shared_ptr<rapidjson::Document>> parse_document(std::string_view text,
                                                            const RecordFields* only = nullptr) {
  return read_json_document(text, kMaxDumpDepth, only);
}

// The stock writer's double formatting does not always round-trip (0.30000000000000004 comes out
// as ...07), so doubles are written as the shortest text that reads back the same value. A
// whole-valued double keeps a ".0" so it reads back as a double, not an integer.
class ExactNumberWriter {
 public:
  explicit ExactNumberWriter(rapidjson::Writer<rapidjson::StringBuffer>& out) : out_(out) {}
  bool Null() { return out_.Null(); }
  bool Bool(bool b) { return out_.Bool(b); }
  bool Int(int i) { return out_.Int(i); }
  bool Uint(unsigned u) { return out_.Uint(u); }
  bool Int64(int64_t i) { return out_.Int64(i); }
  bool Uint64(uint64_t u) { return out_.Uint64(u); }
  bool Double(double d) {
    char buf[40];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf - 2, d);
    if (ec != std::errc() || !std::isfinite(d)) return false;
    if (std::find_if(buf, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
      *end++ = '.';
      *end++ = '0';
    }
    return out_.RawValue(buf, static_cast<std::size_t>(end - buf), rapidjson::kNumberType);
  }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return out_.RawNumber(s, n, copy); }
  bool String(const char* s, rapidjson::SizeType n, bool copy) { return out_.String(s, n, copy); }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return out_.Key(s, n, copy); }
  bool StartObject() { return out_.StartObject(); }
  bool EndObject(rapidjson::SizeType n) { return out_.EndObject(n); }
  bool StartArray() { return out_.StartArray(); }
  bool EndArray(rapidjson::SizeType n) { return out_.EndArray(n); }

 private:
  rapidjson::Writer<rapidjson::StringBuffer>& out_;
};

std::optional<std::string> to_text(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  ExactNumberWriter exact(writer);
  if (!value.Accept(exact)) return std::nullopt;
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string too_large_text() { return "dump larger than " + std::to_string(kMaxDumpBytes >> 20) + " MiB"; }

// A payload only counts when it has its dump's shape; otherwise it is treated like an answer
// that is not JSON.
Result<DumpPayload> shaped(std::string_view name, Result<DumpPayload> payload) {
  if (payload) {
    if (auto wrong = dump_shape_error(name, **payload)) return Result<DumpPayload>::failure(*wrong);
  }
  return payload;
}

Result<DumpPayload> read_cache(const fs::path& path, std::string_view name) {
  std::error_code ec;
  if (auto size = fs::file_size(path, ec); !ec && size > kMaxDumpBytes)
    return Result<DumpPayload>::failure(too_large_text());
  auto text = os::read_file_bytes(path, kMaxDumpBytes);
  if (!text) return Result<DumpPayload>::failure(text.error());
  return shaped(name, _parse_model_dump(name, text->view()));
}

// The request counts as successful only with an object at the top whose `data` member carries
// a value: an empty answer stored as the payload would hide a good older copy for a whole day.
Result<DumpPayload> request_payload(net::HttpClient& client, const std::string& url, std::string_view name,
                                    int timeout_s) {
  using R = Result<DumpPayload>;
  net::HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.headers = {{"User-Agent", "RyxHelper"}};
  request.total_timeout = std::chrono::seconds(timeout_s);
  request.max_body_bytes = kMaxDumpBytes;
  auto answer = client.fetch(request);
  if (!answer) return R::failure(answer.error() == net::kErrTooLarge ? too_large_text() : answer.error());
  auto doc = parse_document(answer->body);
  if (!doc) return R::failure(doc.error());
  rapidjson::Document& body = **doc;
  if (!body.IsObject()) return R::failure("dump answer is not a JSON object");
  // Not FindMember: comparing its mutable iterators is ambiguous under C++20's reversed operators.
  rapidjson::Value* data = body.HasMember("data") ? &body["data"] : nullptr;
  if (data == nullptr || data->IsNull()) return R::failure("dump answer has no data");
  // Lift the payload to the root; its memory stays in the document's pool.
  rapidjson::Value payload;
  payload.Swap(*data);
  static_cast<rapidjson::Value&>(body).Swap(payload);
  return shaped(name, DumpPayload(std::move(doc).value()));
}

bool is_fresh(const fs::path& path, fs::file_time_type now) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  auto mtime = fs::last_write_time(path, ec);
  if (ec) return false;
  return now - mtime < DUMP_TTL;
}

}  // namespace

fs::path _cache_dir() {
  fs::path dir = config::ConfigPaths::from_environment().config_dir / "vdev";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

fs::path _cache_path(std::string_view gamemode, std::string_view name) {
  std::string file(gamemode);
  file += '_';
  file += name;
  file += ".json";
  return _cache_dir() / os::path_from_utf8(file);
}

Result<DumpPayload> _parse_dump_json(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return Result<DumpPayload>::failure(doc.error());
  return DumpPayload(std::move(doc).value());
}

Result<DumpPayload> _parse_model_dump(std::string_view name, std::string_view text) {
  auto doc = parse_document(text, model_fields(name));
  if (!doc) return Result<DumpPayload>::failure(doc.error());
  return DumpPayload(std::move(doc).value());
}

Result<DumpPayload> _fetch_dump_at(fs::file_time_type now, net::HttpClient& client, std::string_view base_url,
                                   std::string_view gamemode, std::string_view name, int timeout_s) {
  fs::path path = _cache_path(gamemode, name);
  if (is_fresh(path, now)) {
    if (auto cached = read_cache(path, name)) return cached;
  }

  std::string base(base_url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string url = base + "/" + std::string(gamemode) + "/" + std::string(name);
  auto fetched = request_payload(client, url, name, timeout_s);
  if (fetched) {
    auto text = to_text(**fetched);
    // A cache that cannot be written only costs a request next time.
    if (text) (void)os::replace_file_atomically(path, *text);
    if (!text || model_fields(name) == nullptr) return fetched;
    // The file keeps all the service sent; the model gets what it reads, as from the file, and
    // the whole answer is let go first rather than held for the program's life.
    fetched.value().reset();
    return _parse_model_dump(name, *text);
  }

  std::error_code ec;
  if (fs::exists(path, ec)) {
    if (auto stale = read_cache(path, name)) return stale;
  }
  return fetched;
}

Result<DumpPayload> _fetch_dump(net::HttpClient& client, std::string_view base_url, std::string_view gamemode,
                                std::string_view name, int timeout_s) {
  return _fetch_dump_at(fs::file_time_type::clock::now(), client, base_url, gamemode, name, timeout_s);
}

}  // namespace ryx::veldran_data
