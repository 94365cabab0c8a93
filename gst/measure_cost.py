#!/usr/bin/python3
"""CPU cost per output sample of zelresample beside audioresample at its default quality.

Every variant runs the same gst-launch-1.0 pipeline,
    audiotestsrc num-buffers=N ! <input caps> [! ELEMENT ! <output rate>] ! fakesink sync=false
and its CPU time (user + system of the process) is measured; the pipeline without a resampler
runs beside them, and its time is subtracted, so what is left is the element's own work
(with the buffers it allocates and pushes). All variants run in each round, in a rotating
order; each pipeline's figure is its median over the rounds.
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import time


def run(cmd, env):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(cmd, env=env, check=True, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, wall


def spread(values):
    """The middle half of the rounds, as 'low-high'."""
    if len(values) < 4:
        return f"{min(values):.3f}-{max(values):.3f}"
    q = statistics.quantiles(values, n=4)
    return f"{q[0]:.3f}-{q[2]:.3f}"


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--plugin-dir", required=True, help="folder holding libgstzelresample.so")
    p.add_argument("--registry", help="GStreamer registry file (default: beside the plugin)")
    p.add_argument("--seconds", type=float, default=600.0, help="length of the test tone (default 600)")
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--in-rate", type=int, default=44100)
    p.add_argument("--out-rate", type=int, default=48000)
    p.add_argument("--channels", type=int, default=2)
    p.add_argument("--format", default="S16LE")
    p.add_argument("--gst-launch", default="gst-launch-1.0")
    a = p.parse_args()

    env = dict(os.environ)
    env["GST_PLUGIN_PATH"] = a.plugin_dir
    env["GST_REGISTRY"] = a.registry or os.path.join(a.plugin_dir, "registry.bin")
    spb = 1024
    buffers = max(1, round(a.seconds * a.in_rate / spb))
    in_frames = buffers * spb
    out_samples = (in_frames * a.out_rate * 2 + a.in_rate) // (2 * a.in_rate) * a.channels
    src = [a.gst_launch, "-q", "audiotestsrc", f"num-buffers={buffers}", f"samplesperbuffer={spb}", "!",
           f"audio/x-raw,format={a.format},rate={a.in_rate},channels={a.channels}"]
    sink = ["!", "fakesink", "sync=false"]
    out_caps = ["!", f"audio/x-raw,rate={a.out_rate}"]
    variants = {
        "source only": src + sink,
        "zelresample alias-safe=false": src + ["!", "zelresample", "alias-safe=false"] + out_caps + sink,
        "zelresample mode=device": src + ["!", "zelresample", "mode=device"] + out_caps + sink,
        "zelresample mode=fast": src + ["!", "zelresample", "mode=fast"] + out_caps + sink,
        "audioresample (quality 4)": src + ["!", "audioresample"] + out_caps + sink,
    }
    # The cascade runs only on down-conversions by less than 2 (from up to 100000 Hz).
    if a.out_rate < a.in_rate < 2 * a.out_rate and a.in_rate <= 100000:
        variants["zelresample alias-safe=true"] = src + ["!", "zelresample", "alias-safe=true"] + out_caps + sink
    names = list(variants)
    cpu = {n: [] for n in names}
    for r in range(a.rounds):
        order = names[r % len(names):] + names[:r % len(names)]
        for n in order:
            cpu[n].append(run(variants[n], env)[0])

    # Medians first, then the difference: one slow round of any pipeline moves nothing.
    med = {n: statistics.median(cpu[n]) for n in names}
    base = med["source only"]
    ref = med["audioresample (quality 4)"] - base
    print(f"{a.in_rate} -> {a.out_rate} Hz, {a.channels} channels, {a.format}, {in_frames / a.in_rate:.0f} s of "
          f"audiotestsrc, {a.rounds} rounds; CPU seconds of each pipeline: median (middle half of the rounds); "
          f"ns per output sample: the median's excess over the source alone")
    print()
    print("| pipeline | CPU s | ns per output sample | audioresample / this |")
    print("|---|---:|---:|---:|")
    for n in names:
        own = med[n] - base
        row = f"| {n} | {med[n]:.3f} ({spread(cpu[n])}) |"
        if n == "source only":
            print(row + " | |")
        else:
            print(row + f" {own / out_samples * 1e9:.2f} | {ref / own:.2f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
