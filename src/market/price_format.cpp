#include "market/price_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "data/names.h"

namespace ryx::market {

namespace {

using Json = nlohmann::ordered_json;

// A price sent as text ("12500") still reads as a number, as long as the whole text is one.
std::optional<double> number_from_text(std::string_view text) {
  text = veldran_data::trim_text(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> read_number(const Json& n) {
  if (n.is_number()) return n.get<double>();
  if (n.is_string()) return number_from_text(n.get_ref<const std::string&>());
  return std::nullopt;
}

// Fixed-point text of a finite value; to_chars rounds correctly (ties to even) on every platform.
std::string fixed(double value, int decimals) {
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "-";
  return std::string(buf, end);
}

// The whole number of a finite value, toward zero, without a sign on zero.
std::string whole(double value) { return fixed(std::trunc(value) + 0.0, 0); }

std::string group_thousands(const std::string& digits) {
  std::string_view body = digits;
  std::string out;
  if (!body.empty() && body.front() == '-') {
    out += '-';
    body.remove_prefix(1);
  }
  std::size_t lead = body.size() % 3;
  if (lead == 0) lead = 3;
  out.append(body.substr(0, lead));
  for (std::size_t i = lead; i < body.size(); i += 3) {
    out += ',';
    out.append(body.substr(i, 3));
  }
  return out;
}

}  // namespace

std::string fmt_k(double n) {
  if (!std::isfinite(n)) return "-";
  double a = std::fabs(n);
  if (a >= 1000000.0) return fixed(n / 1000000.0, 2) + "M";
  if (a >= 1000.0) return fixed(n / 1000.0, 1) + "k";
  return whole(n);
}

std::string fmt_k(const Json& n) {
  auto v = read_number(n);
  return v ? fmt_k(*v) : std::string("-");
}

std::string fmt_k(const Json* n) { return n ? fmt_k(*n) : std::string("-"); }

std::string fmt_full(double n) {
  if (!std::isfinite(n)) return "-";
  return group_thousands(whole(n));
}

std::string fmt_full(const Json& n) {
  // Whole numbers print exactly, also beyond the 53 bits a double holds.
  if (n.is_number_unsigned()) return group_thousands(std::to_string(n.get<std::uint64_t>()));
  if (n.is_number_integer()) return group_thousands(std::to_string(n.get<std::int64_t>()));
  auto v = read_number(n);
  return v ? fmt_full(*v) : std::string("-");
}

std::string fmt_full(const Json* n) { return n ? fmt_full(*n) : std::string("-"); }

}  // namespace ryx::market
