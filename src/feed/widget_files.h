#pragma once
// The widget's own files, served from its folder. A request path is used as sent (never
// percent-decoded); backslashes count as separators, "." and ".." parts are resolved without
// rising above the folder, and the result, links resolved, must lie inside the folder by whole
// path components and be a regular file.
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace ryx::icue_bridge {

struct WidgetFile {
  std::filesystem::path path;
  std::string content_type;
};

// 403: the path leaves the folder; 404: no such regular file.
struct WidgetRefusal {
  int status = 404;
};

// `rel`: the request path without its leading "/" ("resources/icon.svg").
std::variant<WidgetFile, WidgetRefusal> resolve_widget_file(const std::filesystem::path& root,
                                                            std::string_view rel);

// "/" + rel with backslashes as "/", "." and ".." resolved, never above "/", leading "/" dropped.
std::string _normalize_rel(std::string_view rel);

// The standard type of a file's extension; "application/octet-stream" when unknown.
std::string _mime_type(const std::filesystem::path& file);

}  // namespace ryx::icue_bridge
