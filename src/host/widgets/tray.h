#pragma once
// The tray icon: the reticle, the tooltip and the engine's menu. The engine's calls queue the work
// onto the GUI thread; the menu is built on the engine thread from its state and handed over
// whole, and a picked item only posts its action onto the engine loop.
#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <memory>
#include <vector>

#include "core/views.h"
#include "engine/tray_menu.h"
#include "host/widgets/engine_port.h"

namespace ryx::host {

class QtTray final : public TrayView {
 public:
  // GUI thread: reads whether a tray exists and makes the (empty) menu.
  explicit QtTray(const EnginePort& engine);
  ~QtTray() override;

  bool available() const override { return available_; }
  void start() override;
  // Engine thread: builds the menu now, from the engine's state, and queues it for the icon.
  void refresh_menu() override;
  void stop() override;

  // GUI thread: the icon (none before start and after stop) and its menu.
  QSystemTrayIcon* icon() const { return icon_; }
  QMenu& menu() const { return *menu_; }

 private:
  void _show_menu(std::vector<TrayMenuItem> items);

  const EnginePort& engine_;
  bool available_;
  std::unique_ptr<QObject> context_;
  std::unique_ptr<QMenu> menu_;
  QPointer<QSystemTrayIcon> icon_;
  // GUI thread: the item the icon runs when it is clicked.
  std::function<void()> default_action_;
};

}  // namespace ryx::host
