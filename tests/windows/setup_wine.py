#!/usr/bin/env python3
"""The setup program and the update path end to end under Wine, driven from outside.

An install -> update -> uninstall cycle on the suite's display, with the user's configuration
alongside:
- the older setup program (a release build of the older version, signed by the build) ends a
  running copy that does not answer its quit request (after its bounded wait) and installs
  silently: the program, the uninstaller, the Start-menu shortcut and the uninstaller entry under
  HKCU are there, nothing is left of the switch, and the configuration is byte for byte the same;
- an unknown switch ends a setup with status 2 and installs nothing;
- the installed older program finds the newer release in a manifest served over loopback HTTPS (the
  test PKI's relay, its root trusted in the prefix); its setup program, served altered after
  signing, signed by another publisher, or signed under an untrusted root, is downloaded and
  refused: deleted, nothing started, nothing installed, the program keeps running;
- served signed by the test publisher, it is verified, started with the four switches, the program
  quits, the setup installs silently and starts the new version (its version in the title), the
  configuration keeps the user's values, and no window but the program's own appeared;
- files of the older version that the newer one has not are gone after the update;
- the quiet uninstall closes the running program through its quit channel, removes the folder,
  the shortcut and the entry, and leaves the configuration as it was.
Prints one line per check and "N passed, M failed"; screenshots and the time of the update go to
--shots.

usage: setup_wine.py --older-setup EXE --newer-setup EXE --root-store EXE --sign-cert PEM --stuck-standin EXE
                     [--shots DIR]
The Wine prefix is scripts/wine-env's (RYX_WINEPREFIX); the display is $DISPLAY.
"""
import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xdrive import (Failed, Process, check, click, geometry, put_back, set_aside, sh, summary,  # noqa: E402
                    wait_for, windows)

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_ENV = os.path.join(HERE, "..", "..", "scripts", "wine-env")
TEST_PKI = os.path.join(HERE, "..", "tools", "test_pki.py")
OLDER, NEWER = "2.1.0", "2.1.1"
UNINST_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\RyxHelper"
TRAY_TITLE = "^Wine System Tray$"
PROGRAM_CLASS = "ryxhelper.exe"
# What the user has set: kept through every step.
USER_CONFIG = {
    "presets": [{"name": "Evening", "gamma": 1.3, "brightness": 0.05, "contrast": 1.1, "warmth": 20, "dim": 0,
                 "hotkey": "ctrl+alt+7"}],
    "theme": "light",
    "update_check": True,
    # No widget feed: its fixed port is the machine's, and other runs may hold it.
    "icue_bridge": False,
}
# Files beside config.json that are the user's too.
USER_FILES = {"ui_debug.log": "a line the pages wrote\n"}


def title(version):
    return "^Ryx Helper v" + version.replace(".", "\\.") + "$"


class Wine:
    def __init__(self, env):
        self.env = env
        self.prefix = sh(WINE_ENV, "prefix")
        user = os.environ.get("USER") or "root"
        home = os.path.join(self.prefix, "drive_c", "users", user)
        self.install_dir = os.path.join(home, "AppData", "Local", "Programs", "RyxHelper")
        self.roaming = os.path.join(home, "AppData", "Roaming")
        self.shortcut = os.path.join(self.roaming, "Microsoft", "Windows", "Start Menu", "Programs", "Ryx Helper.lnk")

    def run(self, *args, timeout=120):
        r = subprocess.run([WINE_ENV, "run", *args], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=timeout)
        return r.returncode, r.stdout

    def start(self, *args, log):
        return Process(subprocess.Popen([WINE_ENV, "run", *args], env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=log, stderr=log))

    def entry(self):
        """The uninstaller entry's values, or None."""
        rc, out = self.run("reg", "query", UNINST_KEY)
        if rc != 0:
            return None
        values = {}
        for line in out.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2] if len(parts) == 3 else ""
        return values

    def end_programs(self):
        self.run("taskkill", "/F", "/IM", "RyxHelper.exe", timeout=30)


class Releases:
    """The release server's plain side (the relay adds TLS in front): the manifest and whichever
    setup program the current step serves; every request is recorded."""

    def __init__(self):
        self.manifest = b"{}"
        self.setup = b""
        self.requests = []
        owner = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                owner.requests.append(self.path)
                body = {"/manifest.json": owner.manifest, "/RyxHelper-Setup.exe": owner.setup}.get(self.path)
                if body is None:
                    self.send_response(404)
                    body = b"not here"
                else:
                    self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def downloads(self):
        return sum(1 for p in self.requests if p == "/RyxHelper-Setup.exe")


class NewWindows:
    """Watches for visible windows that were not there when it started: any whose class is not the
    program's is a window or box of someone else (the setup, an error)."""

    def __init__(self):
        self.known = set(self._visible())
        self.strangers = {}
        self.running = True
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    @staticmethod
    def _visible():
        return sh("xdotool", "search", "--onlyvisible", "--name", "", check_rc=False).split()

    def _watch(self):
        while self.running:
            for wid in self._visible():
                if wid in self.known:
                    continue
                self.known.add(wid)
                cls = sh("xprop", "-id", wid, "WM_CLASS", check_rc=False).lower()
                name = sh("xdotool", "getwindowname", wid, check_rc=False)
                # Wine names every window a program makes after its executable; one with neither
                # a class nor a title is the X side of a tray icon being docked, nobody's window.
                if "=" not in cls and not name:
                    continue
                if PROGRAM_CLASS not in cls:
                    self.strangers[wid] = f"'{name}' {cls.split('=')[-1].strip()}"
            time.sleep(0.1)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.strangers


def digest(folder):
    """Every file under folder with its SHA-256: what "untouched" means."""
    out = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return out


def signed_by(path, cert):
    r = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", path], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True)
    return r.returncode == 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--older-setup", required=True)
    ap.add_argument("--newer-setup", required=True)
    ap.add_argument("--root-store", required=True, help="ryx_test_root_store.exe of the Windows build")
    ap.add_argument("--sign-cert", required=True, help="the certificate the older build signed with")
    ap.add_argument("--stuck-standin", required=True, help="ryx_stuck_standin.exe of the Windows build")
    ap.add_argument("--shots", default="build/windows-shots")
    a = ap.parse_args()
    for name in ("older_setup", "newer_setup", "root_store", "sign_cert", "stuck_standin"):
        setattr(a, name, os.path.abspath(getattr(a, name)))
    os.makedirs(a.shots, exist_ok=True)
    if not os.environ.get("DISPLAY"):
        print("FAIL  the setup suite needs a display ($DISPLAY)")
        return 1
    scratch = tempfile.mkdtemp(prefix="ryx-wine-setup-")
    log = open(os.path.join(a.shots, "setup-program.log"), "wb")
    pki = os.path.join(scratch, "pki")

    env = dict(os.environ)
    # No menu entries of the prefix's shortcuts on this machine's desktop.
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml,winemenubuilder.exe="
    for name in ["RYX_DUMP_BASE", "RYX_MARKET_BASE", "RYX_WIKI_API", "RYX_FEEDBACK_URL", "RYX_GITHUB_API",
                 "RYX_DATA_SITE"]:
        env[name] = "http://127.0.0.1:9/"
    env["RYX_DEV_URL"] = "http://127.0.0.1:9/graphql"
    wine = Wine(env)

    config_dir = os.path.join(wine.roaming, "RyxHelper")
    kept = set_aside(config_dir, scratch)
    releases = Releases()
    trusted = False
    try:
        # The PKI: the newer setup program signed by the test publisher, altered, by another
        # publisher and under an untrusted root; the relay's TLS in front of the release server.
        subprocess.run([sys.executable, TEST_PKI, "start", pki, a.newer_setup], check=True)
        rc, _ = wine.run(a.root_store, "add", "Z:" + os.path.join(pki, "root.der"))
        if rc != 0:
            raise Failed("the test root could not be trusted in the prefix")
        trusted = True
        control = open(os.path.join(pki, "control_port")).read().strip()
        tls_port = urllib.request.urlopen(
            f"http://127.0.0.1:{control}/open?backend={releases.port}&cert=good", timeout=10).read().decode()
        base = f"https://127.0.0.1:{tls_port}"
        releases.manifest = json.dumps({"version": NEWER, "url": base + "/RyxHelper.exe",
                                        "installer_url": base + "/RyxHelper-Setup.exe",
                                        "notes": "the update suite's release"}).encode()
        files = {name: open(os.path.join(pki, name), "rb").read()
                 for name in ("signed.exe", "tampered.exe", "other.exe", "stranger.exe")}

        os.makedirs(config_dir)
        config = dict(USER_CONFIG, update_manifest_url=base + "/manifest.json")
        with open(os.path.join(config_dir, "config.json"), "w") as f:
            json.dump(config, f, indent=2)
        for name, text in USER_FILES.items():
            with open(os.path.join(config_dir, name), "w") as f:
                f.write(text)
        user_files = digest(config_dir)
        setup_dir = os.path.join(scratch, "downloads")
        os.makedirs(setup_dir)
        shutil.copy(a.older_setup, setup_dir)
        older_setup = os.path.join(setup_dir, os.path.basename(a.older_setup))

        def installed(version):
            entry = wine.entry()
            if entry is None:
                raise Failed("no uninstaller entry under HKCU")
            if entry.get("DisplayVersion") != version:
                raise Failed(f"the entry names version {entry.get('DisplayVersion')}, not {version}")
            for name in ("RyxHelper.exe", "Uninstall.exe", "RyxHelper.entries", "Qt6Core.dll", os.path.join("platforms", "qwindows.dll"),
                         os.path.join("ui", "app.html")):
                if not os.path.isfile(os.path.join(wine.install_dir, name)):
                    raise Failed(f"{name} is not installed")
            left = [n for n in os.listdir(wine.install_dir) if n.startswith("~setup-")]
            if left:
                raise Failed(f"the switch left {left}")
            if not os.path.isfile(wine.shortcut):
                raise Failed("no Start-menu shortcut")
            if '"' not in entry.get("UninstallString", "") or "/VERYSILENT" not in entry.get("QuietUninstallString", ""):
                raise Failed(f"the entry's uninstall commands are {entry}")
            return entry

        def user_files_kept():
            now = digest(config_dir)
            if now != user_files:
                raise Failed(f"the configuration folder changed: {sorted(set(now.items()) ^ set(user_files.items()))}")

        @check(f"the older setup ({OLDER}) ends a running copy that ignores its quit request, then installs "
               "silently per user; the configuration is untouched")
        def install_older():
            if not signed_by(older_setup, a.sign_cert):
                raise Failed("the build did not sign the setup program")
            stuck_dir = os.path.join(scratch, "stuck")
            os.makedirs(stuck_dir)
            stuck_exe = os.path.join(stuck_dir, "RyxHelper.exe")
            shutil.copy(a.stuck_standin, stuck_exe)
            stuck = wine.start(stuck_exe, log=log)
            time.sleep(2)  # its start, and the mutex with it
            if not stuck.alive():
                raise Failed("the stuck stand-in did not start")
            watch = NewWindows()
            started = time.monotonic()
            rc, _ = wine.run(older_setup, "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART")
            took = time.monotonic() - started
            strangers = watch.stop()
            if rc != 0:
                raise Failed(f"exit status {rc}")
            if stuck.alive():
                raise Failed("the stuck copy still runs")
            entry = installed(OLDER)
            if not signed_by(os.path.join(wine.install_dir, "RyxHelper.exe"), a.sign_cert):
                raise Failed("the build did not sign the installed program")
            user_files_kept()
            if strangers:
                raise Failed(f"windows appeared: {strangers}")
            if windows(title(OLDER)):
                raise Failed("started the program without /relaunch=1")
            return f"({entry['InstallLocation']}; {took:.1f} s with the wait for the stuck copy)"

        install_older()

        @check("an unknown switch ends the setup with status 2 and installs nothing")
        def unknown_switch():
            before = digest(wine.install_dir)
            rc, _ = wine.run(a.newer_setup, "/VERYSILENT", "/SUPPRESSMSGBOXES", "/S")
            if rc != 2:
                raise Failed(f"exit status {rc}")
            installed(OLDER)
            if digest(wine.install_dir) != before:
                raise Failed("the installed files changed")

        unknown_switch()

        @check("a setup that cannot replace a file in use puts back what it switched (status 2)")
        def file_in_use():
            before = digest(wine.install_dir)
            # cmd's input redirection holds the file without delete sharing, so it cannot be
            # renamed; the Qt DLLs sort before it and are switched first.
            exe = "C:\\users\\" + (os.environ.get("USER") or "root") + "\\AppData\\Local\\Programs\\RyxHelper\\RyxHelper.exe"
            marker = os.path.join(scratch, "holding")
            win_marker = marker.replace("/", "\\")
            holder = wine.start("cmd", "/c", f"echo held> Z:{win_marker} & ping -n 5 127.0.0.1 >nul < {exe}", log=log)
            wait_for(lambda: os.path.exists(marker), 30, "the holder's start")
            time.sleep(1)  # ping's start, with the file
            rc, _ = wine.run(a.newer_setup, "/VERYSILENT", "/SUPPRESSMSGBOXES")
            # ping holds the file too, with cmd's handle: both end before anything else goes on.
            holder.wait_end(30)
            if rc != 2:
                raise Failed(f"exit status {rc}")
            installed(OLDER)
            if digest(wine.install_dir) != before:
                raise Failed("the installed files changed")

        file_in_use()

        # The installed older program, a release build that trusts the test publisher.
        program = wine.start(os.path.join(wine.install_dir, "RyxHelper.exe"), log=log)

        @check(f"the installed {OLDER} finds {NEWER} in the manifest over loopback HTTPS")
        def finds_update():
            wid = wait_for(lambda: windows(title(OLDER)), 60, f"window 'Ryx Helper v{OLDER}'")[0]
            wait_for(lambda: "/manifest.json" in releases.requests, 30, "the manifest's request")
            time.sleep(2)  # the banner and the tray item follow the check's result
            sh("import", "-window", wid, os.path.join(a.shots, "update-before.png"))

        finds_update()

        def install_from_tray():
            """The tray menu's "Install update v<version>", the item above Quit, by its keys."""
            tray = wait_for(lambda: windows(TRAY_TITLE), 10, "Wine's tray window")[0]
            x, y, w, h = geometry(tray)
            before = set(sh("xdotool", "search", "--onlyvisible", "--class", "ryxhelper", check_rc=False).split())

            def menu():
                # The menu: the program's newest window that is taller than wide.
                for wid in sh("xdotool", "search", "--onlyvisible", "--class", "ryxhelper", check_rc=False).split():
                    if wid not in before:
                        _, _, mw, mh = geometry(wid)
                        if mh > mw:
                            return wid
                return None

            # A click that comes while the icon is being redrawn (the menu was just rebuilt) can be
            # lost: one more after a while.
            for attempt in range(3):
                click(x + 12, y + h - 12, "3")
                try:
                    wait_for(menu, 5, "the tray menu")
                    break
                except Failed:
                    if attempt == 2:
                        raise
            time.sleep(0.5)
            sh("xdotool", "key", "Up", "Up", "Return")

        setup_file = os.path.join(wine.install_dir, "RyxHelper_setup_new.exe")
        for name, why in (("tampered.exe", "altered after signing"), ("other.exe", "signed by another publisher"),
                          ("stranger.exe", "signed under an untrusted root")):
            @check(f"a setup program {why} is refused and deleted, and nothing is installed")
            def refused():
                releases.setup = files[name]
                before = releases.downloads()
                installed_files = digest(wine.install_dir)
                install_from_tray()
                wait_for(lambda: releases.downloads() > before, 30, "the setup program's download")
                time.sleep(3)  # the download, the check and the deletion
                if os.path.exists(setup_file):
                    raise Failed("the refused file is still there")
                if not program.alive() or not windows(title(OLDER)):
                    raise Failed("the program did not stay")
                installed(OLDER)
                if digest(wine.install_dir) != installed_files:
                    raise Failed("the installed files changed")
                wid = windows(title(OLDER))[0]
                sh("import", "-window", wid, os.path.join(a.shots, f"update-refused-{name[:-4]}.png"))

            refused()

        @check(f"the signed setup is verified and installs {NEWER} silently, which then runs; no other window")
        def update():
            releases.setup = files["signed.exe"]
            # A file the older version had and the newer has not: the upgrade retires it.
            with open(os.path.join(wine.install_dir, "RyxHelper.entries"), "a", newline="") as f:
                f.write("retired.dll\r\n")
            with open(os.path.join(wine.install_dir, "retired.dll"), "w") as f:
                f.write("of the older version\n")
            watch = NewWindows()
            started = time.monotonic()
            install_from_tray()
            program.wait_end(60)
            quit_s = time.monotonic() - started
            wid = wait_for(lambda: windows(title(NEWER)), 90, f"window 'Ryx Helper v{NEWER}'")[0]
            total_s = time.monotonic() - started
            strangers = watch.stop()
            time.sleep(2)
            sh("import", "-window", wid, os.path.join(a.shots, "update-after.png"))
            installed(NEWER)
            if os.path.exists(os.path.join(wine.install_dir, "retired.dll")):
                raise Failed("the older version's retired.dll is still there")
            with open(os.path.join(config_dir, "config.json")) as f:
                now = json.load(f)
            changed = [k for k, v in config.items() if now.get(k) != v]
            if changed:
                raise Failed(f"the configuration lost {changed}")
            for name, text in USER_FILES.items():
                if open(os.path.join(config_dir, name)).read() != text:
                    raise Failed(f"{name} changed")
            if strangers:
                raise Failed(f"windows appeared: {strangers}")
            timing = f"the update took {total_s:.1f} s: the old program quit {quit_s:.1f} s after the click"
            with open(os.path.join(a.shots, "update-time.txt"), "w") as f:
                f.write(timing + "\n")
            return f"({timing})"

        update()

        @check("the quiet uninstall closes the running program and removes it all but the configuration")
        def uninstall():
            nonlocal user_files
            user_files = digest(config_dir)
            entry = wine.entry() or {}
            quiet = entry.get("QuietUninstallString", "")
            exe = quiet.split('"')[1] if quiet.count('"') >= 2 else ""
            if not exe:
                raise Failed(f"no quiet uninstall command in {entry}")
            watch = NewWindows()
            rc, _ = wine.run(exe, "/VERYSILENT", "/SUPPRESSMSGBOXES")
            if rc != 0:
                raise Failed(f"exit status {rc}")
            # The uninstaller runs on from a copy in the temporary folder.
            wait_for(lambda: wine.entry() is None, 60, "the entry's removal")
            wait_for(lambda: not windows(title(NEWER)), 20, "the program's end")
            wait_for(lambda: not os.path.exists(wine.install_dir), 20, "the folder's removal")
            strangers = watch.stop()
            if os.path.exists(wine.shortcut):
                raise Failed("the shortcut is still there")
            user_files_kept()
            if strangers:
                raise Failed(f"windows appeared: {strangers}")

        uninstall()
    except (Failed, subprocess.CalledProcessError, OSError) as e:
        reason = str(e)

        @check("the setup suite runs to its end")
        def ended():
            raise Failed(reason)

        ended()
    finally:
        wine.end_programs()
        if trusted:
            wine.run(a.root_store, "remove", "Z:" + os.path.join(pki, "root.der"))
        subprocess.run([sys.executable, TEST_PKI, "stop", pki])
        releases.server.shutdown()
        # Whatever a failed step left installed goes, so that the next run starts clean.
        entry = wine.entry()
        if entry is not None:
            wine.run("reg", "delete", UNINST_KEY, "/f")
        shutil.rmtree(wine.install_dir, ignore_errors=True)
        if os.path.exists(wine.shortcut):
            os.remove(wine.shortcut)
        put_back(config_dir, kept)
        shutil.rmtree(scratch, ignore_errors=True)

    return 1 if summary() else 0


if __name__ == "__main__":
    sys.exit(main())
