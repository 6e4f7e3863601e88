/*
 * Turns starting with the desktop session on or off through a single .desktop file in the
 * autostart directory. That file is the only record of the setting: switching on replaces it
 * whole, switching off deletes it, and the query reads and parses it anew on each call. Both the
 * query and the change check the entry name before building a path from it. Values pass through
 * escaping on the way out, and the Exec command is quoted before that.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/os.h"
#include "platform/x11/x11_backends.h"

namespace fs = std::filesystem;

namespace ryx::platform::x11 {

namespace {

// Desktop Entry string values escape backslash and control characters.
std::string escape_string_value(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The name becomes one component of the entry's path: a slash would lead into another directory,
// and a NUL would cut the path short at c_str(). The explicit length 2 keeps the NUL in the
// searched set.
bool valid_entry_name(const std::string& name) {
  return !name.empty() && name.find_first_of(std::string_view("/\0", 2)) == std::string::npos &&
         name != "." && name != "..";
}

// Dropping a trailing '\r' lets files with CRLF line ends pass the exact comparisons in
// is_enabled_entry.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// True for a [Desktop Entry] of an application with a command that the session will start.
// Hidden=true is how desktops record "turned off" in a user's copy of an entry.
bool is_enabled_entry(std::string_view text) {
  bool in_group = false, is_application = false, has_exec = false, hidden = false;
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = trim(text.substr(0, eol));
    // Without a final newline, eol is npos: the line above took all the rest, and the emptied text
    // ends the loop.
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Any other group header switches this off again, so an Exec in a later group does not
      // count.
      in_group = line == "[Desktop Entry]";
      continue;
    }
    size_t eq = line.find('=');
    if (!in_group || eq == std::string_view::npos) continue;
    std::string_view key = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    if (key == "Type") is_application = value == "Application";
    if (key == "Exec") has_exec = !value.empty();
    if (key == "Hidden") hidden = value == "true";
    if (key == "X-GNOME-Autostart-enabled" && value == "false") hidden = true;
  }
  return is_application && has_exec && !hidden;
}

}  // namespace

std::string desktop_exec_value(const std::string& exe) {
  // Quoting comes first, then the string escapes are applied to the result: a literal backslash
  // ends up as four. '%' starts a field code anywhere in Exec, quoted or not.
  std::string quoted = "\"";
  for (char c : exe) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  // For example, /opt/a$b is first quoted as "/opt/a\$b" and then written as "/opt/a\\$b"; a
  // reader undoes the two layers in reverse.
  return escape_string_value(quoted);
}

fs::path default_autostart_dir() {
  // An unset, empty or relative value falls through to .config in the home directory.
  if (auto config = os::get_env("XDG_CONFIG_HOME"); config && fs::path(*config).is_absolute()) {
    return fs::path(*config) / "autostart";
  }
  return os::home_dir() / ".config" / "autostart";
}

X11Autostart::X11Autostart(std::string entry_name, fs::path exe, fs::path autostart_dir)
    : entry_name_(std::move(entry_name)), exe_(std::move(exe)), dir_(std::move(autostart_dir)) {}

fs::path X11Autostart::entry_path() const { return dir_ / (entry_name_ + ".desktop"); }

bool X11Autostart::enabled() {
  if (!valid_entry_name(entry_name_)) return false;
  auto text = os::read_file(entry_path());
  // An entry that cannot be read counts as off.
  return text.ok() && is_enabled_entry(*text);
}

Status X11Autostart::set(bool on) {
  if (!valid_entry_name(entry_name_)) return Status::failure("invalid autostart entry name");
  if (on) {
    // Writing the whole entry also drops a Hidden=true left by a desktop, which would otherwise
    // keep enabled() false.
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + escape_string_value(entry_name_) +
                        "\nExec=" + desktop_exec_value(exe_.string()) +
                        "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return os::replace_file_atomically(entry_path(), entry);
  }
  // ENOENT and ENOTDIR mean there is no entry to remove, so switching off twice succeeds.
  if (::unlink(entry_path().c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
    return Status::failure("cannot remove " + entry_path().string() + ": " + std::strerror(errno));
  }
  return Status::success();
}

}  // namespace ryx::platform::x11
