#!/usr/bin/python3
"""Quality report: this library against libsoxr, libsamplerate and speexdsp.

Every converter converts the same mono test signals, through the peer comparison's dump
mode (bench/peers dump), for each rate pair. From the outputs this script measures:

- the frequency response from stepped tones at -3 dBFS (24-bit): gain at low frequencies,
  passband ripple (peak-to-peak below the converter's own -0.1 dB point), and the -0.1 dB
  and -3 dB points as fractions of the lower Nyquist frequency fL;
- the worst alias or image: for every tone, the largest output component other than the
  tone itself (and DC), relative to the tone's input level; over all tones, and over the
  tones outside a 10 % transition band (tones within 0.9 fL .. 1.1 fL left out);
- THD+N of a 1 kHz tone at -1 dBFS, 16-bit in and out, and 24-bit in and out, over
  20 Hz .. min(20 kHz, output Nyquist);
- latency in output samples, from the cross-correlation of a band-limited noise burst
  with its ideal band-limited resampling;
- the impulse response, and the spectrogram of a log sweep up to the input's Nyquist.

It writes report/quality.md and PNG plots (palette PNGs, to stay small).

    tools/quality_report.py [--build build/host] [--out report] [--pairs 44100:48000,...]
"""
import argparse
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
import scipy.signal as sig

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.colors import BoundaryNorm  # noqa: E402

PAIRS = [(44100, 48000), (48000, 44100), (8000, 48000), (96000, 48000), (48000, 16000), (48000, 32000)]
STREAM = "src_zel-stream"
OURS = ("src_zel", STREAM, "src_zel-fast")
FS24 = 8388608.0
SEG_OUT = 16384          # output samples per stepped tone
WIN_OUT = 8192           # analysed output samples per tone, centred in its segment
EXCL_BINS = 8            # bins left out around a tone and around DC (Kaiser beta 20 main lobe)
TONE_DB = -3.0


def run_dump(peers, conv, fin, fout, width, x, tmp):
    src = os.path.join(tmp, "in.raw")
    dst = os.path.join(tmp, "out.raw")
    np.asarray(x, dtype="<i4").tofile(src)
    r = subprocess.run([peers, "dump", "--converter", conv, "--in-rate", str(fin), "--out-rate", str(fout),
                        "--width", str(width), "--channels", "1", "--input", src, "--output", dst],
                       capture_output=True, text=True)
    if r.returncode != 0:
        return None, (r.stderr.strip() or "dump failed")
    scale = 32768.0 if width == 16 else FS24
    return np.fromfile(dst, dtype="<i4").astype(np.float64) / scale, None


def quantise(x, width):
    scale = 32768.0 if width == 16 else FS24
    return np.clip(np.round(x * scale), -scale, scale - 1).astype(np.int64)


def tukey(n, frac=0.1):
    return sig.windows.tukey(n, 2 * frac) if n > 2 else np.ones(n)


# ---- the composite test signal -------------------------------------------------------------

class Layout:
    """Input offsets of the parts of one composite signal, and the tone list."""


def tone_grid(fin, fout):
    fl = min(fin, fout) / 2
    top = fin / 2
    f = list(np.linspace(0.02, 0.985, 100) * top)
    f += list(np.linspace(0.85 * fl, min(fl, top) * 0.998, 40))
    if fout < fin:
        f += list(np.linspace(fl * 1.002, min(1.25 * fl, top * 0.985), 30))
    return np.unique(np.round(np.array(f), 3))


def band_limited_noise(n, cutoff_frac, rng):
    bins = np.fft.rfft(rng.standard_normal(n))
    bins[int(len(bins) * cutoff_frac):] = 0
    x = np.fft.irfft(bins, n)
    return x / np.max(np.abs(x)) * 0.5


def build_composite(fin, fout):
    """Noise burst, impulse, 1 kHz tone, log sweep and stepped tones, with silence between."""
    lay = Layout()
    rng = np.random.default_rng(1)
    parts = []
    pos = 0

    def add(x, gap):
        nonlocal pos
        start = pos
        parts.append(np.asarray(x, dtype=np.float64))
        parts.append(np.zeros(gap))
        pos += len(x) + gap
        return start

    g = math.gcd(fin, fout)
    unit = fin // g                      # input samples that make a whole number of outputs
    gap = int(0.05 * fin) + 512
    n_noise = max(unit, (int(0.5 * fin) // unit) * unit)
    fl = min(fin, fout) / 2
    noise = band_limited_noise(n_noise, 0.4 * fl / (fin / 2), rng) * tukey(n_noise, 0.05)
    lay.noise = (add(noise, gap), noise)
    imp = np.zeros(64)
    imp[0] = 0.5
    lay.impulse = add(imp, gap)
    n_tone = int(1.0 * fin)
    t = np.arange(n_tone) / fin
    lay.tone1k = add(10 ** (-1 / 20) * np.sin(2 * np.pi * 1000 * t) * tukey(n_tone, 0.02), gap)
    n_sweep = int(4.0 * fin)
    t = np.arange(n_sweep) / fin
    f0, f1 = 20.0, fin / 2
    k = math.log(f1 / f0)
    phase = 2 * np.pi * f0 * n_sweep / fin / k * (np.exp(t * fin / n_sweep * k) - 1)
    lay.sweep = (add(10 ** (TONE_DB / 20) * np.sin(phase) * tukey(n_sweep, 0.005), gap), n_sweep, f0, f1)
    lay.tones = tone_grid(fin, fout)
    seg_in = SEG_OUT * fin / fout
    start = pos
    n_all = int(math.ceil(seg_in * len(lay.tones)))
    x = np.zeros(n_all)
    for i, f in enumerate(lay.tones):
        a = int(round(i * seg_in))
        b = int(round((i + 1) * seg_in))
        tt = np.arange(b - a) / fin
        x[a:b] = 10 ** (TONE_DB / 20) * np.sin(2 * np.pi * f * tt + 0.3) * tukey(b - a, 0.1)
    lay.tone_start = add(x, gap)
    lay.seg_in = seg_in
    return np.concatenate(parts), lay


# ---- measurements ---------------------------------------------------------------------------

def latency(y, lay, fin, fout):
    """Delay of the noise burst against its ideal resampling, in output samples, from the
    peak of their cross-correlation (lags -200 .. 6000, refined by a parabola)."""
    start, noise = lay.noise
    n_out = len(noise) * fout // fin
    ideal = sig.resample(noise, n_out)
    m = n_out + 6000
    seg = np.zeros(m)
    seg[:min(m, len(y))] = y[:m]
    full = np.fft.irfft(np.fft.rfft(seg, 2 * m) * np.conj(np.fft.rfft(ideal, 2 * m)), 2 * m)
    lags = np.arange(-200, 6000)
    c = full[lags % (2 * m)]
    k = int(np.argmax(c))
    if 0 < k < len(c) - 1:
        a, b, d = c[k - 1], c[k], c[k + 1]
        den = a - 2 * b + d
        return lags[k] + (0.5 * (a - d) / den if den != 0 else 0.0)
    return float(lags[k])


def kaiser_spectrum(x, beta=20.0):
    """Amplitude spectrum in which a bin-centred sine reads its amplitude, and the window's
    equivalent noise bandwidth in bins (the sum of squares over a sine's main lobe is its
    amplitude squared times that bandwidth)."""
    w = sig.windows.kaiser(len(x), beta)
    return 2 * np.abs(np.fft.rfft(x * w)) / np.sum(w), len(x) * np.sum(w * w) / np.sum(w) ** 2


def tone_results(y, lay, fin, fout, delay):
    """Per tone: level at the output (the tone, or its alias above the output Nyquist) and
    the largest other component, both relative to the input tone's amplitude."""
    amp = 10 ** (TONE_DB / 20)
    gains, spurs = [], []
    bin_hz = fout / WIN_OUT
    for i, f in enumerate(lay.tones):
        o = (lay.tone_start + i * lay.seg_in) * fout / fin + delay + (SEG_OUT - WIN_OUT) / 2
        a = int(round(o))
        seg = y[a:a + WIN_OUT]
        if len(seg) < WIN_OUT:
            gains.append(np.nan)
            spurs.append(np.nan)
            continue
        s, enbw = kaiser_spectrum(seg)
        fo = f if f < fout / 2 else abs(fout - f) if f < fout else f - fout   # where it lands
        kb = int(round(fo / bin_hz))
        lo, hi = max(0, kb - EXCL_BINS), kb + EXCL_BINS + 1
        tone_amp = math.sqrt(np.sum(s[lo:hi] ** 2) / enbw)
        mask = np.ones(len(s), bool)
        mask[:EXCL_BINS + 1] = False
        if f < fout / 2:
            mask[lo:hi] = False
        spur = np.max(s[mask]) if np.any(mask) else 0.0
        gains.append(20 * math.log10(max(tone_amp, 1e-12) / amp))
        spurs.append(20 * math.log10(max(spur, 1e-12) / amp))
    return np.array(gains), np.array(spurs)


def kaiser_power(x, beta=20.0):
    w = sig.windows.kaiser(len(x), beta)
    return np.abs(np.fft.rfft(x * w)) ** 2


def thdn(y, start_in, fin, fout, delay):
    o = int(round((start_in + 0.25 * fin) * fout / fin + delay))
    n = 1 << int(math.floor(math.log2(0.5 * fout)))
    seg = y[o:o + n]
    if len(seg) < n:
        return np.nan
    p = kaiser_power(seg)
    hz = np.arange(len(p)) * fout / n
    k = int(round(1000 / (fout / n)))
    fund = np.sum(p[k - 10:k + 11])
    band = (hz >= 20) & (hz <= min(20000, fout / 2))
    band[k - 10:k + 11] = False
    return 10 * math.log10(max(np.sum(p[band]), 1e-30) / fund)


def crossing(freqs, gains, level):
    """Lowest frequency at which the gain falls below level (linear interpolation)."""
    for i in range(1, len(freqs)):
        if gains[i] < level <= gains[i - 1] or (gains[i] < level and i == 1 and gains[0] < level):
            f0, f1, g0, g1 = freqs[i - 1], freqs[i], gains[i - 1], gains[i]
            return f0 + (f1 - f0) * (g0 - level) / (g0 - g1) if g0 != g1 else f0
    return None


def passband_edge(freqs, gains, f3, level):
    """The passband's edge at `level`: going down from the -3 dB point (or from the last tone),
    the first crossing of `level` (linear interpolation), so that ripple dips inside the
    passband do not end it early. None when the gain never falls below `level`."""
    n = len(freqs)
    top = n - 1 if f3 is None else min(int(np.searchsorted(freqs, f3)), n - 1)
    if f3 is None and gains[top] >= level:
        return None
    for i in range(top, 0, -1):
        if gains[i - 1] >= level > gains[i]:
            f0, f1, g0, g1 = freqs[i - 1], freqs[i], gains[i - 1], gains[i]
            return f0 + (f1 - f0) * (g0 - level) / (g0 - g1)
    return freqs[0]


def analyse(y, y16, lay, fin, fout):
    fl = min(fin, fout) / 2
    d = latency(y, lay, fin, fout)
    gains, spurs = tone_results(y, lay, fin, fout, d)
    f = lay.tones
    inband = f < fout / 2
    ref = gains[0]
    rel = gains - ref
    p3 = crossing(f[inband], rel[inband], -3.0)
    p01 = passband_edge(f[inband], rel[inband], p3, -0.1)
    rip_sel = inband & (f <= (p01 if p01 is not None else fl))
    res = {
        "latency": d,
        "dc_gain": ref,
        "ripple": float(np.nanmax(rel[rip_sel]) - np.nanmin(rel[rip_sel])),
        "p01": p01,
        "p3": p3,
        "worst_all": float(np.nanmax(spurs)),
        "worst_tb": float(np.nanmax(spurs[(f <= 0.9 * fl) | (f >= 1.1 * fl)])),
        "worst_tb_f": float(f[(f <= 0.9 * fl) | (f >= 1.1 * fl)][np.nanargmax(spurs[(f <= 0.9 * fl) | (f >= 1.1 * fl)])]),
        "thdn24": thdn(y, lay.tone1k, fin, fout, d),
        "thdn16": thdn(y16, lay.tone1k, fin, fout, d) if y16 is not None else np.nan,
        "gains": gains,
        "spurs": spurs,
    }
    o = lay.impulse * fout / fin + d
    a = int(round(o))
    res["impulse"] = (np.arange(a - 48, a + 49) - o, y[a - 48:a + 49] / 0.5)
    s0, n_sweep, f0, f1 = lay.sweep
    a = int(round(s0 * fout / fin + d))
    res["sweep"] = y[a:a + int(n_sweep * fout / fin)]
    return res


# ---- plots -----------------------------------------------------------------------------------

def save_small(fig, path):
    fig.savefig(path, dpi=fig.dpi)
    plt.close(fig)
    try:
        from PIL import Image
        im = Image.open(path).convert("RGB")
        im.quantize(colors=64, method=Image.Quantize.MEDIANCUT).save(path, optimize=True)
    except ImportError:
        pass


def plot_sweeps(results, fin, fout, path, names, title=None):
    n = len(names)
    cols = 4 if n > 4 else n
    rows = (n + cols - 1) // cols
    fig, axes = plt.subplots(rows, cols, figsize=(3.0 * cols + 0.8, 2.1 * rows + 0.6), dpi=72, squeeze=False,
                             sharex=True, sharey=True)
    fig.subplots_adjust(left=0.06, right=0.9, bottom=0.1, top=0.9, wspace=0.08, hspace=0.3)
    levels = np.arange(-160, 10, 10)
    cmap = plt.get_cmap("magma", len(levels) - 1)
    norm = BoundaryNorm(levels, cmap.N)
    nper = 1 << int(round(math.log2(fout / 48)))
    amp = 10 ** (TONE_DB / 20)
    mesh = None
    for ax, name in zip(axes.flat, names):
        r = results.get(name)
        ax.set_title(name, fontsize=9)
        if r is None:
            ax.text(0.5, 0.5, "failed", ha="center", va="center", transform=ax.transAxes)
            continue
        fr, tt, s = sig.spectrogram(r["sweep"], fout, window=("kaiser", 16), nperseg=nper, noverlap=nper // 2,
                                    scaling="spectrum", mode="psd")
        db = 10 * np.log10(np.maximum(s, 1e-30) / (amp * amp / 2))
        mesh = ax.pcolormesh(tt, fr / 1000, db, cmap=cmap, norm=norm, shading="auto", rasterized=True)
        ax.tick_params(labelsize=7)
    for ax in axes.flat[n:]:
        ax.axis("off")
    for ax in axes[:, 0]:
        ax.set_ylabel("kHz", fontsize=8)
    # The sweep is logarithmic: time t carries the input frequency f0 (f1 / f0)^(t / T).
    sweep_t = n_sweep_seconds(fin)
    ticks = [f for f in (50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000) if 20 <= f <= fin / 2]
    tpos = [sweep_t * math.log(f / 20.0) / math.log(fin / 2 / 20.0) for f in ticks]
    for ax in axes[-1, :]:
        ax.set_xticks(tpos)
        ax.set_xticklabels([f"{f / 1000:g}" for f in ticks], fontsize=6)
        ax.set_xlabel("input frequency of the sweep (kHz)", fontsize=7)
    fig.suptitle(title or f"Log sweep 20 Hz – {fin // 2} Hz at {TONE_DB:g} dBFS, {fin} → {fout} Hz (24-bit)",
                 fontsize=10)
    if mesh is not None:
        cb = fig.colorbar(mesh, cax=fig.add_axes([0.92, 0.15, 0.012, 0.7]))
        cb.set_label("dB re sweep level", fontsize=8)
        cb.ax.tick_params(labelsize=7)
    save_small(fig, path)


def n_sweep_seconds(fin):
    return int(4.0 * fin) / fin


def plot_response(results, lay, fin, fout, path, names):
    fl = min(fin, fout) / 2
    fig, (a1, a2) = plt.subplots(1, 2, figsize=(11, 4), dpi=80)
    styles = ["-", "--", ":", "-."]
    for i, name in enumerate(names):
        r = results.get(name)
        if r is None:
            continue
        x = lay.tones / fl
        lw = 2.0 if name in OURS else 1.0
        a1.plot(x, r["gains"], styles[i % 4], lw=lw, label=name)
        a2.plot(x, r["gains"] - r["dc_gain"], styles[i % 4], lw=lw, label=name)
    a1.set_ylim(-170, 5)
    a1.set_xlabel("input tone frequency / fL  (above 1 for a down-conversion: level of its alias)", fontsize=8)
    a1.set_ylabel("output level re input (dB)")
    a1.axvline(1.0, color="grey", lw=0.5)
    a2.set_xlim(0, 1.05)
    a2.set_ylim(-1.0, 0.2)
    a2.set_xlabel("frequency / fL", fontsize=8)
    a2.set_ylabel("gain re lowest tone (dB)")
    for a in (a1, a2):
        a.grid(True, lw=0.3)
        a.tick_params(labelsize=8)
    a2.legend(fontsize=7, ncol=2, loc="lower left")
    fig.suptitle(f"Frequency response, {fin} → {fout} Hz (fL = {fl:g} Hz)", fontsize=10)
    fig.tight_layout()
    save_small(fig, path)


def plot_impulses(results, fin, fout, path, names):
    fig, ax = plt.subplots(figsize=(8, 3.5), dpi=80)
    for name in names:
        r = results.get(name)
        if r is None:
            continue
        t, h = r["impulse"]
        ax.plot(t, h, lw=2.0 if name in OURS else 0.8, label=name)
    ax.set_xlim(-40, 40)
    ax.set_xlabel("output samples from the impulse's position plus the measured latency", fontsize=8)
    ax.set_ylabel("output / impulse height", fontsize=8)
    ax.grid(True, lw=0.3)
    ax.legend(fontsize=6, ncol=3)
    ax.tick_params(labelsize=8)
    ax.set_title(f"Impulse response, {fin} → {fout} Hz", fontsize=10)
    fig.tight_layout()
    save_small(fig, path)


# ---- report ----------------------------------------------------------------------------------

def fmt(v, f="{:.2f}", none="–"):
    if v is None or (isinstance(v, float) and not np.isfinite(v)):
        return none
    return f.format(v)


def table_rows(results, names, fl, errors):
    rows = []
    for name in names:
        r = results.get(name)
        if r is None:
            rows.append(f"| {name} | failed: {errors.get(name, '?')} |" + " |" * 9)
            continue
        rows.append("| {} | {} | {} | {} | {} | {} | {} | {} | {} | {} |".format(
            name, fmt(r["dc_gain"], "{:+.2f}"), fmt(r["ripple"], "{:.3f}"),
            fmt(None if r["p01"] is None else r["p01"] / fl, "{:.3f}", "> 1"),
            fmt(None if r["p3"] is None else r["p3"] / fl, "{:.3f}", "> 1"),
            fmt(r["worst_all"], "{:.1f}"), fmt(r["worst_tb"], "{:.1f}") + f" @ {r['worst_tb_f'] / fl:.2f}",
            fmt(r["thdn16"], "{:.1f}"), fmt(r["thdn24"], "{:.1f}"), fmt(r["latency"], "{:.1f}")))
    return rows


HEADER = ("| converter | gain at low f (dB) | ripple up to the −0.1 dB point (dB p-p) | −0.1 dB point (× fL) | −3 dB point (× fL) "
          "| worst alias/image, all tones (dB) | … tones outside 0.9–1.1 fL (dB @ tone / fL) | THD+N 16-bit (dB) "
          "| THD+N 24-bit (dB) | latency (output samples) |\n|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build/host")
    ap.add_argument("--out", default="report")
    ap.add_argument("--pairs", default=",".join(f"{a}:{b}" for a, b in PAIRS))
    ap.add_argument("--only", default="", help="comma-separated converter names (default: all)")
    args = ap.parse_args()
    peers = os.path.join(args.build, "bench", "peers")
    if not os.access(peers, os.X_OK):
        sys.exit(f"no {peers}: build the host preset first")
    names = subprocess.run([peers, "list"], capture_output=True, text=True, check=True).stdout.split()
    # The streaming layer's defaults beside the library as it runs on a device (dump mode only).
    names.insert(names.index("src_zel") + 1 if "src_zel" in names else 0, STREAM)
    if args.only:
        names = [n for n in names if n in args.only.split(",")]
    pairs = [tuple(int(v) for v in p.split(":")) for p in args.pairs.split(",")]
    os.makedirs(args.out, exist_ok=True)

    md = ["# Conversion quality", "",
          "Made by `tools/quality_report.py` from the outputs of every converter on the same mono signals "
          "(24-bit unless stated). fL is the lower of the two Nyquist frequencies. Levels are relative to the "
          "input tone; the worst alias/image is the largest output component other than the tone itself and "
          "DC, for stepped tones at −3 dBFS across the input band (for a tone above the output Nyquist "
          "frequency, its alias). The second alias column leaves out the tones within 0.9–1.1 fL, a 10 % "
          "transition band, and names the tone where the worst one remains. Ripple is the peak-to-peak gain "
          "over the tones below the converter's own −0.1 dB point; the −0.1 dB and −3 dB points are relative to the lowest tone's gain ("
          "the −0.1 dB point is the passband's upper edge, below the −3 dB point; '> 1': not reached below the output Nyquist frequency). THD+N: 1 kHz at −1 dBFS, 20 Hz – "
          "min(20 kHz, output Nyquist). Latency: delay of a band-limited noise burst against its ideal "
          "resampling. src_zel is the library as it runs on a device (the streaming layer's device "
          "mode gives the same bytes); its schedule runs fast by under 0.01 %, which the latency of a long "
          "signal would show as a slow drift; the measurement uses the first half second. src_zel-stream is "
          "the streaming layer with its defaults, what src_convert runs: the exact rate, and the alias-safe "
          "cascade on down-conversions by less than 2 (dither applies to 24-bit input to 16-bit output, "
          "which these runs never ask for); alignment off, so its latency is measured like the others'.", ""]
    summary = {}
    with tempfile.TemporaryDirectory() as tmp:
        for fin, fout in pairs:
            fl = min(fin, fout) / 2
            x, lay = build_composite(fin, fout)
            x24 = quantise(x, 24)
            # The 16-bit run only needs the 1 kHz tone: the same layout, other parts silent.
            x16 = np.zeros_like(x)
            n1k = int(1.0 * fin)
            x16[lay.tone1k:lay.tone1k + n1k] = x[lay.tone1k:lay.tone1k + n1k]
            x16 = quantise(x16, 16)
            results, errors = {}, {}
            for name in names:
                y, err = run_dump(peers, name, fin, fout, 24, x24, tmp)
                if y is None:
                    errors[name] = err
                    continue
                y16, _ = run_dump(peers, name, fin, fout, 16, x16, tmp)
                results[name] = analyse(y, y16, lay, fin, fout)
                print(f"{fin}->{fout} {name}: latency {results[name]['latency']:.1f}, "
                      f"worst {results[name]['worst_tb']:.1f} dB", file=sys.stderr)
            tag = f"{fin}_{fout}"
            plot_sweeps(results, fin, fout, os.path.join(args.out, f"sweep_{tag}.png"), names)
            plot_response(results, lay, fin, fout, os.path.join(args.out, f"response_{tag}.png"), names)
            plot_impulses(results, fin, fout, os.path.join(args.out, f"impulse_{tag}.png"), names)
            md += [f"## {fin} Hz → {fout} Hz", "", HEADER] + table_rows(results, names, fl, errors) + [
                "", f"![sweep](sweep_{tag}.png)", "", f"![response](response_{tag}.png)", "",
                f"![impulse](impulse_{tag}.png)", ""]
            summary[(fin, fout)] = (results, fl)
    md += ["## Summary", ""] + summary_table(summary, names)
    with open(os.path.join(args.out, "quality.md"), "w") as f:
        f.write("\n".join(md) + "\n")
    print("\n".join(summary_table(summary, names)))


def summary_table(summary, names):
    """src_zel (standard and fast) beside the best figure any peer reaches, per pair."""
    out = ["| pair | converter | −3 dB (× fL) | worst alias/image outside 0.9–1.1 fL (dB) | THD+N 16 / 24-bit (dB) "
           "| latency (samples) |", "|---|---|---:|---:|---:|---:|"]
    for (fin, fout), (results, fl) in summary.items():
        for name in names:
            if name not in OURS and name not in ("soxr-LQ", "speex-3", "lsr-linear"):
                continue
            r = results.get(name)
            if r is None:
                out.append(f"| {fin}→{fout} | {name} | failed | | | |")
                continue
            out.append("| {}→{} | {} | {} | {} | {} / {} | {} |".format(
                fin, fout, name, fmt(None if r["p3"] is None else r["p3"] / fl, "{:.3f}", "> 1"),
                fmt(r["worst_tb"], "{:.1f}"), fmt(r["thdn16"], "{:.1f}"), fmt(r["thdn24"], "{:.1f}"),
                fmt(r["latency"], "{:.1f}")))
    return out


if __name__ == "__main__":
    main()
