#pragma once
// The classic quick search's window: a frameless, always-on-top palette with the field, the result
// list, the card and the hint. It mirrors the model's list, card and field and posts the keys; the
// model decides every line and card. GUI thread, except the view, which any thread may call.
#include <QPointer>
#include <QWidget>

#include "classic/quick_search.h"
#include "host/widgets/classic/classic_context.h"
#include "platform/window_focus.h"

class QLineEdit;
class QListWidget;

namespace ryx::host {

class CardView;

inline constexpr const char* QUICK_SEARCH_TITLE = "Ryx Helper quick search";
inline constexpr const char* QUICK_SEARCH_HINT =
    "type anything: presets · items · quests · maps  ·  $=items only  #=amount needed  ·  up/down · Enter · "
    "Esc";

class QuickSearchWindow : public QWidget {
  Q_OBJECT
 public:
  // taker: how this build takes the foreground from another program (nullptr: Qt activation only).
  QuickSearchWindow(ClassicContext& ctx, platform::ForegroundTaker* taker);

  void show_palette(bool place_first);
  void focus_palette();

  QLineEdit* field() const { return field_; }
  QListWidget* list() const { return list_; }
  CardView* card() const { return card_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void post(std::function<void(classic::QuickSearch&)> action);

  ClassicContext& ctx_;
  platform::ForegroundTaker* taker_;
  QLineEdit* field_;
  QListWidget* list_;
  CardView* card_;
};

// The model's view of the palette: each call is queued onto the GUI thread and reaches the window
// once it exists.
class QuickSearchViewImpl final : public classic::QuickSearchView {
 public:
  void set_window(QuickSearchWindow* window) { window_ = window; }
  void show_palette(bool place_first) override;
  void focus_palette() override;
  void hide_palette() override;

 private:
  void queue(std::function<void(QuickSearchWindow&)> fn);
  QObject anchor_;  // made on the GUI thread with the host
  QPointer<QuickSearchWindow> window_;
};

}  // namespace ryx::host
