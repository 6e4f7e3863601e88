"""Driving a program on an X display from outside, as a person would: checks that print one line
each and count, windows found by title, screenshots that tell a painted window from a blank one.
Shared by the smoke runs of the desktop program and of the Windows program under Wine."""
import os
import shutil
import subprocess
import time


class Failed(Exception):
    pass


results = []


def check(name):
    def wrap(fn):
        def run(*a, **kw):
            started = time.monotonic()
            try:
                detail = fn(*a, **kw) or ""
                results.append((name, True))
                print(f"ok    {name} ({time.monotonic() - started:.1f} s) {detail}".rstrip(), flush=True)
            except Failed as e:
                results.append((name, False))
                print(f"FAIL  {name}: {e}", flush=True)
        return run
    return wrap


def summary():
    """Prints "N passed, M failed" over every check so far; the number failed."""
    failed = sum(1 for _, ok in results if not ok)
    print(f"{len(results) - failed} passed, {failed} failed", flush=True)
    return failed


def sh(*args, check_rc=True, timeout=20):
    r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=timeout)
    if check_rc and r.returncode != 0:
        raise Failed(f"{' '.join(args)} exited {r.returncode}")
    return r.stdout.strip()


def windows(title, visible=True):
    args = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--name", title]
    return [w for w in sh(*args, check_rc=False).split() if w]


def wait_for(pred, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = pred()
        if value:
            return value
        time.sleep(0.1)
    raise Failed(f"{what} not within {timeout} s")


def geometry(wid):
    g = dict(line.split("=") for line in sh("xdotool", "getwindowgeometry", "--shell", wid).splitlines())
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


def click(x, y, button="1"):
    sh("xdotool", "mousemove", str(x), str(y), "click", button)


def screenshot(wid, path):
    sh("import", "-window", wid, path)
    # Distinct colours: an unpainted window is one flat colour.
    return int(sh("convert", path, "-format", "%k", "info:"))


def painted(wid, path, least):
    """Photographs the window; fails unless it shows at least `least` colours. The check's detail."""
    colours = screenshot(wid, path)
    if colours < least:
        raise Failed(f"screenshot has {colours} colours: not painted")
    return f"({colours} colours)"


class Process:
    """A program the run started: alive, awaited with a bound, killed at the end."""

    def __init__(self, proc):
        self.proc = proc

    def alive(self):
        return self.proc.poll() is None

    def wait_end(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failed(f"still running {timeout} s later")

    def kill(self):
        if self.alive():
            self.proc.kill()
            self.proc.wait()


def set_aside(folder, scratch):
    """Moves a folder that other runs left (a program's configuration) into scratch; put_back
    restores it. Returns where it went."""
    kept = os.path.join(scratch, "kept-" + os.path.basename(folder))
    if os.path.exists(folder):
        shutil.move(folder, kept)
    return kept


def put_back(folder, kept):
    """Removes what the run left in folder and brings back what set_aside kept."""
    shutil.rmtree(folder, ignore_errors=True)
    if os.path.exists(kept):
        shutil.move(kept, folder)
