#pragma once
// The classic window's tabs, in their order. Each builds its widget on the GUI thread from the
// context; the window puts each into its scrollable area where the tab asks for one.
#include <QWidget>

#include "host/widgets/classic/classic_context.h"

namespace ryx::host {

QWidget* make_home_tab(ClassicContext& ctx);      // "  ⌂  HOME  "
QWidget* make_optics_tab(ClassicContext& ctx);    // "  ☀  OPTICS  "
QWidget* make_market_tab(ClassicContext& ctx);    // "  ₽  MARKET  "
QWidget* make_maps_tab(ClassicContext& ctx);      // "  ⚑  MAPS  "
QWidget* make_bosses_tab(ClassicContext& ctx);    // "  ☠  BOSSES  "
QWidget* make_ammo_tab(ClassicContext& ctx);      // "  ➤  AMMO  "
QWidget* make_quests_tab(ClassicContext& ctx);    // "  ☰  QUESTS  "
QWidget* make_hideout_tab(ClassicContext& ctx);   // "  ⚒  HIDEOUT  "
QWidget* make_settings_tab(ClassicContext& ctx);  // "  ⚙  SETTINGS  "

}  // namespace ryx::host
