#pragma once
// gzip decoding for backends whose system library cannot be relied on to decode answers itself.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace ryx::net {

// Decodes one gzip member. Fails with kErrTooLarge once the output would pass `max_output`, and
// with a short text on a corrupt, truncated or checksum-failing stream.
Result<std::string> gunzip(std::string_view data, std::size_t max_output);

}  // namespace ryx::net
