#pragma once
// The classic window: header, the nine tabs and the status bar. Built hidden once the classic
// model exists; closing it hides it to the tray or quits (the model decides). GUI thread.
#include <QLabel>
#include <QTabWidget>
#include <QWidget>

#include "host/widgets/classic/classic_context.h"

namespace ryx::host {

// The tab texts, in order.
inline constexpr const char* CLASSIC_TAB_TEXTS[] = {
    "  ⌂  HOME  ", "  ☀  OPTICS  ", "  ₽  MARKET  ", "  ⚑  MAPS  ",     "  ☠  BOSSES  ",
    "  ➤  AMMO  ", "  ☰  QUESTS  ", "  ⚒  HIDEOUT  ",  "  ⚙  SETTINGS  ",
};

class ClassicWindow : public QWidget {
  Q_OBJECT
 public:
  explicit ClassicWindow(ClassicContext& ctx);
  QTabWidget* tabs() const { return tabs_; }
  QLabel* status_label() const { return status_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  ClassicContext& ctx_;
  QTabWidget* tabs_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace ryx::host
