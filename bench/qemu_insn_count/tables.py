#!/usr/bin/python3
"""Measures the ARM11 figures again and prints them as the markdown tables of RESULTS.md
and of the README's ARM section.

    bench/qemu_insn_count/tables.py [--saved] [--write]

Runs cycles.sh (two rows at a time, each over LAYOUTS caller layouts, 5 unless set) beside
run.sh, three emulators at once, and the driver's block query for each pair; keeps their output in build/tables/ (cycles.txt,
run.txt, blocks.txt) and prints the tables from it, each under its marker line
(<!-- tables.py: KEY -->), and a few figures the text quotes. --saved prints them from the
files kept by the last run; --write also puts each table in place of the one after its
marker in the README and RESULTS.md. Needs what run.sh and cycles.sh need (the host and arm presets, the
cycle-model plugin, the peers' drivers).

The figures the tables compare with are fixed below: those of the table the kernels'
scheduling started from (cycles with misses per output sample, and the instruction counts
of the same main), and those this report gave before the latest round of kernel changes.
"""
import math
import os
import re
import subprocess
import sys
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SAVED = os.path.join(ROOT, "build", "tables")
ARM_BUILD = os.environ.get("ARM_BUILD", os.path.join(ROOT, "build", "arm"))

PAIRS = ["44100->48000", "48000->44100", "48000->32000", "8000->48000", "192000->176400",
         "48000->16000", "48000->8000", "8000->16000", "16000->8000", "96000->48000"]
# 16000->8000 takes the same path and the same figures per output sample as 96000->48000.
DISTINCT_PAIRS = [p for p in PAIRS if p != "16000->8000"]
# The pairs of the first cycle table, whose targets are 0.85 times its figures (850 for
# 48000->16000; 48000->8000 also below soxr LQ): cycles with misses per output sample, and
# the instructions of the same main, from which no pair may rise by more than 2 %.
START_CYCLES = {"44100->48000": 305, "48000->44100": 345, "48000->32000": 433, "8000->48000": 209,
                "192000->176400": 373, "48000->16000": 1191, "48000->8000": 1269, "8000->16000": 117,
                "96000->48000": 261}
START_INSNS = {"44100->48000": 148.2, "48000->44100": 167.9, "48000->32000": 220.1, "8000->48000": 101.5,
               "192000->176400": 170.5, "48000->16000": 561.5, "48000->8000": 597.8, "8000->16000": 64.0,
               "16000->8000": 124.1, "96000->48000": 124.1}
TARGET = {p: (850 if p == "48000->16000" else round(0.85 * c)) for p, c in START_CYCLES.items()}
# This report's figures before the latest round (main at ac0921a): cycles with misses, in
# all and per stage.
BEFORE_CYCLES = {"44100->48000": 266.6, "48000->44100": 291.8, "48000->32000": 348.3, "8000->48000": 169.3,
                 "192000->176400": 295.4, "48000->16000": 913.3, "48000->8000": 969.4, "8000->16000": 94.3,
                 "16000->8000": 195.0, "96000->48000": 195.0}
STAGE_COLUMNS = [("x2 input side", "x2 input-side filter"), ("x1 or /2 input side", "x1 or /2 input-side filter"),
                 ("polyphase", "polyphase stage"), ("output side", "output-side filter"),
                 ("windows", "filter windows")]
BEFORE_STAGES = {
    "44100->48000": [159.7, None, 93.3, None, None], "48000->44100": [189.1, None, 89.3, None, None],
    "48000->32000": [252.6, None, 81.2, None, None], "8000->48000": [29.3, None, 38.0, 84.3, 5.6],
    "192000->176400": [None, 190.4, 81.0, None, 10.4], "48000->16000": [None, 516.8, 156.8, 180.6, 34.0],
    "48000->8000": [None, 514.9, 164.0, 189.8, 58.2], "8000->16000": [None, None, None, 84.3, 2.9],
    "96000->48000": [None, None, None, 171.6, 11.8]}
# Instruction floors per output sample: the stated ones, the instruction targets (1.3 times
# them), and the filters' arithmetic times what their loads add (1.32 and 1.37).
STATED_FLOOR = {"44100->48000": 102, "48000->44100": 115, "48000->32000": 147, "8000->48000": 69,
                "192000->176400": 115, "48000->16000": 367, "48000->8000": 367, "8000->16000": 43,
                "16000->8000": 81, "96000->48000": 81}
TARGET_INSNS = {"44100->48000": 133, "48000->44100": 150, "48000->32000": 191, "8000->48000": 90,
                "192000->176400": 150, "48000->16000": 477, "48000->8000": 477, "8000->16000": 55,
                "16000->8000": 105, "96000->48000": 105, "48000->48000": 10}
LOADS_FLOOR = {"44100->48000": 123, "48000->44100": 141, "48000->32000": 184, "8000->48000": 85,
               "192000->176400": 141, "48000->16000": 471, "48000->8000": 471, "8000->16000": 57,
               "16000->8000": 110, "96000->48000": 110}
FORMS = [("", "stereo 16-bit"), ("/mono", "mono"), ("/8ch", "8 channels"),
         ("/24in-24packed", "24-bit in, packed 24-bit out"), ("/24in-16out", "24-bit in, 16-bit out")]
FAST_ROWS = [("44100->48000/fast", "44100 → 48000 stereo 16-bit"), ("48000->8000/fast", "48000 → 8000 stereo 16-bit"),
             ("8000->48000/fast", "8000 → 48000 stereo 16-bit"), ("44100->48000/fast/mono", "44100 → 48000 mono 16-bit"),
             ("44100->48000/fast/8ch", "44100 → 48000 8 channels 16-bit"),
             ("44100->48000/fast/24in-24packed", "44100 → 48000 stereo 24-bit, packed 24-bit out")]
POLYPHASE_TABLE = 5124  # bytes of the polyphase table; its slope-pair copy would add as much again
FILTER_TABLE = 156
FILTER_STACK = 864  # a filter kernel's linear window (824 bytes) and the registers it saves
NUM = r"(-?[\d.]+)"
SPREAD = ("layouts",)  # key of a row's range over the caller layouts among its stages
# A table in the documents is the lines after its marker line; --write replaces them.
MARK = "<!-- tables.py: {} -->"
DOCUMENTS = ["README.md", "bench/qemu_insn_count/RESULTS.md"]


def pretty(pair):
    return pair.replace("->", " → ")


def rates(pair):
    a, b = pair.split("/")[0].split("->")
    return int(a), int(b)


def measure():
    os.makedirs(SAVED, exist_ok=True)
    start = time.time()
    env = dict(os.environ, JOBS="2", LAYOUTS=os.environ.get("LAYOUTS", "5"))
    with open(os.path.join(SAVED, "cycles.txt"), "w") as c, open(os.path.join(SAVED, "run.txt"), "w") as r:
        cycles = subprocess.Popen([os.path.join(ROOT, "bench/qemu_insn_count/cycles.sh")], stdout=c, env=env)
        run = subprocess.Popen([os.path.join(ROOT, "bench/qemu_insn_count/run.sh")], stdout=r)
        driver = os.path.join(ARM_BUILD, "bench/qemu_insn_count/insn_driver")
        with open(os.path.join(SAVED, "blocks.txt"), "w") as b:
            for pair in PAIRS + ["48000->48000"]:
                i, o = rates(pair)
                out = subprocess.run(["qemu-arm", "-cpu", "arm1176", "-L", "/usr/arm-linux-gnueabi", driver, "blocks",
                                      str(i), str(o), "2", "16", "16", "0", "0"], check=True, capture_output=True,
                                     text=True).stdout
                b.write(f"{pair} {out}")
        if run.wait() != 0 or cycles.wait() != 0:
            sys.exit("run.sh or cycles.sh failed")
    print(f"measured in {time.time() - start:.0f} s", file=sys.stderr)


def parse_cycles(text):
    rows, stages = {}, {}
    row = re.compile(rf"^  (.+?)\s+{NUM}\s+{NUM}\s+{NUM}%\s+{NUM}\s+{NUM}\s+{NUM}\s+{NUM}%$")
    for line in text.splitlines():
        m = row.match(line)
        if m:
            v = [float(x) for x in m.groups()[1:]]
            rows[m.group(1)] = dict(insns=v[0], cycles=v[1], waits=v[2], misses=v[3], total=v[4], mhz=v[5],
                                    share=v[6])
        elif re.match(r"^  \S+: ", line):
            label, rest = line.strip().split(": ", 1)
            stages[label] = {n: float(x) for n, x in re.findall(r"([^;]+?) (-?[\d.]+) \(\d+%\);", " " + rest)}
            m = re.search(rf"over \d+ layouts {NUM} to {NUM};", rest)
            if m:
                stages[label][SPREAD] = (float(m.group(1)), float(m.group(2)))
    return rows, {k: {n.strip() if isinstance(n, str) else n: v for n, v in s.items()} for k, s in stages.items()}


def parse_run(text):
    conv, stages, x2 = {}, {}, {}
    conv_line = re.compile(rf"^  (.+?)\s+{NUM}\s+{NUM}\s+(\d+)\s+{NUM}\s+{NUM}$")
    stage_line = re.compile(rf"^  (\S.*?)\s+{NUM}\s+{NUM}(\s+\(.*\))?$")
    block = None
    for line in text.splitlines():
        m = re.match(r"^(?:chain |fast mode )?(\d+) -> (\d+) .*per src_zel_process call:$", line)
        if m:
            block = f"{m.group(1)}->{m.group(2)}" + ("/fast" if line.startswith("fast") else "")
            stages[block] = {}
            continue
        m = re.match(rf"^  (definition|assembly) .*, +{NUM} per output sample$", line)
        if m:
            x2[m.group(1)] = float(m.group(2))
            continue
        m = conv_line.match(line)
        if m:
            conv[m.group(1)] = dict(per_out=float(m.group(2)), outs=float(m.group(3)), worst=int(m.group(4)),
                                    worst_per_out=float(m.group(5)), mips=float(m.group(6)))
            block = None
            continue
        m = stage_line.match(line)
        if m and block:
            stages[block][m.group(1)] = (float(m.group(2)), float(m.group(3)))
    return conv, stages, x2


def table(head, rows, right_from=1):
    out = ["| " + " | ".join(head) + " |",
           "|" + "|".join("---" if i < right_from else "---:" for i in range(len(head))) + "|"]
    out += ["| " + " | ".join(str(c) for c in r) + " |" for r in rows]
    return "\n".join(out)


def f1(v):
    return "" if v is None else f"{v:.1f}"


def misses(row):
    """Read misses per output sample; the two runs' difference can be a hair below zero."""
    return f"{max(row['misses'], 0.0) + 0.0:.2f}"


def spread(stages):
    """A row's lowest and highest cycles with misses over the caller layouts."""
    lo, hi = stages.get(SPREAD, (None, None))
    return "" if lo is None else f"{lo:.1f}–{hi:.1f}"


def mhz(row):
    return f"{row['mhz']:.1f} ({row['share']:.1f} %)"


def recomputed_floor(pair, path):
    i, o = rates(pair)
    r = i / o
    return {0: 77 * r + 21 / 2 + 38.5 + 4, 1: 77 * r + 25, 5: 77 * r + 25, 6: 77 * r + 2 * 21 + 77 + 4,
            10: 77 * r / 2 + 2 * 21 + 77 + 4, 12: 38.5 + 4, 14: 77 + 4}.get(path)


def main():
    if "--saved" not in sys.argv[1:]:
        measure()
    read = lambda name: open(os.path.join(SAVED, name)).read()  # noqa: E731
    cyc, cyc_stages = parse_cycles(read("cycles.txt"))
    conv, ins_stages, x2 = parse_run(read("run.txt"))
    tables, notes = {}, []
    blocks = {}
    for line in read("blocks.txt").splitlines():
        w = line.split()
        blocks[w[0]] = (int(w[2]), sum(int(x) for x in w[4:]))

    key, title = "readme-cycles", "README: cycles per output sample, stereo 16-bit, 80 cycles per read miss"
    rows = []
    for p in DISTINCT_PAIRS:
        c = cyc[p]
        rows.append([pretty(p), f1(c["insns"]), f1(c["cycles"]), misses(c), f1(c["total"]), mhz(c),
                     f1(cyc["LQ " + p]["total"]), f1(cyc["q3 " + p]["total"])])
    tables[key] = (title, table(["pair", "instructions", "cycles", "read misses", "cycles with misses",
                 "MHz in real time (of 700)", "soxr LQ", "speexdsp q3"], rows))

    key, title = "cycles", "RESULTS.md: cycles on the ARM1176"
    rows = []
    for p in PAIRS:
        c = cyc[p]
        target = TARGET.get(p, "")
        if p == "48000->8000":
            target = f"{target}, and below soxr LQ"
        start_i = START_INSNS[p]
        rows.append([pretty(p), f"{start_i:.1f} → {c['insns']:.1f} ({100 * (c['insns'] / start_i - 1):+.1f} %)",
                     f1(c["cycles"]), f"{c['waits']:.1f} %", misses(c), START_CYCLES.get(p, ""),
                     f1(BEFORE_CYCLES[p]), f1(c["total"]), spread(cyc_stages[p]), target, mhz(c),
                     f1(cyc["LQ " + p]["total"]), f1(cyc["q3 " + p]["total"])])
    tables[key] = (title, table(["pair", "instructions, first table → now", "cycles", "waits", "read misses",
                 "with misses, first table", "before", "now", "over the layouts", "target", "MHz (of 700)",
                 "soxr LQ", "speexdsp q3"], rows))

    key, title = "cycle-stages", "RESULTS.md: per stage, cycles with misses per output sample, before → now"
    rows = []
    for p in DISTINCT_PAIRS:
        s = cyc_stages[p]
        cells = []
        for (_, name), before in zip(STAGE_COLUMNS, BEFORE_STAGES[p]):
            now = s.get(name)
            cells.append("" if now is None and before is None else f"{f1(before) or '–'} → {f1(now) or '–'}")
        rows.append([pretty(p)] + cells + [f"{BEFORE_CYCLES[p]:.1f} → {cyc[p]['total']:.1f}"])
    tables[key] = (title, table(["pair"] + [c for c, _ in STAGE_COLUMNS] + ["total"], rows))

    key, title = "cycle-forms", "RESULTS.md: cycles with misses per output sample, every form (read misses)"
    rows = []
    for p in PAIRS + ["48000->48000"]:
        rows.append([pretty(p)] + [f"{cyc[p + f]['total']:.1f} ({misses(cyc[p + f])})" for f, _ in FORMS])
    tables[key] = (title, table(["conversion"] + [n for _, n in FORMS], rows))

    key, title = "standard", "RESULTS.md: standard mode, stereo 16-bit, instructions per output sample"
    rows = []
    for p in PAIRS:
        c = conv[p]
        path = blocks[p][0]
        rows.append([pretty(p), path, f1(c["per_out"]), STATED_FLOOR[p], math.floor(recomputed_floor(p, path) + 0.5),
                     TARGET_INSNS[p], LOADS_FLOOR[p], f"{c['per_out'] / LOADS_FLOOR[p]:.2f}",
                     f"{c['worst']:,}".replace(",", " "), f"{c['worst_per_out'] / c['per_out']:.3f}"])
    c = conv["48000->48000"]
    rows.append(["48000 → 48000", blocks["48000->48000"][0], f1(c["per_out"]), "", "", TARGET_INSNS["48000->48000"], "", "",
                 f"{c['worst']:,}".replace(",", " "), f"{c['worst_per_out'] / c['per_out']:.3f}"])
    tables[key] = (title, table(["pair", "path", "now", "floor (stated)", "floor (recomputed)", "target", "loads-included floor",
                 "now / that floor", "worst call", "worst / mean"], rows))

    key, title = "stages", "RESULTS.md: per stage, instructions per output sample"
    cols = ["x2 input-side filter", "x1 or /2 input-side filter", "schedule", "polyphase stage",
            "output-side filter", "filter windows", "packing", "check word"]
    rows = []
    for p in PAIRS:
        s = ins_stages.get(p)
        if s is None:
            continue
        total = s["total"][1]
        cells = [f"{s[n][1]:.2f}" if n in s and s[n][0] > 0 else "" for n in cols]
        rest = total - sum(s[n][1] for n in cols if n in s)
        rows.append([pretty(p)] + cells + [f"{rest:.2f}", f"{total:.2f}"])
    tables[key] = (title, table(["pair", "x2 in", "x1 or /2 in", "schedule", "polyphase", "output side", "windows", "packing",
                 "check word", "other", "total"], rows))
    notes.append(f"x2 input-side filter alone: {x2['assembly']:.2f} instructions per output sample "
                 f"({x2['definition']:.2f} for its plain definition)")
    cw, fcw = ins_stages["44100->48000"]["check word"], ins_stages["44100->48000/fast"]["check word"]
    notes.append(f"check word, 44100 → 48000 stereo: {cw[0]:.0f} instructions per call, {cw[1]:.2f} per output "
                 f"sample ({cyc_stages['44100->48000'].get('check word', 0):.1f} cycles); fast mode {fcw[0]:.0f}, "
                 f"{fcw[1]:.2f} ({cyc_stages['44100->48000/fast'].get('check word', 0):.1f} cycles)")

    key, title = "forms", "RESULTS.md: channels and widths, instructions per output sample (against stereo 16-bit)"
    rows = []
    for p in DISTINCT_PAIRS + ["48000->48000"]:
        base = conv[p]["per_out"]
        rows.append([pretty(p), f1(base)] + [f"{conv[p + f]['per_out']:.1f} ({conv[p + f]['per_out'] / base:.2f})"
                                             for f, _ in FORMS[1:]])
    tables[key] = (title, table(["conversion"] + [n for _, n in FORMS], rows))

    key, title = "fast", "RESULTS.md: fast mode"
    rows = [[name, f1(conv[k]["per_out"]), f1(cyc[k]["total"]), f"{conv[k]['worst']:,}".replace(",", " ")]
            for k, name in FAST_ROWS]
    tables[key] = (title, table(["conversion", "instructions", "cycles with misses", "worst call (instructions)"], rows))

    key, title = "budget", "RESULTS.md: CPU budget, one stream"
    rows = [[pretty(k).replace("/fast", " fast mode"), f"{conv[k]['mips']:.1f}", mhz(cyc[k])]
            for k in ["44100->48000", "48000->16000", "8000->48000", "44100->48000/fast"]]
    tables[key] = (title, table(["stream", "millions of instructions per second", "MHz of an ARM1176 (of 700)"], rows))

    key, title = "peers", "RESULTS.md: the peers' instructions per output sample"
    rows = []
    for p in PAIRS:
        o = conv[p]["per_out"]
        rows.append([pretty(p), f1(o), f1(conv["q3 " + p]["per_out"]), f1(conv["q5 " + p]["per_out"]),
                     f1(cyc["LQ " + p]["insns"]), f"{o / conv['q3 ' + p]['per_out']:.2f}"])
    tables[key] = (title, table(["pair", "ours", "speexdsp q3", "speexdsp q5", "soxr LQ", "ours / q3"], rows))

    key, title = "working-set", "RESULTS.md: working set of one call, bytes"
    rows = []
    for p in DISTINCT_PAIRS + ["48000->48000"]:
        path, size = blocks[p]
        io = 512 + round(2 * conv[p]["outs"])
        polyphase = path in (0, 1, 5, 6, 10)
        table_bytes = (FILTER_TABLE + POLYPHASE_TABLE if polyphase else FILTER_TABLE) if path != 13 else 0
        stack = 0 if path == 13 else FILTER_STACK
        total = size + io + table_bytes + stack
        kib = lambda n: f"{n / 1024:.1f} KiB"  # noqa: E731
        rows.append([pretty(p), path, f"{size:,}".replace(",", " "), f"{io:,}".replace(",", " "),
                     f"{table_bytes:,}".replace(",", " ") if table_bytes else "", stack or "", kib(total),
                     kib(total + POLYPHASE_TABLE) if polyphase else ""])
    tables[key] = (title, table(["pair", "path", "blocks", "input + output", "tables", "stack", "total", "with the slope copy"], rows))


    for key, (title, text) in tables.items():
        print(f"### {title}\n\n{MARK.format(key)}\n{text}\n")
    notes += claims(cyc, conv, ins_stages)
    print("\n".join(notes))
    if "--write" in sys.argv[1:]:
        for name in DOCUMENTS:
            write(os.path.join(ROOT, name), tables)


def claims(cyc, conv, ins_stages):
    """The figures the text of the documents quotes, and what it says of them."""
    pairs = [p for p in PAIRS if p in START_CYCLES]
    waits = [cyc[p]["waits"] for p in PAIRS]
    above = [f"{pretty(p)} {cyc[p]['total']:.1f} > {TARGET[p]}" for p in pairs if cyc[p]["total"] > TARGET[p]]
    if cyc["48000->8000"]["total"] >= cyc["LQ 48000->8000"]["total"]:
        above.append("48000 → 8000 not below soxr LQ")
    rise = {p: 100 * (cyc[p]["insns"] / START_INSNS[p] - 1) for p in PAIRS}
    beaten = lambda peer: [pretty(p) for p in PAIRS if cyc[peer + " " + p]["total"] <= cyc[p]["total"]]  # noqa: E731
    ratio = lambda form, rows: max(conv[p + form]["per_out"] / conv[p]["per_out"] for p in rows)  # noqa: E731
    per_out = [s["check word"][1] for s in ins_stages.values() if "check word" in s and "/" not in s]
    return [
        f"waits: {min(waits):.1f} to {max(waits):.1f} % of the cycles",
        "above target: " + ("; ".join(above) or "none"),
        f"instructions against the first table: {min(rise.values()):+.1f} to {max(rise.values()):+.1f} %"
        + "".join(f"; {pretty(p)} beyond 2 %" for p, r in rise.items() if r > 2),
        "soxr LQ takes no more cycles on: " + (", ".join(beaten("LQ")) or "no pair"),
        "speexdsp q3 takes no more cycles on: " + (", ".join(beaten("q3")) or "no pair"),
        f"most against stereo 16-bit: mono {ratio('/mono', DISTINCT_PAIRS):.2f}, 8 channels {ratio('/8ch', DISTINCT_PAIRS):.2f}, "
        f"24-bit packed {ratio('/24in-24packed', DISTINCT_PAIRS):.2f} (48000 → 48000 "
        f"{conv['48000->48000/24in-24packed']['per_out']:.1f} against {conv['48000->48000']['per_out']:.1f})",
        f"check word per output sample: {min(per_out):.2f} to {max(per_out):.2f}",
        "README text: instructions per output sample "
        + ", ".join(f"{pretty(p)} {conv[p]['per_out']:.0f}" for p in
                    ["44100->48000", "8000->48000", "48000->16000", "96000->48000"])
        + "; millions per second " + ", ".join(f"{conv[p]['mips']:.1f}" for p in
                                              ["44100->48000", "8000->48000", "48000->16000"])
        + f"; fast mode {conv['44100->48000/fast']['per_out']:.1f} "
          f"({conv['44100->48000/fast/24in-24packed']['per_out']:.1f} for 24-bit packed), "
          f"48000 → 8000 {conv['48000->8000/fast']['per_out']:.1f}",
    ]


def write(path, tables):
    """Replaces the table after each marker line of PATH with the table of its key."""
    text = open(path).read()
    for key, (_, table_text) in tables.items():
        text = re.sub(rf"^{re.escape(MARK.format(key))}\n(\|.*\n)*", lambda _: f"{MARK.format(key)}\n{table_text}\n",
                      text, flags=re.M)
    open(path, "w").write(text)


if __name__ == "__main__":
    main()
