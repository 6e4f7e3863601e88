/*
 * Builds a simulated machine from a JSON display list and hands its parts to the engine as
 * services. The display list is validated first, then becomes both the stored specs and the
 * outputs of the simulated platform. Scripted dialog answers wait in queues until the engine asks,
 * and are then posted to its event loop, which must be set beforehand for them to arrive. Mutexes
 * guard the dialog queues and the foreground name, because scripting calls and the engine may use
 * them from different threads.
 */
#include "app/harness/sim_machine.h"

#include <climits>
#include <nlohmann/json.hpp>
#include <type_traits>

namespace ryx::harness {

namespace {

using Json = nlohmann::json;

// An absent key is a success and leaves the default in `out`; a value of the wrong type fills
// `error` and leaves `out` untouched.
template <class T>
bool read_field(const Json& obj, const char* key, T& out, std::string& error, size_t index) {
  auto it = obj.find(key);
  if (it == obj.end()) return true;
  bool ok = false;
  if constexpr (std::is_same_v<T, bool>) {
    ok = it->is_boolean();
  } else if constexpr (std::is_same_v<T, int>) {
    // The number is looked at as 64 bits before it is narrowed, so 3000000000 is refused instead
    // of wrapping to a negative int.
    ok = it->is_number_integer() && it->get<int64_t>() >= INT32_MIN && it->get<int64_t>() <= INT32_MAX;
  } else {
    ok = it->is_string();
  }
  if (!ok) {
    error = "display " + std::to_string(index) + ": \"" + key + "\" has the wrong type";
    return false;
  }
  out = it->get<T>();
  return true;
}

}  // namespace

Result<std::vector<SimDisplaySetup>> parse_sim_displays(const std::string& json_text) {
  using R = Result<std::vector<SimDisplaySetup>>;
  // Only a truly empty text gives the default display. The text "[]" gives a machine with no
  // displays, and blanks alone fail as invalid JSON.
  if (json_text.empty()) {
    SimDisplaySetup one;
    one.name = "\\\\.\\DISPLAY1";
    one.adapter = "Sim Adapter";
    return std::vector<SimDisplaySetup>{one};
  }
  // With exceptions turned off, a syntax error comes back as a discarded value, which has to be
  // tested before any other use.
  Json doc = Json::parse(json_text, nullptr, false);
  if (doc.is_discarded()) return R::failure("not valid JSON");
  if (!doc.is_array()) return R::failure("not a JSON array");
  std::vector<SimDisplaySetup> out;
  for (size_t i = 0; i < doc.size(); ++i) {
    const Json& d = doc[i];
    if (!d.is_object()) return R::failure("display " + std::to_string(i) + " is not an object");
    SimDisplaySetup s;
    // Default names count from 1 by position, and a given name may collide with one: if the first
    // display is named as DISPLAY2 and the second has no name, the duplicate check below refuses
    // the list.
    s.name = "\\\\.\\DISPLAY" + std::to_string(i + 1);
    s.adapter = "Sim Adapter";
    std::string error;
    if (!read_field(d, "name", s.name, error, i) || !read_field(d, "string", s.adapter, error, i) ||
        !read_field(d, "x", s.x, error, i) || !read_field(d, "y", s.y, error, i) ||
        !read_field(d, "w", s.width, error, i) || !read_field(d, "h", s.height, error, i) ||
        !read_field(d, "attached", s.attached, error, i) || !read_field(d, "accepts", s.accepts, error, i) ||
        !read_field(d, "settings", s.settings, error, i) || !read_field(d, "hdr", s.hdr, error, i) ||
        !read_field(d, "band", s.band, error, i))
      return R::failure(error);
    if (s.width <= 0 || s.height <= 0)
      return R::failure("display " + std::to_string(i) + ": w and h must be positive");
    // Names must be unique because ramps are set, looked up and reported by name.
    for (const auto& earlier : out)
      if (earlier.name == s.name) return R::failure("display name \"" + s.name + "\" appears twice");
    out.push_back(std::move(s));
  }
  return out;
}

bool CountingDisplays::set_gamma_ramp(const std::string& device_name, const platform::GammaRamp& ramp) {
  // One lock spans the write and the clearing of the log, so concurrent writers take turns. The
  // counter is atomic because accepted_writes reads it without this lock.
  std::lock_guard lk(mu_);
  const bool ok = inner_.set_gamma_ramp(device_name, ramp);
  inner_.clear_calls();
  if (ok) accepted_.fetch_add(1);
  return ok;
}

void ScriptedDialogs::push_yes_no(bool answer) {
  std::lock_guard lk(mu_);
  yes_no_.push_back(answer);
}

void ScriptedDialogs::push_save(std::optional<std::filesystem::path> answer) {
  std::lock_guard lk(mu_);
  save_.push_back(std::move(answer));
}

void ScriptedDialogs::push_open(std::optional<std::filesystem::path> answer) {
  std::lock_guard lk(mu_);
  open_.push_back(std::move(answer));
}

// Keeps only a pointer, so the loop must stay alive for as long as questions may be asked.
void ScriptedDialogs::answer_on(EventLoop& loop) {
  std::lock_guard lk(mu_);
  loop_ = &loop;
}

void ScriptedDialogs::_answer(std::function<void()> answer) {
  EventLoop* loop = nullptr;
  {
    std::lock_guard lk(mu_);
    // The pointer is copied under the lock and the post happens after its release, so mu_ is not
    // held while the loop is at work.
    loop = loop_;
  }
  if (loop) (void)loop->post(std::move(answer));
}

// The caller must already hold mu_, which is not recursive, so this cannot lock it itself. A
// queued nullopt cancels one dialog and uses up its place: after null and then "a", the first
// dialog is cancelled and the second gets "a".
std::optional<std::filesystem::path> ScriptedDialogs::_next(
    std::deque<std::optional<std::filesystem::path>>& queue) {
  if (queue.empty()) return std::nullopt;
  auto answer = std::move(queue.front());
  queue.pop_front();
  return answer;
}

void ScriptedDialogs::ask_yes_no(const std::string&, const std::string&, YesNoAnswer on_answer) {
  // The answer is fixed when the question is asked, not when the callback runs, so an answer
  // pushed in between serves the next question.
  bool yes = false;
  {
    std::lock_guard lk(mu_);
    if (!yes_no_.empty()) {
      yes = yes_no_.front();
      yes_no_.pop_front();
    }
  }
  _answer([on_answer = std::move(on_answer), yes] { on_answer(yes); });
}

void ScriptedDialogs::show_error(const std::string&, const std::string& text) {
  std::lock_guard lk(mu_);
  // Errors and infos share one list in order of arrival; the title is not kept.
  messages_.push_back(text);
}

void ScriptedDialogs::show_info(const std::string&, const std::string& text) {
  std::lock_guard lk(mu_);
  messages_.push_back(text);
}

void ScriptedDialogs::ask_save_file(const FileDialogOptions&, FileAnswer on_answer) {
  std::optional<std::filesystem::path> path;
  {
    std::lock_guard lk(mu_);
    path = _next(save_);
  }
  _answer([on_answer = std::move(on_answer), path] { on_answer(path); });
}

void ScriptedDialogs::ask_open_file(const FileDialogOptions&, FileAnswer on_answer) {
  std::optional<std::filesystem::path> path;
  {
    std::lock_guard lk(mu_);
    path = _next(open_);
  }
  _answer([on_answer = std::move(on_answer), path] { on_answer(path); });
}

std::vector<std::string> ScriptedDialogs::messages() const {
  std::lock_guard lk(mu_);
  return messages_;
}

SimMachine::SimMachine(const std::vector<SimDisplaySetup>& specs) : display_specs(specs) {
  std::vector<platform::sim::SimDisplays::Output> outputs;
  for (const auto& s : specs) {
    platform::sim::SimDisplays::Output o;
    o.device = {s.name, s.adapter, s.attached};
    // Without a rectangle the output stands for a display whose current settings cannot be read.
    if (s.settings) o.rect = platform::DisplayRect{s.x, s.y, s.width, s.height};
    o.refuse_gamma = !s.accepts;
    o.advanced_color = s.hdr;
    o.refuse_out_of_band = s.band;
    outputs.push_back(std::move(o));
  }
  sim_displays.set_outputs(std::move(outputs));
}

// Hands out raw pointers to this object's members, so the machine must outlive the engine that
// uses them.
AppServices SimMachine::app_services(const config::ConfigPaths& paths) {
  AppServices s;
  s.clock = &clock;
  s.paths = paths;
  s.secret_box = &secret_box;
  s.autostart = &autostart;
  // The counting wrapper is given out, not sim_displays, or the ramp writes in the state report
  // would stay at zero.
  s.displays = &displays;
  s.foreground = &sim_foreground;
  s.keyboard_hook = &hook;
  s.root = &root;
  s.preset_list = &preset_list;
  s.dialogs = &dialogs;
  s.tray = &tray;
  s.dimmer_window = &dimmer;
  s.banners = &banners;
  s.self_exe = "ryxhelper.exe";
  s.http = http.get();
  return s;
}

void SimMachine::set_foreground(const std::string& exe) {
  // Both copies change under one lock, so two calls at once cannot leave the reported name
  // different from the one the engine sees.
  std::lock_guard lk(mu_);
  foreground_ = exe;
  sim_foreground.set_executable(exe);
}

std::string SimMachine::foreground() const {
  std::lock_guard lk(mu_);
  return foreground_;
}

}  // namespace ryx::harness
