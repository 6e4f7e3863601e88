#!/usr/bin/env python3
"""Smoke run of the desktop program, driven from outside as a person would.

Starts a virtual display with a window manager, a tray and a compositor, runs ryx-helper on it and
checks what a user sees and does: the main window appears painted; a second start shows the box
and exits 0; with the game stand-in focused, the quick-search hotkey (a real key press through
XTEST, so the raw key events reach the program) toggles "Ryx Search", a preset hotkey changes the
screen's gamma ramp (read back from RandR), while the same key with another window focused does
not, and the overlay hotkey toggles "Ryx Overlay"; closing the main window with the palette on screen ends the program; the tray menu's
"Quit" ends it within 5 s. The classic application (--classic): its window appears painted, every
tab is shown (Ctrl+Tab steps through them) and photographed, closing it with a tray hides it (the
tray icon's click shows it again) and without a tray ends the program. Prints one line per check, writes screenshots, exits 1 on any
failure.

usage: smoke.py --program PATH [--display N] [--shots DIR] [--skip CHECK ...]

Classic windows of other checks can reuse start_classic() and classic_window().
"""
import argparse
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xdrive import Failed, Process, check, painted, screenshot, sh, summary, wait_for, windows  # noqa: E402

MAIN_TITLE = "^Ryx Helper 2.1.1$"
BOX_TITLE = "^Ryx Helper$"
PALETTE_TITLE = "^Ryx Search$"
QUICK_KEY = "F10"
OVERLAY_TITLE = "^Ryx Overlay$"
OVERLAY_KEY = "F8"
CLASSIC_TITLE = "^Ryx Helper v2.1.1$"
CLASSIC_OVERLAY_TITLE = "^GAMMA OVERLAY$"
CLASSIC_QUICK_TITLE = "^Ryx Helper quick search$"
PRESET_KEY = "ctrl+alt+2"  # the second default preset, "Veldran Normal"
CLASSIC_TITLE = "^Ryx Helper v2\\.1\\.1$"
CLASSIC_TABS = ["home", "optics", "market", "maps", "bosses", "ammo", "quests", "hideout", "settings"]


def tray_windows():
    return [w for w in sh("xdotool", "search", "--onlyvisible", "--class", "trayer", check_rc=False).split() if w]


def activate(wid):
    def asked():
        # Asked again each round: a window manager busy with another window may drop a request.
        sh("xdotool", "windowactivate", wid, check_rc=False)
        time.sleep(0.2)
        return sh("xdotool", "getactivewindow", check_rc=False) == wid

    try:
        wait_for(asked, 5, f"window {wid} active")
    except Failed as e:
        raise Failed(f"{e} (active: {sh('xdotool', 'getactivewindow', check_rc=False)})")


class Gamma:
    """The first CRTC's gamma ramp, through libXrandr."""

    class Resources(ctypes.Structure):
        _fields_ = [("timestamp", ctypes.c_ulong), ("config_timestamp", ctypes.c_ulong),
                    ("ncrtc", ctypes.c_int), ("crtcs", ctypes.POINTER(ctypes.c_ulong))]

    class Ramp(ctypes.Structure):
        _fields_ = [("size", ctypes.c_int), ("red", ctypes.POINTER(ctypes.c_ushort)),
                    ("green", ctypes.POINTER(ctypes.c_ushort)), ("blue", ctypes.POINTER(ctypes.c_ushort))]

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.rr = ctypes.CDLL("libXrandr.so.2")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.rr.XRRGetScreenResourcesCurrent.restype = ctypes.POINTER(self.Resources)
        self.rr.XRRGetScreenResourcesCurrent.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.rr.XRRGetCrtcGamma.restype = ctypes.POINTER(self.Ramp)
        self.rr.XRRGetCrtcGamma.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.rr.XRRSetCrtcGamma.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(self.Ramp)]
        self.rr.XRRAllocGamma.restype = ctypes.POINTER(self.Ramp)
        self.rr.XRRGetCrtcGammaSize.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.dpy = self.x.XOpenDisplay(None)
        res = self.rr.XRRGetScreenResourcesCurrent(self.dpy, self.x.XDefaultRootWindow(self.dpy))
        self.crtc = res.contents.crtcs[0]

    def read(self):
        g = self.rr.XRRGetCrtcGamma(self.dpy, self.crtc).contents
        return tuple(g.red[i] for i in range(g.size)) + tuple(g.blue[i] for i in range(g.size))

    def set_identity(self):
        # Xvfb's first ramp is whatever memory held: start from a known one.
        size = self.rr.XRRGetCrtcGammaSize(self.dpy, self.crtc)
        g = self.rr.XRRAllocGamma(size)
        for i in range(size):
            v = i * 65535 // max(1, size - 1)
            g.contents.red[i] = g.contents.green[i] = g.contents.blue[i] = v
        self.rr.XRRSetCrtcGamma(self.dpy, self.crtc, g)
        self.x.XSync(self.dpy, 0)


class Desktop:
    """The virtual display and its helpers, started once for the whole run."""

    def __init__(self, display):
        self.procs = []
        self.display = f":{display}"
        os.environ["DISPLAY"] = self.display
        self._start(["Xvfb", self.display, "-screen", "0", "1920x1080x24", "-noreset"])
        wait_for(lambda: subprocess.run(["xdpyinfo"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL).returncode == 0, 10, "Xvfb")
        self._start(["openbox"])
        self._start(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "28"])
        self._start(["xcompmgr"])
        wait_for(tray_windows, 10, "the tray")

    def _start(self, args):
        self.procs.append(subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    def stop_tray(self):
        """Ends the tray (trayer): a program started afterwards finds none."""
        for p in self.procs:
            if p.args[0] == "trayer" and p.poll() is None:
                p.terminate()
                p.wait(5)
        wait_for(lambda: not tray_windows(), 5, "the tray gone")

    def stop(self):
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


class Program(Process):
    def __init__(self, path, home, log, args=(), demo=None):
        self.log = open(log, "ab")
        env = dict(os.environ)
        env.update({"APPDATA": os.path.join(home, "appdata"), "XDG_RUNTIME_DIR": os.path.join(home, "run")})
        # No outside service: every base points at a closed loopback port.
        for name in ["RYX_DUMP_BASE", "RYX_MARKET_BASE", "RYX_WIKI_API", "RYX_FEEDBACK_URL", "RYX_MANIFEST_URL",
                     "RYX_GITHUB_API", "RYX_DATA_SITE"]:
            env[name] = "http://127.0.0.1:9/"
        env["RYX_DEV_URL"] = "http://127.0.0.1:9/graphql"
        if demo:
            # The game data, the market and the icons from the bundled demo services.
            env.update({"RYX_DUMP_BASE": demo, "RYX_DEV_URL": demo + "/graphql",
                        "RYX_MARKET_BASE": demo + "/market/api/v1/", "RYX_ICON_HOST": demo})
        super().__init__(subprocess.Popen([path, *args], env=env, stdout=self.log, stderr=self.log))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--display", type=int, help="the virtual display's number (default: the first free from 64)")
    ap.add_argument("--shots", default="build/desktop-shots")
    ap.add_argument("--skip", nargs="*", default=[], help="checks to leave out: keys, tray, classic")
    a = ap.parse_args()
    os.makedirs(a.shots, exist_ok=True)
    if a.display is None:
        a.display = 64
        while os.path.exists(f"/tmp/.X11-unix/X{a.display}") or os.path.exists(f"/tmp/.X{a.display}-lock"):
            a.display += 1
    home = tempfile.mkdtemp(prefix="ryx-smoke-")
    os.makedirs(os.path.join(home, "run"), mode=0o700)
    log = os.path.join(a.shots, "smoke-program.log")
    open(log, "wb").close()
    desk = Desktop(a.display)
    programs = []

    def start(*args, demo=None):
        p = Program(a.program, home, log, args, demo)
        programs.append(p)
        return p

    def start_classic():
        """The classic application; a program still running from an earlier check is ended first, as
        only one instance runs at a time."""
        for p in programs:
            p.kill()
        return start("--classic")

    def classic_window():
        """The classic window's id, once it is on screen."""
        return wait_for(lambda: windows(CLASSIC_TITLE), 40, "window 'Ryx Helper v2.1.1'")[0]

    try:
        first = start()
        main_wid = None

        @check("main window appears painted")
        def main_window():
            nonlocal main_wid
            main_wid = wait_for(lambda: windows(MAIN_TITLE), 40, "window 'Ryx Helper 2.1.1'")[0]
            time.sleep(3)  # the page's data calls settle
            return painted(main_wid, os.path.join(a.shots, "main.png"), 50)

        main_window()

        @check("second instance shows the box and exits 0")
        def second_instance():
            second = start()
            box = wait_for(lambda: windows(BOX_TITLE), 20, "the 'already running' box")[0]
            screenshot(box, os.path.join(a.shots, "already-running.png"))
            activate(box)
            sh("xdotool", "key", "Return")
            rc = second.wait_end(10)
            if rc != 0:
                raise Failed(f"exit status {rc}")
            if not first.alive():
                raise Failed("the first instance ended")

        second_instance()

        game_wid = None
        if "keys" not in a.skip and main_wid:
            # The game stand-in: a small window whose executable's name is in game_exes.
            game_exe = os.path.join(home, "VeldranGame.exe")
            shutil.copy("/usr/bin/xmessage", game_exe)
            game = subprocess.Popen([game_exe, "-geometry", "600x300+100+100", "-name", "veldran-standin",
                                     "game stand-in"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            desk.procs.append(game)
            gamma = Gamma()

            @check("quick-search hotkey with the game focused toggles 'Ryx Search'")
            def quick_search():
                nonlocal game_wid
                game_wid = wait_for(lambda: windows("^game stand-in$|^veldran-standin$|^xmessage$"), 10,
                                    "the game stand-in")[0]
                activate(game_wid)
                time.sleep(2)  # the game-focus poll notices the game
                sh("xdotool", "key", QUICK_KEY)
                palette = wait_for(lambda: windows(PALETTE_TITLE), 5, "'Ryx Search' shown")[0]
                time.sleep(0.8)
                sh("import", "-window", "root", os.path.join(a.shots, "palette-over-game.png"))
                activate(game_wid)
                sh("xdotool", "key", QUICK_KEY)
                wait_for(lambda: not windows(PALETTE_TITLE), 5, "'Ryx Search' hidden")
                return f"(window {palette})"

            quick_search()

            @check("preset hotkey with another window focused leaves the gamma ramp")
            def preset_elsewhere():
                gamma.set_identity()
                before = gamma.read()
                activate(main_wid)
                sh("xdotool", "key", PRESET_KEY)
                time.sleep(2)
                if gamma.read() != before:
                    raise Failed("the ramp changed")

            preset_elsewhere()

            @check("preset hotkey with the game focused changes the gamma ramp")
            def preset_in_game():
                gamma.set_identity()
                before = gamma.read()
                activate(game_wid)
                time.sleep(1.5)
                sh("xdotool", "key", PRESET_KEY)
                wait_for(lambda: gamma.read() != before, 5, "a new ramp")
                # The banner naming the preset, while it shows.
                sh("import", "-window", "root", os.path.join(a.shots, "banner.png"))

            preset_in_game()

            @check("overlay hotkey with the game focused toggles 'Ryx Overlay'")
            def overlay():
                activate(game_wid)
                time.sleep(0.5)
                sh("xdotool", "key", OVERLAY_KEY)
                wait_for(lambda: windows(OVERLAY_TITLE), 5, "'Ryx Overlay' shown")
                time.sleep(0.8)
                sh("import", "-window", "root", os.path.join(a.shots, "overlay.png"))
                activate(game_wid)
                sh("xdotool", "key", OVERLAY_KEY)
                wait_for(lambda: not windows(OVERLAY_TITLE), 5, "'Ryx Overlay' hidden")

            overlay()

        @check("closing the main window with the palette on screen ends the program")
        def close_with_palette():
            if not main_wid:
                raise Failed("no main window")
            if game_wid:
                activate(game_wid)
                time.sleep(1)
                sh("xdotool", "key", QUICK_KEY)
            else:
                # The dashboard's "Quick search" button (the page's own layout).
                activate(main_wid)
                sh("xdotool", "mousemove", "--window", main_wid, "921", "645", "click", "1")
            wait_for(lambda: windows(PALETTE_TITLE), 5, "'Ryx Search' shown")
            activate(main_wid)
            sh("xdotool", "key", "alt+F4")
            rc = first.wait_end(5)
            if rc != 0:
                raise Failed(f"exit status {rc}")

        close_with_palette()

        if "tray" not in a.skip:

            @check("tray menu 'Quit' ends the program within 5 s")
            def tray_quit():
                p = start()
                wait_for(lambda: windows(MAIN_TITLE), 40, "window 'Ryx Helper 2.1.1'")
                time.sleep(2)
                # The icon is the tray's only one and fills it.
                tray = tray_windows()[0]
                geo = sh("xdotool", "getwindowgeometry", "--shell", tray)
                g = dict(line.split("=") for line in geo.splitlines())
                x, y = int(g["X"]) + int(g["WIDTH"]) // 2, int(g["Y"]) + int(g["HEIGHT"]) // 2
                sh("xdotool", "mousemove", str(x), str(y), "click", "3")
                time.sleep(1)
                sh("import", "-window", "root", os.path.join(a.shots, "tray-menu.png"))
                # The menu's last item is Quit.
                sh("xdotool", "key", "Up", "Return")
                started = time.monotonic()
                rc = p.wait_end(5)
                if rc != 0:
                    raise Failed(f"exit status {rc}")
                return f"(ended {time.monotonic() - started:.1f} s after Quit)"

            tray_quit()

        if "classic" not in a.skip:
            classic_wid = None
            classic = None

            @check("--classic shows the classic window painted")
            def classic_shows():
                nonlocal classic_wid, classic
                classic = start_classic()
                classic_wid = classic_window()
                time.sleep(2)
                return painted(classic_wid, os.path.join(a.shots, "classic-home.png"), 20)

            classic_shows()

            @check("every classic tab is shown and photographed")
            def classic_tabs():
                if not classic_wid:
                    raise Failed("no classic window")
                activate(classic_wid)
                seen = set()
                for name in CLASSIC_TABS[1:]:
                    # The tab bar has the focus at start; Ctrl+Tab steps from anywhere inside.
                    sh("xdotool", "key", "--window", classic_wid, "ctrl+Tab")
                    time.sleep(0.8)
                    path = os.path.join(a.shots, f"classic-{name}.png")
                    screenshot(classic_wid, path)
                    seen.add(sh("convert", path, "-format", "%#", "info:"))
                if len(seen) < len(CLASSIC_TABS) - 1:
                    raise Failed(f"only {len(seen)} different pictures for {len(CLASSIC_TABS) - 1} tabs")
                return f"({len(CLASSIC_TABS)} tabs)"

            classic_tabs()

            @check("closing the classic window with a tray hides it; the tray icon brings it back")
            def classic_close_to_tray():
                if not classic_wid:
                    raise Failed("no classic window")
                activate(classic_wid)
                sh("xdotool", "key", "alt+F4")
                wait_for(lambda: not windows(CLASSIC_TITLE), 5, "the classic window hidden")
                time.sleep(1)
                if not classic.alive():
                    raise Failed("the program ended")
                # The tray icon's click runs its default item, "Open Ryx Helper".
                tray = tray_windows()[0]
                geo = sh("xdotool", "getwindowgeometry", "--shell", tray)
                g = dict(line.split("=") for line in geo.splitlines())
                x, y = int(g["X"]) + int(g["WIDTH"]) // 2, int(g["Y"]) + int(g["HEIGHT"]) // 2
                sh("xdotool", "mousemove", str(x), str(y), "click", "1")
                wait_for(lambda: windows(CLASSIC_TITLE), 5, "the classic window back from the tray")
                classic.kill()

            classic_close_to_tray()

            if "keys" not in a.skip and game_wid:

                @check("classic: overlay hotkey with the game focused opens the overlay; a slider changes the ramp")
                def classic_overlay():
                    p = start_classic()
                    classic_window()
                    activate(game_wid)
                    time.sleep(2)  # the game-focus poll notices the game
                    sh("xdotool", "key", OVERLAY_KEY)
                    wait_for(lambda: windows(CLASSIC_OVERLAY_TITLE), 5, "'GAMMA OVERLAY' shown")
                    time.sleep(0.8)
                    sh("import", "-window", "root", os.path.join(a.shots, "classic-overlay.png"))
                    gamma.set_identity()
                    before = gamma.read()
                    # The overlay took the keyboard with its gamma slider focused: live preview or not,
                    # moving it applies while the overlay is open.
                    sh("xdotool", "key", "Prior")
                    wait_for(lambda: gamma.read() != before, 5, "a new ramp")
                    p.kill()

                classic_overlay()

                @check("classic: quick-search hotkey over the game opens the quick search; an item name shows its card")
                def classic_quick_search():
                    demo_bin = os.path.join(os.path.dirname(os.path.abspath(a.program)), "..", "..", "tools",
                                            "ryx-demo-services")
                    if not os.path.exists(demo_bin):
                        raise Failed(f"no demo services at {demo_bin}")
                    demo = subprocess.Popen([demo_bin, "--port", "0"], stdout=subprocess.PIPE,
                                            stderr=subprocess.DEVNULL, text=True)
                    desk.procs.append(demo)
                    url = demo.stdout.readline().split()[-1]
                    for other in programs:
                        other.kill()
                    p = start("--classic", demo=url)
                    classic_window()
                    time.sleep(3)  # the item index and the views arrive from the demo
                    activate(game_wid)
                    time.sleep(2)  # the game-focus poll notices the game
                    sh("xdotool", "key", QUICK_KEY)
                    palette = wait_for(lambda: windows(CLASSIC_QUICK_TITLE), 5, "the classic quick search shown")[0]
                    time.sleep(0.8)
                    empty = screenshot(palette, os.path.join(a.shots, "classic-quick-empty.png"))
                    # The palette took the keyboard: typing goes to its field.
                    sh("xdotool", "type", "--delay", "60", "worn bolts")
                    time.sleep(3)  # the market price of the card
                    carded = screenshot(palette, os.path.join(a.shots, "classic-quick-item.png"))
                    if carded <= empty:
                        raise Failed(f"no card drawn ({empty} colours before typing, {carded} after)")
                    sh("xdotool", "key", "Escape")
                    wait_for(lambda: not windows(CLASSIC_QUICK_TITLE), 5, "the classic quick search hidden")
                    p.kill()
                    return f"(window {palette}, {empty} -> {carded} colours)"

                classic_quick_search()

            @check("closing the classic window without a tray ends the program")
            def classic_close_no_tray():
                desk.stop_tray()
                p = start_classic()
                wid = classic_window()
                time.sleep(1)
                activate(wid)
                sh("xdotool", "key", "alt+F4")
                rc = p.wait_end(5)
                if rc != 0:
                    raise Failed(f"exit status {rc}")

            classic_close_no_tray()
    finally:
        for p in programs:
            p.kill()
        desk.stop()
        shutil.rmtree(home, ignore_errors=True)

    return 1 if summary() else 0


if __name__ == "__main__":
    sys.exit(main())
