"""A reader of the Value Change Dumps kbolt writes, apart from the writer: one-bit wires
grouped by scope, each a list of (time, level) changes in file order."""

import re


class VcdError(Exception):
    pass


UNITS_NS = {"s": 10**9, "ms": 10**6, "us": 10**3, "ns": 1}


def read(path):
    """Returns (timescale in ns, {scope: {wire: [(time_ns, level), ...]}}, end_ns)."""
    with open(path, encoding="ascii") as f:
        text = f.read()
    head, sep, body = text.partition("$enddefinitions")
    if not sep:
        raise VcdError(f"{path}: no $enddefinitions")
    scale = re.search(r"\$timescale\s+(\d+)\s*(\w+)\s+\$end", head)
    if not scale or scale.group(2) not in UNITS_NS:
        raise VcdError(f"{path}: no timescale in s/ms/us/ns")
    factor = int(scale.group(1)) * UNITS_NS[scale.group(2)]

    wires = {}
    by_code = {}
    scopes = []
    tokens = head.split()
    i = 0
    while i < len(tokens):
        token = tokens[i]
        if token == "$scope":
            scopes.append(tokens[i + 2])
            i += 4
        elif token == "$upscope":
            scopes.pop()
            i += 2
        elif token == "$var":
            width, code, name = tokens[i + 2], tokens[i + 3], tokens[i + 4]
            if width != "1":
                raise VcdError(f"{path}: {name} is {width} bits wide, expected 1")
            scope = ".".join(scopes)
            wires.setdefault(scope, {})[name] = []
            by_code[code] = (scope, name)
            i += 6
        else:
            i += 1

    time = None
    end = 0
    body = body.split("$end", 1)[1]
    for token in body.split():
        if token.startswith("#"):
            now = int(token[1:]) * factor
            if time is not None and now < time:
                raise VcdError(f"{path}: time goes back from {time} to {now} ns")
            time = now
            end = now
        elif token[0] in "01":
            if time is None:
                raise VcdError(f"{path}: a value before the first timestamp")
            code = token[1:]
            if code not in by_code:
                raise VcdError(f"{path}: value for undeclared code {code!r}")
            scope, name = by_code[code]
            wires[scope][name].append((time, int(token[0])))
        elif token.startswith("$"):
            continue
        else:
            raise VcdError(f"{path}: unexpected token {token!r}")
    return factor, wires, end


def changes(scl, sda):
    """Merges two wires into [(time, scl, sda, scl_changed, sda_changed)], one entry per
    timestamp at which something changed; the first entry is the initial state."""
    events = {}
    for t, v in scl:
        events.setdefault(t, {})["scl"] = v
    for t, v in sda:
        events.setdefault(t, {})["sda"] = v
    out = []
    level = {"scl": None, "sda": None}
    for t in sorted(events):
        new = events[t]
        changed = {k: k in new and new[k] != level[k] for k in level}
        for k, v in new.items():
            level[k] = v
        out.append((t, level["scl"], level["sda"], changed["scl"], changed["sda"]))
    return out
