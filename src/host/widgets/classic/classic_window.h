#pragma once
// The classic window: header, the nine tabs and the status bar. Built hidden once the classic
// model exists; closing it hides it to the tray or quits (the model decides). GUI thread.
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include "host/widgets/classic/classic_context.h"

namespace ryx::host {

// The tab texts, in order.
inline constexpr const char* CLASSIC_TAB_TEXTS[] = {
    "  ⌂  HOME  ", "  ☀  OPTICS  ", "  ₽  MARKET  ", "  ⚑  MAPS  ",     "  ☠  BOSSES  ",
    "  ➤  AMMO  ", "  ☰  QUESTS  ", "  ⚒  HIDEOUT  ",  "  ⚙  SETTINGS  ",
};

// Object names of the window's parts, for tests and the other windows that look for them.
inline constexpr const char* CLASSIC_TITLE_NAME = "classic_title";
inline constexpr const char* CLASSIC_SUBTITLE_NAME = "classic_subtitle";
inline constexpr const char* CLASSIC_THEME_BUTTON_NAME = "classic_theme_button";
inline constexpr const char* CLASSIC_TABS_NAME = "classic_tabs";
inline constexpr const char* CLASSIC_STATUS_NAME = "classic_status";

class ClassicWindow : public QWidget {
  Q_OBJECT
 public:
  explicit ClassicWindow(ClassicContext& ctx);
  QTabWidget* tabs() const { return tabs_; }
  QLabel* status_label() const { return status_; }
  QPushButton* theme_button() const { return theme_button_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  ClassicContext& ctx_;
  QTabWidget* tabs_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* theme_button_ = nullptr;
};

}  // namespace ryx::host
