/*
 * Replaces the application's user-facing views and ports with recorders that a test can read back.
 * Most calls just store the latest value, bump a counter or append to a log under the object's own
 * mutex. The dialogs also reply: a question is logged, takes the next scripted answer from the
 * front of its queue, and has its callback posted to the event loop given through answer_on().
 * That loop has to be set before a question is asked, or its callback is dropped.
 */
#include "platform/sim/views/sim_views.h"

namespace ryx::sim {

void SimDialogs::push_yes_no(bool answer) {
  std::lock_guard lk(mu_);
  yes_no_.push_back(answer);
}

void SimDialogs::push_file(std::optional<std::filesystem::path> answer) {
  std::lock_guard lk(mu_);
  files_.push_back(std::move(answer));
}

// Only the address is kept, so the loop must outlive every question asked after this.
void SimDialogs::answer_on(EventLoop& loop) {
  std::lock_guard lk(mu_);
  loop_ = &loop;
}

// Copies the loop pointer under the lock and posts after releasing it, so mu_ is not held while
// the loop's own code runs. A failed post is ignored, which to the asker looks the same as having
// no loop.
void SimDialogs::_answer(std::function<void()> answer) {
  EventLoop* loop = nullptr;
  {
    std::lock_guard lk(mu_);
    loop = loop_;
  }
  if (loop) (void)loop->post(std::move(answer));
}

// The answer is chosen when the question is asked, not when the callback runs. With a single true
// in the script, the first question gets yes and the second gets no. The scripted answer is used
// up even if no loop is set.
void SimDialogs::ask_yes_no(const std::string& title, const std::string& text, YesNoAnswer on_answer) {
  bool yes = false;
  {
    std::lock_guard lk(mu_);
    shown_.push_back({"yes_no", title, text, {}});
    if (!yes_no_.empty()) {
      yes = yes_no_.front();
      yes_no_.pop_front();
    }
  }
  _answer([on_answer = std::move(on_answer), yes] { on_answer(yes); });
}

void SimDialogs::show_error(const std::string& title, const std::string& text) {
  std::lock_guard lk(mu_);
  shown_.push_back({"error", title, text, {}});
}

void SimDialogs::show_info(const std::string& title, const std::string& text) {
  std::lock_guard lk(mu_);
  shown_.push_back({"info", title, text, {}});
}

// Logs the request and takes the next path. An empty result means either a scripted cancel or a
// script that has run out; the callback can't tell them apart.
std::optional<std::filesystem::path> SimDialogs::_next_file(const char* kind,
                                                            const FileDialogOptions& options) {
  std::lock_guard lk(mu_);
  shown_.push_back({kind, options.title, "", options});
  if (files_.empty()) return std::nullopt;
  auto a = files_.front();
  files_.pop_front();
  return a;
}

void SimDialogs::ask_save_file(const FileDialogOptions& options, FileAnswer on_answer) {
  // The capture calls _next_file while the lambda is being built, so its lock is released before
  // _answer takes the same mutex, and answers follow the order of asking.
  _answer([on_answer = std::move(on_answer), path = _next_file("save_file", options)] { on_answer(path); });
}

void SimDialogs::ask_open_file(const FileDialogOptions& options, FileAnswer on_answer) {
  _answer([on_answer = std::move(on_answer), path = _next_file("open_file", options)] { on_answer(path); });
}

std::vector<SimDialogs::Shown> SimDialogs::shown() const {
  std::lock_guard lk(mu_);
  return shown_;
}

// Forgets only the log; scripted answers still waiting and the loop stay in place.
void SimDialogs::clear() {
  std::lock_guard lk(mu_);
  shown_.clear();
}

// Counts every call, even with an unchanged list. The selection is left alone, so it may refer to
// the previous entries until show_selection is called.
void SimPresetList::show_entries(const std::vector<PresetListEntry>& entries) {
  std::lock_guard lk(mu_);
  entries_ = entries;
  ++refreshes_;
}

void SimPresetList::show_selection(std::optional<int> index) {
  std::lock_guard lk(mu_);
  selection_ = index;
}

void SimPresetList::scroll_into_view(int index) {
  std::lock_guard lk(mu_);
  scrolled_ = index;
}

std::vector<PresetListEntry> SimPresetList::entries() const {
  std::lock_guard lk(mu_);
  return entries_;
}

std::optional<int> SimPresetList::selection() const {
  std::lock_guard lk(mu_);
  return selection_;
}

int SimPresetList::refreshes() const {
  std::lock_guard lk(mu_);
  return refreshes_;
}

std::optional<int> SimPresetList::last_scrolled() const {
  std::lock_guard lk(mu_);
  return scrolled_;
}

void SimTray::start() {
  std::lock_guard lk(mu_);
  running_ = true;
}

// Counts whether or not the tray is running.
void SimTray::refresh_menu() {
  std::lock_guard lk(mu_);
  ++refreshes_;
}

void SimTray::stop() {
  std::lock_guard lk(mu_);
  running_ = false;
}

bool SimTray::running() const {
  std::lock_guard lk(mu_);
  return running_;
}

int SimTray::menu_refreshes() const {
  std::lock_guard lk(mu_);
  return refreshes_;
}

// The size arguments are not recorded; only the title and visibility can be checked.
void SimRootWindow::create(const std::string& title, int, int, int, int) {
  std::lock_guard lk(mu_);
  title_ = title;
  visible_ = true;
}

void SimRootWindow::hide() {
  std::lock_guard lk(mu_);
  visible_ = false;
}

void SimRootWindow::destroy() {
  std::lock_guard lk(mu_);
  visible_ = false;
  // Lets a test tell a destroyed window from a hidden one, since both read as not visible.
  destroyed_ = true;
}

std::string SimRootWindow::title() const {
  std::lock_guard lk(mu_);
  return title_;
}

bool SimRootWindow::visible() const {
  std::lock_guard lk(mu_);
  return visible_;
}

bool SimRootWindow::destroyed() const {
  std::lock_guard lk(mu_);
  return destroyed_;
}

void SimOptics::_apply_now(const OpticsValues& values, const std::string& target) {
  std::lock_guard lk(mu_);
  calls_.push_back({"apply_now", values, "", target});
}

// Records the end values at once with no steps in between, and leaves out the duration.
void SimOptics::fade_to(const OpticsValues& values, const std::string& target, std::optional<int>) {
  std::lock_guard lk(mu_);
  calls_.push_back({"fade_to", values, "", target});
}

void SimOptics::show_osd(const std::string& text, const std::string& target) {
  std::lock_guard lk(mu_);
  calls_.push_back({"osd", {}, text, target});
}

void SimOptics::_apply_preset(const config::Json& preset) {
  std::lock_guard lk(mu_);
  // Keeps only the preset's name, in the text field; a preset without one is logged with empty
  // text.
  calls_.push_back({"apply_preset", {}, preset.value("name", std::string()), ""});
}

std::vector<SimOptics::Call> SimOptics::calls() const {
  std::lock_guard lk(mu_);
  return calls_;
}

void SimOptics::clear() {
  std::lock_guard lk(mu_);
  calls_.clear();
}

// Counts calls, not keys, and does so whatever available() answers.
void SimHotkeys::register_hotkeys() {
  std::lock_guard lk(mu_);
  ++registrations_;
}

void SimHotkeys::remove_all() {
  std::lock_guard lk(mu_);
  ++removals_;
}

int SimHotkeys::registrations() const {
  std::lock_guard lk(mu_);
  return registrations_;
}

int SimHotkeys::removals() const {
  std::lock_guard lk(mu_);
  return removals_;
}

// An empty version replaces the stored one and counts as an update too.
void SimUpdateView::show_update_banner(const std::optional<std::string>& version) {
  std::lock_guard lk(mu_);
  banner_ = version;
  ++banner_updates_;
}

void SimUpdateView::set_tray_update_item(const std::optional<std::string>& version) {
  std::lock_guard lk(mu_);
  // Version "1.2.0" is stored as "Install update v1.2.0", while no version removes the item. The
  // explicit optional gives both branches of the conditional a common type.
  tray_item_ = version ? std::optional<std::string>("Install update v" + *version) : std::nullopt;
}

std::optional<std::string> SimUpdateView::banner() const {
  std::lock_guard lk(mu_);
  return banner_;
}

std::optional<std::string> SimUpdateView::tray_item() const {
  std::lock_guard lk(mu_);
  return tray_item_;
}

int SimUpdateView::banner_updates() const {
  std::lock_guard lk(mu_);
  return banner_updates_;
}

}  // namespace ryx::sim
