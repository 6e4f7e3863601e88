#!/usr/bin/env python3
"""The interpreted reference for the cold load: json.load of the seven cache files of one game mode
and dicts by item id, as a straightforward Python loader of the same data would build them.

    load_reference.py <folder> <mode> [repeats]

Prints one line: the median load time in ms over the repeats, then the peak resident growth in KiB
of the first load (both measured inside the interpreter, so its start-up is not counted).
"""
import json
import resource
import statistics
import sys
import time

NAMES = ["items", "traders", "hideout", "barters", "crafts", "tasks", "maps"]


def peak_kib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def as_list(payload):
    if isinstance(payload, list):
        return payload
    data = payload.get("data") if isinstance(payload, dict) else None
    return data if isinstance(data, list) else []


def load(folder, mode):
    dumps = {}
    for name in NAMES:
        with open(f"{folder}/{mode}_{name}.json", "rb") as f:
            dumps[name] = json.load(f)
    items = dumps["items"]["items"]
    by_id = {k: v for k, v in items.items()}
    barters_for, barters_using, crafts_for, quests_for, hideout_for = {}, {}, {}, {}, {}
    for b in as_list(dumps["barters"]):
        offered = (b.get("offeredItem") or {}).get("item")
        if not offered:
            continue
        barters_for.setdefault(offered, []).append(b)
        for r in b.get("requiredItems") or []:
            if r.get("item"):
                barters_using.setdefault(r["item"], []).append(b)
    for c in as_list(dumps["crafts"]):
        product = c.get("productItem") or c.get("rewardItems")
        if isinstance(product, list):
            product = product[0] if product else None
        if isinstance(product, dict):
            product = product.get("item")
        if product:
            crafts_for.setdefault(product, []).append(c)
    for task in dumps["tasks"]["tasks"].values():
        for o in task.get("objectives") or []:
            for it in o.get("items") or []:
                key = it.get("id") or it.get("item") if isinstance(it, dict) else it
                if key:
                    quests_for.setdefault(key, []).append(task)
    for station in dumps["hideout"].values():
        for level in station.get("levels") or []:
            for r in level.get("itemRequirements") or []:
                item = r.get("item")
                key = item.get("id") if isinstance(item, dict) else item
                if key:
                    hideout_for.setdefault(key, []).append(r)
    return by_id, barters_for, barters_using, crafts_for, quests_for, hideout_for, dumps


def main():
    folder, mode = sys.argv[1], sys.argv[2]
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    before = peak_kib()
    times = []
    peak = -1
    for i in range(repeats):
        t0 = time.perf_counter()
        model = load(folder, mode)
        times.append((time.perf_counter() - t0) * 1000.0)
        if i == 0:
            peak = peak_kib() - before
        del model
    print(f"{statistics.median(times):.3f} {peak}")


if __name__ == "__main__":
    main()
