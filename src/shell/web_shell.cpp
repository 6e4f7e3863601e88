/*
 * Creates both windows first, because setting an opacity needs the host that create() stores, then
 * hands the engine callbacks that show and hide them.
 */
#include "shell/web_shell.h"

namespace ryx::shell {

void start_web_windows(Api& api, WebWindows& host, ShellWindows& windows) {
  windows.palette.create(api, host);
  windows.overlay.create(api, host);
  RyxHelperApp* app = api._app();
  if (!app) return;
  config::SettingsView settings(app->cfg);
  windows.palette.set_opacity(settings.palette_opacity(DEFAULT_PALETTE_OPACITY));
  windows.overlay.set_opacity(settings.overlay_opacity(DEFAULT_OVERLAY_OPACITY));
  // The actions keep these raw pointers after this function returns, so the windows and the bridge
  // must outlive the engine's use of them.
  Palette* palette = &windows.palette;
  Palette* overlay = &windows.overlay;
  Api* bridge = &api;
  // Without an engine to run on there are no hotkeys to wire, so no answer is needed.
  (void)api._call_on_tk<bool>([app, palette, overlay, bridge] {
    app->actions.show_quick = [palette] { palette->show(); };
    app->actions.hide_quick = [palette] { palette->hide(); };
    app->actions.toggle_quick = [palette] { palette->toggle(); };
    app->actions.toggle_overlay = [overlay] { overlay->toggle(); };
    app->actions.hide_overlay = [overlay] { overlay->hide(); };
    app->actions.show_window = [bridge] { (void)bridge->call("show_app", Json::array()); };
    return true;
  });
}

}  // namespace ryx::shell
