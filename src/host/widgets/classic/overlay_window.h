#pragma once
// The classic overlay: a borderless, top-most panel over the game with the preset choice, the
// editor's five sliders, the cycle button and Save / Reset / Open app. It only mirrors the
// model's values and posts the user's actions; the model decides when it shows and where it
// first appears. GUI thread, except the view's calls, which queue onto it.
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "classic/overlay.h"
#include "host/widgets/classic/classic_context.h"
#include "platform/window_focus.h"

namespace ryx::host {

class OverlayWindow : public QWidget {
  Q_OBJECT
 public:
  // taker: none where the platform has no way to take the foreground (tests).
  OverlayWindow(ClassicContext& ctx, platform::ForegroundTaker* taker);

  // Shows, raises and activates it, takes the foreground from the game and focuses it.
  void show_in_front();

  QComboBox* preset_box() const { return presets_; }
  // In the order Gamma, Brightness, Contrast, Warmth, Dim.
  const std::vector<QSlider*>& sliders() const { return sliders_; }
  const std::vector<QLabel*>& value_labels() const { return values_; }
  QPushButton* button(const QString& text) const;

 private:
  void _add_slider(QGridLayout* grid, int row, const char* label, Observable<double>& var, double lo,
                   double hi, double scale, classic::SliderFormat format);
  void _restyle();

  ClassicContext& ctx_;
  platform::ForegroundTaker* taker_;
  QWidget* body_ = nullptr;
  QComboBox* presets_ = nullptr;
  std::vector<QSlider*> sliders_;
  std::vector<QLabel*> values_;
  bool mirroring_ = false;  // a value coming from the model, not from the user
};

// The model's view of the overlay: each call queues onto the GUI thread; the sizes are kept
// current by the window and read from the engine thread.
class QtOverlayView final : public classic::OverlayView {
 public:
  void bind(OverlayWindow* window);

  void show() override;
  void hide() override;
  void move(int x, int y) override;
  int requested_width() const override { return state_->width.load(); }
  int primary_screen_width() const override { return state_->screen_width.load(); }

 private:
  // Shared with the queued calls, which may run after the view is gone.
  struct State {
    QPointer<OverlayWindow> window;
    std::atomic<int> width{0};
    std::atomic<int> screen_width{0};
    void measure();
  };
  void _on_gui(std::function<void(OverlayWindow&, State&)> fn);

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace ryx::host
