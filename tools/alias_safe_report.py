#!/usr/bin/python3
"""Alias-safe mode against the library's single chain, on the pairs where they differ.

The converter (build/host/bin/src_convert) converts the quality report's composite test
signal (tools/quality_report.py: stepped tones at -3 dBFS across the input band, a 1 kHz
tone, a noise burst, an impulse, a sweep; 24-bit in 32-bit WAV words, mono) once with
--device (the library's single chain) and once with its defaults (the alias-safe cascade
in -> 2 * out -> out up to 96000 Hz input, at the exact rate), and the quality report's
own measurements run on both outputs: the worst alias or image over all tones (for a tone
above the output Nyquist frequency, its alias), the -3 dB point, the gain at low
frequencies, the ripple and THD+N. The cascade through twice the input rate,
in -> 2 * in -> out, which the layer ran before, is measured beside them as two
conversions one after the other. Cost: bench/stream_bench, the streaming layer's time per
output frame in each mode (the fastest of repeated runs), and the ratio of each cascade's
to the single chain's; and the cost of the exact rate and of dither.

For input rates of 96000 < in <= 100000, where 2 * in is out of range, the two cascades
that stay in range are measured as well, each as two conversions one after the other
(24-bit words between them): in -> 192000 -> out, which the mode runs there, and
in -> 2 * out -> out.

It writes report/alias_safe.md and a frequency-response plot per pair.

    tools/alias_safe_report.py [--build build/host] [--out report] [--repeat 9]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.io import wavfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quality_report as qr  # noqa: E402

PAIRS = [(48000, 44100), (48000, 32000), (96000, 88200)]
HIGH_PAIRS = [(100000, 64000), (98000, 50000), (99000, 98000)]
MODES = (("single chain (--device)", ["--device"]), ("alias-safe: in → 2·out → out (default)", []))
OTHER = "in → 2·in → out (the cascade before)"


def convert(conv, x24, rates, options, tmp):
    """x24 (24-bit integers) at rates[0] through one src_convert run per later rate; the
    output in units of full scale."""
    src = os.path.join(tmp, "in.wav")
    wavfile.write(src, rates[0], (np.asarray(x24, dtype=np.int64) << 8).astype(np.int32))
    for i, rate in enumerate(rates[1:]):
        dst = os.path.join(tmp, f"out{i}.wav")
        subprocess.run([conv, "-q", "-b", "24", "-w", *options, "-r", str(rate), src, dst], check=True,
                       capture_output=True)
        src = dst
    _, y = wavfile.read(src)
    return (y.astype(np.float64) / 256) / qr.FS24


def measure(conv, fin, fout, chains, tmp):
    """Per name: the quality report's analysis of the composite signal through its chain."""
    x, lay = qr.build_composite(fin, fout)
    x24 = qr.quantise(x, 24)
    results = {}
    for name, (rates, options) in chains.items():
        results[name] = qr.analyse(convert(conv, x24, rates, options, tmp), None, lay, fin, fout)
        print(f"{fin}->{fout} {name}: worst {results[name]['worst_all']:.1f} dB", file=sys.stderr)
    return results, lay


def bench(build, repeat):
    """Time per output frame (ns) of each stream_bench benchmark: the fastest of `repeat`
    runs, the benchmarks' runs interleaved, so a busy moment of the machine slows one run
    rather than one benchmark."""
    exe = os.path.join(build, "bench", "stream_bench")
    r = subprocess.run([exe, "--benchmark_format=json", f"--benchmark_repetitions={repeat}",
                        "--benchmark_enable_random_interleaving=true"], capture_output=True, text=True, check=True)
    out = {}
    for b in json.loads(r.stdout)["benchmarks"]:
        if b.get("run_type") == "iteration":
            ns = 1e9 / b["out_frames_per_s"]
            out[b["run_name"]] = min(ns, out.get(b["run_name"], ns))
    return out


def ripple(r, lay, fl, top=0.7):
    """Peak-to-peak gain (dB) over the tones up to top * fL, clear of every transition band."""
    sel = lay.tones <= top * fl
    g = r["gains"][sel]
    return float(np.nanmax(g) - np.nanmin(g))


def fmt_p3(r, fl):
    return "> 1" if r["p3"] is None else f"{r['p3'] / fl:.3f} ({r['p3'] / 1000:.2f} kHz)"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build/host")
    ap.add_argument("--out", default="report")
    ap.add_argument("--repeat", type=int, default=9, help="benchmark repetitions (fastest taken)")
    args = ap.parse_args()
    conv = os.path.join(args.build, "bin", "src_convert")
    if not os.access(conv, os.X_OK) or not os.access(os.path.join(args.build, "bench", "stream_bench"), os.X_OK):
        sys.exit(f"no {conv} or stream_bench: build the host preset first")
    os.makedirs(args.out, exist_ok=True)
    cost = bench(args.build, args.repeat)

    md = ["# Alias-safe mode", "",
          "Made by `tools/alias_safe_report.py`. On a down-conversion by a ratio below 2 from an input rate of "
          "at most 100000 Hz the library's chain (path 1) has no filter at the output's Nyquist frequency; the "
          "streaming layer's alias-safe mode (on by default, in `src_convert` too) cascades two library "
          "instances there: up to 96000 Hz input in → 2·out (path 1) → out (path 14, the /2 output-side filter "
          "alone), which replaced in → 2·in (path 12) → out (path 6) where it measures at least as well: every "
          "pair below. Both cascades run at the exact rate (the default); its rounding of each instant to "
          "the grain the polyphase stage reads is a faint timing noise, which costs a few tenths of a dB "
          "of worst alias here (−125.4 dB at 48000 → 44100 without it) and 3 dB at 100000 → 64000 (−118.6 dB "
          "without it), where tones reach 50 kHz. Measurements as in `quality.md` (`tools/quality_report.py`), on "
          "24-bit mono: fL is the output's Nyquist frequency; the worst alias/image is the largest output "
          "component other than the tone, over stepped tones at −3 dBFS across the whole input band, relative to "
          "the tone; gain relative to the input at the lowest tone (0.02 of the input's Nyquist frequency), ripple "
          "peak to peak over the tones up to 0.7 fL. Cost: `bench/stream_bench`, the streaming layer "
          f"converting stereo 16-bit in calls of 4096 frames, the fastest of {args.repeat} interleaved runs on a "
          "shared machine (single figures move by about ±15 % between reports).", "",
          "| pair | mode | worst alias/image, all tones (dB) | … tones outside 0.9–1.1 fL (dB @ tone) "
          "| −3 dB point (× fL) | gain at low f (dB) | ripple to 0.7 fL (dB p-p) | THD+N 24-bit (dB) "
          "| ns per output frame | cost × single |", "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    summary = []
    with tempfile.TemporaryDirectory() as tmp:
        for fin, fout in PAIRS:
            fl = fout / 2
            chains = {name: ([fin, fout], opts) for name, opts in MODES}
            chains[OTHER] = ([fin, 2 * fin, fout], [])
            results, lay = measure(conv, fin, fout, chains, tmp)
            single_ns = cost.get(f"single_{fin}_{fout}")
            for name, bench_name in zip(chains, (f"single_{fin}_{fout}", f"cascade_{fin}_{fout}",
                                                 f"via_2in_{fin}_{fout}")):
                r = results[name]
                ns = cost.get(bench_name)
                ratio = ns / single_ns if ns and single_ns else None
                md.append("| {}→{} | {} | {:.1f} | {:.1f} @ {:.0f} Hz | {} | {:+.2f} | {:.2f} | {:.1f} | {} | {} |".format(
                    fin, fout, name, r["worst_all"], r["worst_tb"], r["worst_tb_f"], fmt_p3(r, fl), r["dc_gain"],
                    ripple(r, lay, fl), r["thdn24"], f"{ns:.1f}" if ns else "–", f"{ratio:.2f}" if ratio else "–"))
                summary.append((fin, fout, name, r, ns, ratio))
            tag = f"{fin}_{fout}"
            qr.plot_response(results, lay, fin, fout, os.path.join(args.out, f"alias_safe_response_{tag}.png"),
                             [n for n, _ in MODES])
        md += ["", "The last row of each pair is the cascade the layer ran before, in → 2·in (path 12) → out "
               "(path 6), run as two conversions one after the other: the same filters at the output's Nyquist "
               "frequency plus the second instance's x1 input-side filter, which repeats the first instance's "
               "work, so more droop, more delay and more cost for the same worst alias.", ""]
        md += [f"![response](alias_safe_response_{fin}_{fout}.png)" for fin, fout in PAIRS] + [""]

        md += ["## Input rates above 96000 Hz", "",
               "Where 2·in would exceed 192000 Hz, the cascades that stay in range: the mode as the converter runs "
               "it, the other as two conversions one after the other (24-bit words between). The mode runs in → 192000 → out: path 1 "
               "up to 192000 Hz, then path 6 (out below 96000 Hz), 14 (96000 Hz) or 5 (above, where the x1 "
               "input-side filter at 192000 Hz cuts below 48000 Hz). in → 2·out → out (path 1, then the /2 filter "
               "of path 14) exists only for out ≤ 96000 Hz; above, the only other way down to a filter at the "
               "output's Nyquist frequency passes through in / 2 and loses the band above in / 4.", "",
               "| pair | chain | worst alias/image, all tones (dB) | −3 dB point (× fL) | gain at low f (dB) |",
               "|---|---|---:|---:|---:|"]
        for fin, fout in HIGH_PAIRS:
            chains = {"single chain": ([fin, fout], ["--device"]),
                      f"alias-safe mode: {fin}→192000→{fout}": ([fin, fout], [])}
            if 2 * fout <= 192000:
                chains[f"{fin}→{2 * fout}→{fout}"] = ([fin, 2 * fout, fout], [])
            else:
                chains[f"{fin}→{fin // 2}→{fout}"] = ([fin, fin // 2, fout], [])
            results, _ = measure(conv, fin, fout, chains, tmp)
            for name, r in results.items():
                md.append(f"| {fin}→{fout} | {name} | {r['worst_all']:.1f} | {fmt_p3(r, fout / 2)} | "
                          f"{r['dc_gain']:+.2f} |")
    md += ["", "## The cost of the exact rate and of dither", "",
           "`bench/stream_bench` as above, the same stream with and without the feature: the exact rate on "
           "16-bit input (the schedule's step table rewritten before every block), dither on 24-bit input to "
           "16-bit output (the last instance writes 24-bit words, the layer adds the noise and reduces them).", "",
           "| feature | pair | without (ns per output frame) | with | difference |", "|---|---|---:|---:|---:|"]
    for feature, without, with_, pair in (("exact rate", "rate_device", "rate_exact", "44100_48000"),
                                          ("exact rate", "rate_device", "rate_exact", "8000_48000"),
                                          ("dither", "dither_off", "dither_on", "44100_48000")):
        a, b = cost.get(f"{without}_{pair}"), cost.get(f"{with_}_{pair}")
        if a and b:
            md.append(f"| {feature} | {pair.replace('_', '→')} | {a:.1f} | {b:.1f} | {b - a:+.1f} ({100 * (b - a) / a:+.0f} %) |")
    md.append("")
    with open(os.path.join(args.out, "alias_safe.md"), "w") as f:
        f.write("\n".join(md))
    for fin, fout, name, r, ns, ratio in summary:
        print(f"{fin}->{fout} {name}: worst {r['worst_all']:.1f} dB, -3 dB at {fmt_p3(r, fout / 2)}, "
              f"{ns:.1f} ns/frame, x{ratio:.2f}" if ns and ratio else f"{fin}->{fout} {name}")


if __name__ == "__main__":
    main()
