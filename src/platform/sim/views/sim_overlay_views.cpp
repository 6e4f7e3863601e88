/*
 * Stands in for the dimmer and banner windows by keeping their state in memory and logging the
 * calls that drive them. The dimmer holds one state plus an ordered call log, and logs a call
 * before deciding whether it succeeds, so refused attempts can be read back too. Each banner is a
 * thin handle onto a record in the storage it shares with its factory, and its calls edit that
 * record. Readers get copies taken under the same mutex the writers use.
 */
#include "platform/sim/views/sim_overlay_views.h"

namespace ryx::sim {

void SimDimmerWindow::refuse_click_through(bool refuse) {
  std::lock_guard lk(mu_);
  refuse_ = refuse;
  // Drops the style at once, so state() shows the loss before the next check. Turning refusal off
  // does not bring the style back; that takes another apply_click_through().
  if (refuse) state_.click_through = false;
}

void SimDimmerWindow::fail_create(bool fail) {
  std::lock_guard lk(mu_);
  fail_create_ = fail;
}

void SimDimmerWindow::set_capture_available(bool available) {
  std::lock_guard lk(mu_);
  capture_available_ = available;
}

bool SimDimmerWindow::capture_exclusion_available() const {
  std::lock_guard lk(mu_);
  return capture_available_;
}

bool SimDimmerWindow::set_capture_excluded(bool excluded) {
  std::lock_guard lk(mu_);
  calls_.push_back({"capture", excluded ? 1.0 : 0.0});
  // Both failures leave capture_excluded as it was, yet the attempt is already in the log.
  if (!capture_available_ || !state_.exists) return false;
  state_.capture_excluded = excluded;
  return true;
}

bool SimDimmerWindow::create(const platform::DisplayRect& rect) {
  std::lock_guard lk(mu_);
  calls_.push_back({"create", 0.0});
  // A failed create changes nothing but the log: creations and any existing window's state stay as
  // they were.
  if (fail_create_) return false;
  state_.exists = true;
  state_.visible = false;
  state_.opacity = 0.0;
  state_.rect = rect;
  // A new window starts with neither style, so both must be applied again after every create.
  state_.click_through = false;
  state_.capture_excluded = false;
  ++state_.creations;
  return true;
}

bool SimDimmerWindow::apply_click_through() {
  std::lock_guard lk(mu_);
  calls_.push_back({"click_through", 0.0});
  state_.click_through = state_.exists && !refuse_;
  return state_.click_through;
}

void SimDimmerWindow::set_opacity(double opacity) {
  std::lock_guard lk(mu_);
  calls_.push_back({"opacity", opacity});
  state_.opacity = opacity;
}

void SimDimmerWindow::show_on_top() {
  std::lock_guard lk(mu_);
  // Stores the opacity in force at this moment, so set_opacity(0.4) followed by a show logs
  // {"show", 0.4}. The log thus tells whether the opacity was set before or after showing.
  calls_.push_back({"show", state_.opacity});
  if (state_.exists) state_.visible = true;
}

void SimDimmerWindow::hide() {
  std::lock_guard lk(mu_);
  calls_.push_back({"hide", 0.0});
  state_.visible = false;
}

void SimDimmerWindow::destroy() {
  std::lock_guard lk(mu_);
  calls_.push_back({"destroy", 0.0});
  // Counts only when a window exists: one create followed by two destroys gives one destruction
  // but two log entries. Opacity and rect keep their last values.
  if (state_.exists) ++state_.destructions;
  state_.exists = false;
  state_.visible = false;
  state_.click_through = false;
  state_.capture_excluded = false;
}

SimDimmerWindow::State SimDimmerWindow::state() const {
  std::lock_guard lk(mu_);
  return state_;
}

std::vector<SimDimmerWindow::Call> SimDimmerWindow::calls() const {
  std::lock_guard lk(mu_);
  return calls_;
}

void SimDimmerWindow::clear_calls() {
  std::lock_guard lk(mu_);
  calls_.clear();
}

// A banner that writes into the factory's record of it, so the record outlives the window.
class SimBannerFactory::Window final : public BannerWindow {
 public:
  // The record is addressed by index because the vector may move its elements as more banners are
  // added. Records are only ever appended, so the index stays right.
  Window(std::shared_ptr<Shared> shared, size_t index) : shared_(std::move(shared)), index_(index) {}

  void set_text(const std::string& text) override {
    edit("text", [&](Banner& b) { b.text = text; });
  }
  BannerSize requested_size() override {
    std::lock_guard lk(shared_->mu);
    shared_->banners[index_].calls.emplace_back("size");
    return shared_->size;
  }
  void move(int x, int y) override {
    edit("move", [&](Banner& b) {
      b.x = x;
      b.y = y;
    });
  }
  void set_opacity(double opacity) override {
    edit("opacity", [&](Banner& b) {
      b.opacity = opacity;
      b.opacities.push_back(opacity);
    });
  }
  void show_on_top() override {
    edit("show", [](Banner& b) { b.visible = true; });
  }
  void apply_minimal_click_through() override {
    edit("click_through", [](Banner& b) { ++b.minimal_click_through; });
  }
  void hide() override {
    edit("hide", [](Banner& b) { b.visible = false; });
  }
  void destroy() override {
    edit("destroy", [](Banner& b) {
      b.visible = false;
      b.destroyed = true;
    });
  }

 private:
  // Logs the call and applies the change under one lock, so a reader never sees one without the
  // other. The callable runs with the mutex held and must not lock it again.
  template <class F>
  void edit(const char* call, F&& f) {
    std::lock_guard lk(shared_->mu);
    Banner& b = shared_->banners[index_];
    b.calls.emplace_back(call);
    f(b);
  }

  std::shared_ptr<Shared> shared_;
  size_t index_;
};

void SimBannerFactory::set_requested_size(BannerSize size) {
  std::lock_guard lk(shared_->mu);
  shared_->size = size;
}

void SimBannerFactory::fail_create(bool fail) {
  std::lock_guard lk(shared_->mu);
  shared_->fail = fail;
}

std::unique_ptr<BannerWindow> SimBannerFactory::make_banner() {
  std::lock_guard lk(shared_->mu);
  if (shared_->fail) return nullptr;
  shared_->banners.emplace_back();
  // The new record is the last one, so the third banner gets index 2. Failed attempts return
  // earlier and leave no record or gap.
  return std::make_unique<Window>(shared_, shared_->banners.size() - 1);
}

std::vector<SimBannerFactory::Banner> SimBannerFactory::banners() const {
  std::lock_guard lk(shared_->mu);
  return shared_->banners;
}

int SimBannerFactory::creations() const {
  std::lock_guard lk(shared_->mu);
  return static_cast<int>(shared_->banners.size());
}

}  // namespace ryx::sim
