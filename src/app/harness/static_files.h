#pragma once
// Files of the pages' folder served over HTTP. A request path never leaves the folder: it is
// percent-decoded once, and refused when it is malformed or holds a NUL, a backslash, a control
// character, an empty, "." or ".." segment; the resolved file (symbolic links followed) must lie
// inside the folder and be a regular file.
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "app/harness/http_server.h"

namespace ryx::harness {

// The status to answer when a path is refused or names nothing servable.
struct StaticRefusal {
  int status = 404;
  std::string reason;
};

// `url_path` is the part after the folder's prefix, without the query ("css/app.css").
std::variant<std::filesystem::path, StaticRefusal> resolve_static_path(const std::filesystem::path& root,
                                                                       std::string_view url_path);

// The Content-Type of a file by its extension (case-insensitive); unknown ones are octet streams.
std::string mime_type_for(const std::filesystem::path& file);

// The whole answer: the file with its type, or the refusal as {"error": ...}.
HttpResponse serve_static(const std::filesystem::path& root, std::string_view url_path);

}  // namespace ryx::harness
