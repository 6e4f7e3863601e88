#!/usr/bin/env python3
"""Smoke run of the Windows program (RyxHelper.exe) under Wine, driven from outside as a person would.

Runs the program from its deployable folder on an X display (Xorg with the dummy video driver,
where Wine's gamma ramps work; else Xvfb, and the gamma check fails with that reason) and checks
what a user sees and does: the classic window appears painted; a second start shows the system's
"already running" box and exits 0 while the first keeps running; with the game stand-in (a tiny
Windows program copied as VeldranGame.exe) in front, a real key press of the overlay hotkey (XTEST,
through Wine's low-level keyboard hook) opens the classic overlay, and a preset hotkey writes the
display's gamma ramp (read back through RandR); the tray menu's "Quit" ends the program within 5 s.
Prints one line per check and "N passed, M failed", writes screenshots, exits 1 on any failure.

usage: smoke_wine.py --folder DIR --standin EXE [--display N] [--shots DIR]
The Wine prefix is scripts/wine-env's (RYX_WINEPREFIX); the display is $DISPLAY when --display is
not given and DISPLAY is set, else one this script starts.
"""
import argparse
import ctypes
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xdrive import (Failed, Process, check, click, geometry, painted, put_back, screenshot, set_aside, sh,  # noqa: E402
                    summary, wait_for, windows)

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_ENV = os.path.join(HERE, "..", "..", "scripts", "wine-env")
CLASSIC_TITLE = "^Ryx Helper v2\\.1\\.1$"
BOX_TITLE = "^Ryx Helper$"
OVERLAY_TITLE = "^GAMMA OVERLAY$"
STANDIN_TITLE = "^game stand-in$"
OVERLAY_KEY = "F8"
# A preset of gamma alone: Wine takes only ramps that are a power curve (it sets one gamma value per
# channel through the server's VidMode extension) and refuses any other, as a driver might.
PRESET_KEY = "ctrl+alt+2"
PRESETS = [
    {"name": "Default", "gamma": 1.0, "brightness": 0.0, "contrast": 1.0, "warmth": 0, "dim": 0, "hotkey": "ctrl+alt+1"},
    {"name": "Gamma Only", "gamma": 1.6, "brightness": 0.0, "contrast": 1.0, "warmth": 0, "dim": 0, "hotkey": PRESET_KEY},
]
TRAY_TITLE = "^Wine System Tray$"


class Gamma:
    """The screen's gamma ramp through the server's VidMode extension, where Wine's
    SetDeviceGammaRamp writes it."""

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.vm = ctypes.CDLL("libXxf86vm.so.1")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultScreen.argtypes = [ctypes.c_void_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.dpy = self.x.XOpenDisplay(None)
        if not self.dpy:
            raise Failed("cannot open the display")
        self.screen = self.x.XDefaultScreen(self.dpy)
        size = ctypes.c_int()
        self.vm.XF86VidModeGetGammaRampSize.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
        if not self.vm.XF86VidModeGetGammaRampSize(self.dpy, self.screen, ctypes.byref(size)) or size.value < 2:
            raise Failed("the server has no VidMode gamma ramp")
        self.size = size.value
        self.Ramp = ctypes.c_ushort * self.size
        for f in (self.vm.XF86VidModeGetGammaRamp, self.vm.XF86VidModeSetGammaRamp):
            f.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, self.Ramp, self.Ramp, self.Ramp]

    def read(self):
        r, g, b = self.Ramp(), self.Ramp(), self.Ramp()
        if not self.vm.XF86VidModeGetGammaRamp(self.dpy, self.screen, self.size, r, g, b):
            raise Failed("cannot read the gamma ramp")
        return tuple(r) + tuple(g) + tuple(b)

    def set_identity(self):
        r = self.Ramp(*[i * 65535 // (self.size - 1) for i in range(self.size)])
        self.vm.XF86VidModeSetGammaRamp(self.dpy, self.screen, self.size, r, r, r)
        self.x.XSync(self.dpy, 0)


XORG_CONF = """Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 64000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1600x900" 118.25 1600 1696 1856 2112 900 903 908 934 -hsync +vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1600x900"
  EndSubSection
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
"""


class Display:
    """An X server of our own: Xorg with the dummy driver (gamma works), else Xvfb."""

    def __init__(self, number, scratch):
        self.proc = None
        self.kind = None
        self.name = f":{number}"
        conf_dir = os.path.join(scratch, "xorg")
        os.makedirs(os.path.join(conf_dir, "conf.d"), exist_ok=True)
        conf = os.path.join(conf_dir, "xorg.conf")
        with open(conf, "w") as f:
            f.write(XORG_CONF)
        attempts = []
        if shutil.which("Xorg"):
            attempts.append(("Xorg", ["Xorg", self.name, "-config", conf, "-configdir", os.path.join(conf_dir, "conf.d"),
                                      "-noreset", "-nolisten", "tcp", "-novtswitch", "-sharevts",
                                      "-logfile", os.path.join(conf_dir, "Xorg.log")]))
        attempts.append(("Xvfb", ["Xvfb", self.name, "-screen", "0", "1600x900x24", "-noreset", "-nolisten", "tcp"]))
        for kind, args in attempts:
            self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                wait_for(lambda: self.proc.poll() is not None or subprocess.run(
                    ["xdpyinfo", "-display", self.name], stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL).returncode == 0, 15, kind)
            except Failed:
                pass
            if self.proc.poll() is None:
                self.kind = kind
                return
        raise Failed("no X server could be started")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()


class Program(Process):
    """A Windows program under Wine, in scripts/wine-env's prefix."""

    def __init__(self, exe, log, env, cwd):
        self.log = open(log, "ab")
        super().__init__(subprocess.Popen([WINE_ENV, "run", exe], env=env, cwd=cwd, stdout=self.log,
                                          stderr=self.log, stdin=subprocess.DEVNULL))


def free_display(start):
    n = start
    while os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
        n += 1
    return n


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--folder", required=True, help="the deployable folder holding RyxHelper.exe")
    ap.add_argument("--standin", required=True, help="the game stand-in program (ryx_game_standin.exe)")
    ap.add_argument("--display", type=int, help="start an X server on this display (default: $DISPLAY, else a free one)")
    ap.add_argument("--shots", default="build/windows-shots")
    a = ap.parse_args()
    a.folder = os.path.abspath(a.folder)
    a.standin = os.path.abspath(a.standin)
    os.makedirs(a.shots, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="ryx-wine-smoke-")
    log = os.path.join(a.shots, "smoke-program.log")
    open(log, "wb").close()

    display = None
    if a.display is not None or not os.environ.get("DISPLAY"):
        display = Display(a.display if a.display is not None else free_display(80), scratch)
        os.environ["DISPLAY"] = display.name
        print(f"display {display.name} ({display.kind})", flush=True)
    gamma_server = display.kind if display else "the given display"

    # The program's configuration: Wine gives a program the prefix user's own APPDATA whatever the
    # environment says, so a folder left there by other runs is kept aside and put back afterwards.
    # Every service points at a closed loopback port, so nothing resolves an outside name.
    env = dict(os.environ)
    prefix = sh(WINE_ENV, "prefix")
    user = os.environ.get("USER") or "root"
    roaming = os.path.join(prefix, "drive_c", "users", user, "AppData", "Roaming")
    config_dir = os.path.join(roaming, "RyxHelper")
    kept = set_aside(config_dir, scratch)
    os.makedirs(config_dir)
    with open(os.path.join(config_dir, "config.json"), "w") as f:
        json.dump({"presets": PRESETS}, f)
    for name in ["RYX_DUMP_BASE", "RYX_MARKET_BASE", "RYX_WIKI_API", "RYX_FEEDBACK_URL", "RYX_MANIFEST_URL",
                 "RYX_GITHUB_API", "RYX_DATA_SITE"]:
        env[name] = "http://127.0.0.1:9/"
    env["RYX_DEV_URL"] = "http://127.0.0.1:9/graphql"
    exe = os.path.join(a.folder, "RyxHelper.exe")
    game_exe = os.path.join(scratch, "VeldranGame.exe")
    shutil.copy(a.standin, game_exe)
    programs = []

    def start(path=exe, cwd=a.folder):
        p = Program(path, log, env, cwd)
        programs.append(p)
        return p

    try:
        first = start()

        @check("the classic window appears painted")
        def classic_window():
            wid = wait_for(lambda: windows(CLASSIC_TITLE), 60, "window 'Ryx Helper v2.1.1'")[0]
            time.sleep(3)
            return painted(wid, os.path.join(a.shots, "classic-window.png"), 50)

        classic_window()

        @check("a second start shows the 'already running' box and exits 0")
        def second_instance():
            second = start()
            box = wait_for(lambda: windows(BOX_TITLE), 30, "the 'already running' box")[0]
            screenshot(box, os.path.join(a.shots, "already-running.png"))
            x, y, w, h = geometry(box)
            click(x + w // 2, y + h // 2)
            sh("xdotool", "key", "Return")
            rc = second.wait_end(15)
            if rc != 0:
                raise Failed(f"exit status {rc}")
            if not first.alive():
                raise Failed("the first instance ended")

        second_instance()

        game = start(game_exe, scratch)
        game_wid = None

        def game_in_front():
            nonlocal game_wid
            game_wid = wait_for(lambda: windows(STANDIN_TITLE), 30, "the game stand-in")[0]
            x, y, w, h = geometry(game_wid)
            click(x + w // 2, y + h // 2)
            time.sleep(2)  # the game-focus poll notices the game

        @check("the overlay hotkey with the game in front opens the classic overlay")
        def overlay_hotkey():
            game_in_front()
            sh("xdotool", "key", OVERLAY_KEY)
            overlay = wait_for(lambda: windows(OVERLAY_TITLE), 10, "'GAMMA OVERLAY' shown")[0]
            time.sleep(1)
            sh("import", "-window", "root", os.path.join(a.shots, "overlay-over-game.png"))
            x, y, w, h = geometry(game_wid)
            click(x + w // 2, y + h // 2)
            time.sleep(1)
            sh("xdotool", "key", OVERLAY_KEY)
            wait_for(lambda: not windows(OVERLAY_TITLE), 10, "'GAMMA OVERLAY' hidden")
            return f"(window {overlay})"

        overlay_hotkey()

        @check("a preset hotkey with the game in front writes the gamma ramp")
        def preset_hotkey():
            try:
                g = Gamma()
            except (OSError, Failed) as e:
                raise Failed(f"cannot read the ramp on {gamma_server}: {e}")
            g.set_identity()
            before = g.read()
            game_in_front()
            sh("xdotool", "key", PRESET_KEY)
            try:
                wait_for(lambda: g.read() != before, 10, "a changed ramp")
            except Failed:
                raise Failed(f"the ramp stayed identity on {gamma_server} (Wine writes ramps only where the "
                             "server has gamma: Xorg with the dummy driver)")
            time.sleep(1.5)  # the fade's last step
            mid = g.size // 2
            return f"(red[{mid}] {before[mid]} -> {g.read()[mid]})"

        preset_hotkey()
        game.kill()

        @check("the tray menu's 'Quit' ends the program within 5 s")
        def tray_quit():
            tray = wait_for(lambda: windows(TRAY_TITLE), 10, "Wine's tray window")[0]
            x, y, w, h = geometry(tray)
            # The program's icon is the tray's first (and only) one, at its left.
            before = set(sh("xdotool", "search", "--onlyvisible", "--class", "ryxhelper", check_rc=False).split())
            click(x + 12, y + h - 12, "3")

            def menu():
                # The menu: the program's newest window that is taller than wide.
                for wid in sh("xdotool", "search", "--onlyvisible", "--class", "ryxhelper", check_rc=False).split():
                    if wid in before:
                        continue
                    mx, my, mw, mh = geometry(wid)
                    if mh > mw:
                        return mx, my, mw, mh
                return None

            mx, my, mw, mh = wait_for(menu, 10, "the tray menu")
            time.sleep(0.5)
            sh("import", "-window", "root", os.path.join(a.shots, "tray-menu.png"))
            # The menu's last item is Quit.
            click(mx + mw // 2, my + mh - 10)
            started = time.monotonic()
            rc = first.wait_end(5)
            if rc != 0:
                raise Failed(f"exit status {rc}")
            return f"(ended {time.monotonic() - started:.1f} s after Quit)"

        tray_quit()
    finally:
        for p in programs:
            p.kill()
        if display:
            display.stop()
        put_back(config_dir, kept)
        shutil.rmtree(scratch, ignore_errors=True)

    return 1 if summary() else 0


if __name__ == "__main__":
    sys.exit(main())
