#pragma once
// Reads dump JSON text (RFC 8259) into a read-only document. Our own reader instead of the
// library's: its number conversion misreads or refuses valid forms such as 0e100 or -0E+400, and
// it lets an escaped lone surrogate through as bytes that are not UTF-8, which the next read of a
// cache file then refuses.
//
// - Numbers: integers become the document's integer types as wide as they need (a value beyond
//   64 bits becomes a double); every other form is converted to the nearest double. A value too
//   large for a double is refused; one too small becomes a zero of its sign.
// - Strings: UTF-8 is checked; an escaped surrogate that is not half of a pair becomes U+FFFD.
// - Nesting deeper than `max_depth` containers is refused, and nothing recurses, so neither can
//   exhaust the stack.
// - With `only` given, the members of its records that it does not keep are stepped over instead
//   of read: their brackets must pair up and their strings end, within the depth bound, but what
//   they hold is neither checked nor built (bytes nobody reads cannot hurt the document).
#include <rapidjson/document.h>

#include <memory>
#include <span>
#include <string_view>

#include "platform/result.h"

namespace ryx::veldran_data {

inline constexpr const char* kErrTooDeep = "JSON nested too deeply";

// The records of one kind in a document and the members of them that are read. The records are
// the values reached through `path` from the root (for `within`, from the kept member of the
// enclosing record that the path names first): a member name per object ("*" for any name), "[]"
// for the elements of an array. A value of another kind on the way has no records below it, and
// records are objects.
struct RecordFields {
  std::span<const std::string_view> path;
  std::span<const std::string_view> kept;
  std::span<const RecordFields> within;  // records inside kept members
};

// Fails with kErrTooDeep, or with "invalid JSON: <reason> at offset <n>".
Result<std::shared_ptr<rapidjson::Document>> read_json_document(std::string_view text, int max_depth,
                                                                const RecordFields* only = nullptr);

}  // namespace ryx::veldran_data
