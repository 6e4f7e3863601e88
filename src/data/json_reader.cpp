#include "data/json_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "core/text.h"

namespace ryx::veldran_data {
// Names the one specialisation below; never used as an allocator.
struct RawContainerBuilder {};
}  // namespace ryx::veldran_data

namespace rapidjson {
// The reader builds the values itself instead of feeding a document's SAX interface: this
// library version's document stack does pointer arithmetic on a null pointer on its first push,
// which the undefined-behaviour checker rightly reports. Containers are set from their finished
// elements in one exact-size allocation, as a document does; only a document may do that, so
// this is one, of its own kind, doing nothing else.
template <>
class GenericDocument<UTF8<>, MemoryPoolAllocator<CrtAllocator>, ryx::veldran_data::RawContainerBuilder> {
 public:
  using ValueType = GenericValue<UTF8<>, MemoryPoolAllocator<CrtAllocator>>;
  static void set_array(ValueType& out, ValueType* values, SizeType count,
                        MemoryPoolAllocator<CrtAllocator>& a) {
    out.SetArrayRaw(values, count, a);
  }
  static void set_object(ValueType& out, ValueType::Member* members, SizeType count,
                         MemoryPoolAllocator<CrtAllocator>& a) {
    out.SetObjectRaw(members, count, a);
  }
};
}  // namespace rapidjson

namespace ryx::veldran_data {

namespace {

using rapidjson::SizeType;
using Value = rapidjson::Value;
using Builder =
    rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>,
                               RawContainerBuilder>;
static_assert(std::is_same_v<Builder::ValueType, Value>);
// An object's members are taken straight from the value stack, where names and values alternate.
static_assert(sizeof(Value::Member) == 2 * sizeof(Value));

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes a string may hold as they are, without a closer look.
bool is_plain(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
}

// Eight bytes at a time: each of the masks below has the high bit of a byte set where the byte
// qualifies. A borrow runs only upwards from a byte that qualifies, so the lowest set bit is
// exact even though bytes above it may show up falsely.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
std::uint64_t bytes_below(std::uint64_t w, unsigned char n) { return (w - kOnes * n) & ~w; }
std::uint64_t bytes_equal(std::uint64_t w, char c) {
  const std::uint64_t x = w ^ (kOnes * static_cast<unsigned char>(c));
  return (x - kOnes) & ~x;
}
// Index of the first byte in memory order whose high bit is set in `mask` (not zero).
std::size_t first_marked(std::uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(mask)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(mask)) / 8;
  }
}

// The end of the run of plain bytes that starts at p.
const char* plain_run_end(const char* p, const char* end) {
  for (; end - p >= 8; p += 8) {
    const std::uint64_t w = load8(p);
    const std::uint64_t stop =
        (bytes_below(w, 0x20) | bytes_equal(w, '"') | bytes_equal(w, '\\') | w) & kHighs;
    if (stop != 0) return p + first_marked(stop);
  }
  while (p != end && is_plain(*p)) ++p;
  return p;
}

// The first quotation mark or backslash from p on, or end.
const char* quote_or_escape(const char* p, const char* end) {
  for (; end - p >= 8; p += 8) {
    const std::uint64_t w = load8(p);
    const std::uint64_t stop = (bytes_equal(w, '"') | bytes_equal(w, '\\')) & kHighs;
    if (stop != 0) return p + first_marked(stop);
  }
  while (p != end && *p != '"' && *p != '\\') ++p;
  return p;
}

// One bit per byte of a block of up to 64 bytes, lowest bit first.
constexpr std::ptrdiff_t kBlock = 64;
struct BlockMasks {
  std::uint64_t quote = 0;
  std::uint64_t backslash = 0;
  std::uint64_t open = 0;   // [ and {
  std::uint64_t close = 0;  // ] and }
};

BlockMasks block_masks(const char* p, std::size_t n) {
  BlockMasks m;
#if defined(__SSE2__) || defined(_M_X64)
  char padded[kBlock];
  if (n < static_cast<std::size_t>(kBlock)) {
    std::memset(padded, ' ', sizeof padded);
    std::memcpy(padded, p, n);
    p = padded;
  }
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // '[' and '{' (and ']' and '}') differ only in the 0x20 bit.
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const auto bits = [k](__m128i eq) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(eq))) << (16 * k);
    };
    m.quote |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
    m.backslash |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
    m.open |= bits(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{')));
    m.close |= bits(_mm_cmpeq_epi8(folded, _mm_set1_epi8('}')));
  }
#else
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    switch (p[i]) {
      case '"':
        m.quote |= bit;
        break;
      case '\\':
        m.backslash |= bit;
        break;
      case '[':
      case '{':
        m.open |= bit;
        break;
      case ']':
      case '}':
        m.close |= bit;
        break;
      default:
        break;
    }
  }
#endif
  return m;
}

// Bit i set where an odd number of bits 0..i of x are: inside a string, opening quotation mark
// included, closing one not.
std::uint64_t prefix_xor(std::uint64_t x) {
  for (int shift = 1; shift < 64; shift *= 2) x ^= x << shift;
  return x;
}

// The length of the well-formed UTF-8 sequence at p (RFC 3629: no overlong forms, no surrogates,
// nothing past U+10FFFF), or 0.
std::size_t utf8_sequence(const char* p, const char* end) {
  const auto avail = static_cast<std::size_t>(end - p);
  auto tail = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    if (i >= avail) return false;
    const auto u = static_cast<unsigned char>(p[i]);
    return u >= lo && u <= hi;
  };
  const auto c = static_cast<unsigned char>(p[0]);
  if (c >= 0xC2 && c <= 0xDF) return tail(1) ? 2 : 0;
  if (c == 0xE0) return tail(1, 0xA0) && tail(2) ? 3 : 0;
  if (c == 0xED) return tail(1, 0x80, 0x9F) && tail(2) ? 3 : 0;
  if (c >= 0xE1 && c <= 0xEF) return tail(1) && tail(2) ? 3 : 0;
  if (c == 0xF0) return tail(1, 0x90) && tail(2) && tail(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return tail(1) && tail(2) && tail(3) ? 4 : 0;
  if (c == 0xF4) return tail(1, 0x80, 0x8F) && tail(2) && tail(3) ? 4 : 0;
  return 0;
}

constexpr unsigned kReplacementChar = 0xFFFD;

class JsonReader {
 public:
  JsonReader(std::string_view text, rapidjson::Document::AllocatorType& allocator, int max_depth,
             const RecordFields* only)
      : p_(text.data()),
        begin_(text.data()),
        end_(text.data() + text.size()),
        allocator_(allocator),
        max_depth_(max_depth),
        next_{only, 0} {}

  // The parsed root, after run() succeeded.
  Value& root() { return values_.back(); }

  bool run() {
    skip_ws();
    if (p_ == end_) return fail("The document is empty.", p_);
    if (!value()) return false;
    while (!stack_.empty()) {
      skip_ws();
      Level& top = stack_.back();
      const char closer = top.object ? '}' : ']';
      if (at(closer)) {
        ++p_;
        close();
        continue;
      }
      if (top.any) {
        if (!at(',')) {
          return fail(top.object ? "Missing a comma or '}' after an object member."
                                 : "Missing a comma or ']' after an array element.",
                      p_);
        }
        ++p_;
        skip_ws();
      }
      top.any = true;
      if (top.count == std::numeric_limits<SizeType>::max()) return fail("Too many members.", p_);
      next_ = {};
      if (top.object) {
        // A trailing comma lands here as well.
        if (!at('"')) return fail("Missing a name for object member.", p_);
        if (!string()) return false;
        skip_ws();
        if (!at(':')) return fail("Missing a colon after a name of object member.", p_);
        ++p_;
        skip_ws();
        if (top.place.rule != nullptr && !follow(top.place)) {
          values_.pop_back();
          if (!skip_value()) return false;
          continue;
        }
      } else if (at(']')) {
        return fail("Invalid value.", p_);
      } else if (top.place.rule != nullptr && top.place.at < top.place.rule->path.size() &&
                 top.place.rule->path[top.place.at] == "[]") {
        next_ = {top.place.rule, top.place.at + 1};
      }
      ++top.count;
      // May open a container, which moves the stack: `top` is not used past this point.
      if (!value()) return false;
    }
    skip_ws();
    if (p_ != end_) return fail("The document root must not be followed by other values.", p_);
    return true;
  }

  bool too_deep() const { return too_deep_; }
  const char* error() const { return error_; }
  std::size_t error_offset() const { return error_at_; }

 private:
  // Where a container stands on the paths of the records read: `at` steps of rule's path taken
  // (all of them for a record), or on none when rule is null.
  struct Place {
    const RecordFields* rule = nullptr;
    std::size_t at = 0;
  };

  struct Level {
    bool object;
    bool any;           // a member or element was met (read or skipped)
    SizeType count;     // members or elements read
    std::size_t first;  // index of its first element (or name) in values_
    Place place;
  };

  // Whether the member just named (on values_) of an object at `place` is read; sets where its
  // value stands.
  bool follow(Place place) {
    const Value& name = values_.back();
    const std::string_view n(name.GetString(), name.GetStringLength());
    const RecordFields& rule = *place.rule;
    if (place.at == rule.path.size()) {
      if (std::find(rule.kept.begin(), rule.kept.end(), n) == rule.kept.end()) return false;
      for (const RecordFields& inner : rule.within) {
        if (!inner.path.empty() && inner.path[0] == n) {
          next_ = {&inner, 1};
          break;
        }
      }
      return true;
    }
    if (rule.path[place.at] == "*" || rule.path[place.at] == n) next_ = {&rule, place.at + 1};
    return true;
  }

  // Steps over the value at p_ without building it (see RecordFields): containers are only
  // followed far enough to find their end, strings to find theirs, numbers and literals as text.
  bool skip_value() {
    if (p_ == end_) return fail("Invalid value.", p_);
    if (*p_ == '"') return skip_string();
    if (*p_ == 'n') return literal("null");
    if (*p_ == 't') return literal("true");
    if (*p_ == 'f') return literal("false");
    if (*p_ != '[' && *p_ != '{') {
      NumberText unread;
      return scan_number(unread);
    }
    // Sixty-four bytes at a time: which of them are inside strings follows from the quotation
    // marks alone, so only the brackets outside strings are looked at one by one. A block with a
    // backslash, rare in the dumps, is walked byte by byte instead.
    closers_.clear();
    bool in_string = false;
    bool escaped = false;  // the block's first byte is escaped
    for (const char* block = p_; block < end_; block += kBlock) {
      const auto n = static_cast<std::size_t>(std::min<std::ptrdiff_t>(kBlock, end_ - block));
      const BlockMasks m = block_masks(block, n);
      if (m.backslash != 0 || escaped) {
        for (std::size_t i = 0; i < n; ++i) {
          const char c = block[i];
          if (escaped) {
            escaped = false;
          } else if (in_string) {
            escaped = c == '\\';
            in_string = c != '"';
          } else if (c == '"') {
            in_string = true;
          } else if (c == '[' || c == '{' || c == ']' || c == '}') {
            if (const Step step = bracket(block + i); step != Step::more) return step == Step::done;
          }
        }
        continue;
      }
      const std::uint64_t inside = prefix_xor(m.quote) ^ (in_string ? ~std::uint64_t{0} : 0);
      in_string = (inside >> (n - 1)) & 1;
      for (std::uint64_t b = (m.open | m.close) & ~inside; b != 0; b &= b - 1) {
        if (const Step step = bracket(block + std::countr_zero(b)); step != Step::more)
          return step == Step::done;
      }
    }
    return fail(in_string ? "Missing a closing quotation mark in string." : "Missing a closing bracket.",
                end_);
  }

  enum class Step { more, done, failed };

  // A bracket outside strings in a skipped value; done past the one that closes it.
  Step bracket(const char* at) {
    const char c = *at;
    if (c == '[' || c == '{') {
      if (stack_.size() + closers_.size() >= static_cast<std::size_t>(max_depth_)) {
        too_deep_ = true;
        fail(kErrTooDeep, at);
        return Step::failed;
      }
      closers_.push_back(static_cast<char>(c + 2));  // ']' and '}' follow their openers by two
      return Step::more;
    }
    if (closers_.empty() || closers_.back() != c) {
      fail("Mismatched bracket.", at);
      return Step::failed;
    }
    closers_.pop_back();
    if (!closers_.empty()) return Step::more;
    p_ = at + 1;
    return Step::done;
  }

  // p_ at the opening quotation mark; ends past the closing one.
  bool skip_string() {
    ++p_;
    for (;;) {
      p_ = quote_or_escape(p_, end_);
      if (end_ - p_ < 2 && (p_ == end_ || *p_ == '\\'))
        return fail("Missing a closing quotation mark in string.", end_);
      if (*p_ == '"') {
        ++p_;
        return true;
      }
      p_ += 2;
    }
  }

  bool fail(const char* what, const char* where) {
    error_ = what;
    error_at_ = static_cast<std::size_t>(where - begin_);
    return false;
  }
  bool at(char c) const { return p_ != end_ && *p_ == c; }
  void skip_ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool value() {
    if (p_ == end_) return fail("Invalid value.", p_);
    switch (*p_) {
      case '{':
        return open(true);
      case '[':
        return open(false);
      case '"':
        return string();
      case 'n':
        return literal("null") && push(Value());
      case 't':
        return literal("true") && push(Value(true));
      case 'f':
        return literal("false") && push(Value(false));
      default:
        if (*p_ == '-' || is_digit(*p_)) return number();
        return fail("Invalid value.", p_);
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
      return fail("Invalid value.", p_);
    p_ += word.size();
    return true;
  }

  bool open(bool object) {
    if (stack_.size() >= static_cast<std::size_t>(max_depth_)) {
      too_deep_ = true;
      return fail(kErrTooDeep, p_);
    }
    ++p_;
    stack_.push_back({object, false, 0, values_.size(), next_});
    return true;
  }

  bool push(Value&& v) {
    values_.push_back(std::move(v));
    return true;
  }

  // The container takes a copy of its elements' bits; the originals need no destruction, since
  // the pool allocator frees nothing one by one.
  void close() {
    const Level top = stack_.back();
    stack_.pop_back();
    Value container;
    Value* first = values_.data() + top.first;
    if (top.object) {
      Builder::set_object(container, reinterpret_cast<Value::Member*>(first), top.count, allocator_);
    } else {
      Builder::set_array(container, first, top.count, allocator_);
    }
    values_.resize(top.first);
    values_.push_back(std::move(container));
  }

  // Text without escapes goes to the document straight from the input; only an escape makes a
  // copy, which then collects the rest of the string.
  bool string() {
    const char* start = ++p_;
    const char* pending = start;  // accepted bytes not yet in scratch_
    bool copied = false;
    for (;;) {
      p_ = plain_run_end(p_, end_);
      if (p_ == end_) return fail("Missing a closing quotation mark in string.", p_);
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        const char* text = start;
        auto length = static_cast<std::size_t>(p_ - start);
        if (copied) {
          scratch_.append(pending, p_);
          text = scratch_.data();
          length = scratch_.size();
        }
        ++p_;
        if (length > std::numeric_limits<SizeType>::max()) return fail("String too long.", start);
        return push(Value(text, static_cast<SizeType>(length), allocator_));
      }
      if (c == '\\') {
        if (!copied) {
          scratch_.clear();
          copied = true;
        }
        scratch_.append(pending, p_);
        if (!escape()) return false;
        pending = p_;
        continue;
      }
      if (c < 0x20) return fail("Unescaped control character in string.", p_);
      const std::size_t n = utf8_sequence(p_, end_);
      if (n == 0) return fail("Invalid encoding in string.", p_);
      p_ += n;
    }
  }

  bool hex4(const char* q, unsigned& out) const {
    if (end_ - q < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = q[i];
      unsigned digit;
      if (h >= '0' && h <= '9') {
        digit = static_cast<unsigned>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        digit = static_cast<unsigned>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        digit = static_cast<unsigned>(h - 'A' + 10);
      } else {
        return false;
      }
      out = out * 16 + digit;
    }
    return true;
  }

  // p_ at the backslash; the decoded text goes to scratch_.
  bool escape() {
    if (end_ - p_ < 2) return fail("Missing a closing quotation mark in string.", end_);
    const char e = p_[1];
    char plain = 0;
    switch (e) {
      case '"':
      case '\\':
      case '/':
        plain = e;
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u':
        return unicode_escape();
      default:
        return fail("Invalid escape character in string.", p_ + 1);
    }
    scratch_ += plain;
    p_ += 2;
    return true;
  }

  // A surrogate that is not half of a pair has no character to stand for: it becomes U+FFFD, so
  // the stored text stays UTF-8 (a half pair written out as bytes is not).
  bool unicode_escape() {
    unsigned cp = 0;
    if (!hex4(p_ + 2, cp)) return fail("Incorrect hex digit after \\u escape in string.", p_ + 2);
    p_ += 6;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      unsigned low = 0;
      if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' && hex4(p_ + 2, low) && low >= 0xDC00 &&
          low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        p_ += 6;
      } else {
        cp = kReplacementChar;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = kReplacementChar;
    }
    append_utf8(scratch_, cp);
    return true;
  }

  // The parts of the number at p_, which ends past it; false (and failed) when it is not one.
  struct NumberText {
    const char* start;
    bool minus;
    const char* int_start;
    const char* int_end;
    const char* frac_start;
    const char* frac_end;
    long long exponent;
    bool whole;
  };
  bool scan_number(NumberText& n) {
    n.start = p_;
    n.minus = at('-');
    if (n.minus) ++p_;
    if (p_ == end_ || !is_digit(*p_)) return fail("Invalid value.", p_);
    n.int_start = p_;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    n.int_end = p_;
    n.frac_start = p_;
    n.frac_end = p_;
    n.whole = true;
    if (at('.')) {
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) return fail("Missing fraction part in number.", p_);
      n.frac_start = p_;
      while (p_ != end_ && is_digit(*p_)) ++p_;
      n.frac_end = p_;
      n.whole = false;
    }
    n.exponent = 0;
    if (at('e') || at('E')) {
      ++p_;
      bool negative = false;
      if (at('+') || at('-')) negative = *p_++ == '-';
      if (p_ == end_ || !is_digit(*p_)) return fail("Missing exponent in number.", p_);
      for (; p_ != end_ && is_digit(*p_); ++p_) {
        // Only its order of magnitude matters beyond this, and it must not overflow.
        if (n.exponent < 100'000) n.exponent = n.exponent * 10 + (*p_ - '0');
      }
      if (negative) n.exponent = -n.exponent;
      n.whole = false;
    }
    return true;
  }

  bool number() {
    NumberText n;
    if (!scan_number(n)) return false;
    const auto [start, minus, int_start, int_end, frac_start, frac_end, exponent, whole] = n;
    if (whole && integer(minus, int_start, int_end)) return true;

    double d = 0;
    const auto [end, ec] = std::from_chars(start, p_, d);
    if (ec == std::errc::result_out_of_range) {
      // Beyond the double range one way or the other: its magnitude says which.
      const char* q = int_start;
      while (q != int_end && *q == '0') ++q;
      long long magnitude = int_end - q;
      if (q == int_end) {
        for (const char* f = frac_start; f != frac_end && *f == '0'; ++f) --magnitude;
      }
      if (magnitude + exponent > 0) return fail("Number too big to be stored in double.", start);
      d = minus ? -0.0 : 0.0;
    } else if (ec != std::errc() || end != p_) {
      return fail("Invalid value.", start);
    }
    return push(Value(d));
  }

  // A whole number in the narrowest integer type that holds it; false when none does.
  bool integer(bool minus, const char* first, const char* last) {
    std::uint64_t m = 0;
    const auto [end, ec] = std::from_chars(first, last, m);
    if (ec != std::errc() || end != last) return false;
    if (!minus) return m <= 0xFFFFFFFFu ? push(Value(static_cast<unsigned>(m))) : push(Value(m));
    if (m <= 0x80000000u) return push(Value(static_cast<int>(-static_cast<std::int64_t>(m))));
    if (m < 0x8000000000000000u) return push(Value(-static_cast<std::int64_t>(m)));
    if (m == 0x8000000000000000u) return push(Value(std::numeric_limits<std::int64_t>::min()));
    return false;
  }

  const char* p_;
  const char* begin_;
  const char* end_;
  rapidjson::Document::AllocatorType& allocator_;
  int max_depth_;
  Place next_;  // where the next container opened stands
  std::vector<Level> stack_;
  std::string closers_;        // of the containers open in a skipped value, innermost last
  std::vector<Value> values_;  // finished values whose container is still open, then the root
  std::string scratch_;
  bool too_deep_ = false;
  const char* error_ = "";
  std::size_t error_at_ = 0;
};

}  // namespace

Result<std::shared_ptr<rapidjson::Document>> read_json_document(std::string_view text, int max_depth,
                                                                const RecordFields* only) {
  using R = Result<std::shared_ptr<rapidjson::Document>>;
  auto doc = std::make_shared<rapidjson::Document>();
  JsonReader reader(text, doc->GetAllocator(), max_depth, only);
  if (!reader.run()) {
    if (reader.too_deep()) return R::failure(kErrTooDeep);
    return R::failure(std::string("invalid JSON: ") + reader.error() + " at offset " +
                      std::to_string(reader.error_offset()));
  }
  static_cast<Value&>(*doc).Swap(reader.root());
  return doc;
}

}  // namespace ryx::veldran_data
