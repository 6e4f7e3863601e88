#!/usr/bin/env python3
"""Fails when an #include crosses the layers the wrong way.

Layers, lowest first: platform interfaces and core; the features; the engine (composition root);
the shell (bridge) and the classic interface's engine side, side by side; the hosts (Qt); the app. Backends (sim, x11, win32, os) implement the platform
interfaces and see nothing above them. Sim views record what the engine shows for tests and the
harness, so they may see the view interfaces of every layer up to the shell. Qt appears only in the
hosts and the app.

Usage: layers.py [SOURCE_ROOT]   (default: the repository's src/)
Prints one line per crossing and exits 1 when there is any.
"""
import pathlib
import re
import sys

FEATURES = {"net", "optics", "hotkeys", "data", "quests", "market", "update", "feed"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT = re.compile(r"^(Q[A-Z]\w*|Qt\w*)(/|$)")


def layer_of(rel: str) -> str:
    """The layer of a path below src/ (a file or an include path)."""
    parts = rel.split("/")
    top = parts[0]
    if top == "platform":
        if len(parts) > 2 and parts[1] == "sim" and parts[2] == "views":
            return "simviews"
        if len(parts) > 2 and parts[1] in {"sim", "x11", "win32", "os"}:
            return "backend"
        return "platform"
    if top in FEATURES:
        return "feature"
    if top in {"core", "engine", "shell", "classic", "host", "app"}:
        return top
    if top == "ryx":  # generated build settings
        return "generated"
    return "other"


# What each layer may include (by the included file's layer).
ALLOWED = {
    "platform": {"platform", "generated"},
    "backend": {"platform", "backend", "generated"},
    "core": {"platform", "core", "generated"},
    "feature": {"platform", "core", "feature", "generated"},
    "engine": {"platform", "core", "feature", "engine", "generated"},
    "shell": {"platform", "core", "feature", "engine", "shell", "generated"},
    "classic": {"platform", "core", "feature", "engine", "classic", "generated"},
    "simviews": {"platform", "backend", "core", "feature", "engine", "shell", "simviews", "generated"},
    "host": {"platform", "core", "feature", "engine", "shell", "classic", "host", "generated"},
    "app": {"platform", "backend", "simviews", "core", "feature", "engine", "shell", "classic", "host",
            "app", "generated"},
}
QT_ALLOWED = {"host", "app"}


def check(src: pathlib.Path) -> list[str]:
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".h", ".hpp", ".cpp", ".cc", ".mm"} or not path.is_file():
            continue
        rel = path.relative_to(src).as_posix()
        layer = layer_of(rel)
        if layer not in ALLOWED:
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, target = m.groups()
            if kind == "<":
                if QT.match(target) and layer not in QT_ALLOWED:
                    problems.append(f"{rel}:{number}: Qt header <{target}> outside src/host and src/app")
                continue
            # A quoted include is ours when it names a folder of src/ (others are local or system).
            if "/" not in target or not (src / target.split("/")[0]).is_dir():
                continue
            target_layer = layer_of(target)
            if target_layer not in ALLOWED[layer]:
                problems.append(f'{rel}:{number}: {layer} includes {target_layer} header "{target}"')
    return problems


def main() -> int:
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2] / "src"
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"layer check: {len(problems)} include(s) cross a layer the wrong way")
        return 1
    print("layer check: no include crosses a layer the wrong way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
