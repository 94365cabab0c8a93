#!/usr/bin/python3
"""Added delay and tail loss of ALSA rate converters, as an application meets them.

aplay plays a WAV file of band-limited noise (stereo S16) through a `type rate` PCM into
a file PCM over null; sox's offline `rate -v` of the same file, at the rate the periods'
ratio plays, is the reference. For each
pair of rates and each converter it prints, in output frames:

- the delay: the lag that best aligns the output with the reference (cross-correlation);
- the tail lost: the input is a whole number of aplay's periods, noise to its last frame,
  and the figure is how many frames of the reference have no counterpart in the output
  (alsa-lib calls the converter at drain only for a partial last period);
- the converter's own report of its latency (the module's `FIFO latency` line).

Usage: tools/alsa_latency.py MODULE_DIR [CONVERTERS] [PERIOD]
  MODULE_DIR  the folder of libasound_module_rate_zel.so (build/host/alsa/modules)
  CONVERTERS  comma-separated, default zel,zel_fast,linear,samplerate,speexrate,lavrate
              (the peers from Debian's libasound2-plugins, where installed)
  PERIOD      aplay's --period-size in input frames (default: aplay's own choice)
Needs aplay (alsa-utils), sox, numpy.
"""
import glob
import os
import re
import subprocess
import sys
import tempfile
import wave

import numpy as np

PAIRS = [(44100, 48000), (8000, 48000), (48000, 48000)]


def plugin_dir(module_dir):
    """A folder with the module and the installed peers: ALSA_PLUGIN_DIR names only one."""
    d = tempfile.mkdtemp(prefix='zel_plugins_')
    for f in glob.glob(os.path.join(module_dir, 'libasound_module_rate_zel*.so')):
        os.symlink(os.path.realpath(f), os.path.join(d, os.path.basename(f)))
    for f in glob.glob('/usr/lib/*/alsa-lib/libasound_module_rate_*.so'):
        target = os.path.join(d, os.path.basename(f))
        if not os.path.exists(target):
            os.symlink(f, target)
    return d


def write_wav(path, frames, rate):
    with wave.open(path, 'wb') as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames.astype('<i2').tobytes())


def read_wav(path):
    with wave.open(path) as w:
        return np.frombuffer(w.readframes(w.getnframes()), '<i2').reshape(-1, 2).astype(float)


def noise(frames, rate, cutoff):
    x = np.random.default_rng(1).standard_normal((frames, 2))
    spectrum = np.fft.rfft(x, axis=0)
    spectrum[np.fft.rfftfreq(frames, 1 / rate) > cutoff] = 0
    x = np.fft.irfft(spectrum, n=frames, axis=0)
    return np.round(x / np.max(np.abs(x)) * 0.3 * 32767)


def measure(plugins, converter, in_rate, out_rate, period):
    d = tempfile.mkdtemp(prefix='zel_latency_')
    raw, conf, wav = f'{d}/out.raw', f'{d}/asound.conf', f'{d}/in.wav'
    with open(conf, 'w') as f:
        f.write('pcm.n { type null }\n'
                f'pcm.o {{ type file slave.pcm "n" file "{raw}" format "raw" }}\n'
                f'pcm.r {{ type rate slave {{ pcm "o" rate {out_rate} format S16_LE }} converter "{converter}" }}\n')
    env = dict(os.environ, ALSA_CONFIG_PATH=conf, ALSA_PLUGIN_DIR=plugins)
    extra = [f'--period-size={period}', f'--buffer-size={4 * period}'] if period else []

    def play(frames):
        write_wav(wav, noise(frames, in_rate, 0.4 * min(in_rate, out_rate)), in_rate)
        if os.path.exists(raw):
            os.unlink(raw)
        p = subprocess.run(['aplay', '-v', '-D', 'r'] + extra + [wav], env=env, capture_output=True, text=True)
        return p.returncode, p.stdout + p.stderr

    rc, log = play(2 * in_rate)   # to learn aplay's period
    if rc != 0:
        return None, log.strip().splitlines()[-1]
    # The rate PCM's period, then its slave's: alsa-lib plays at their ratio, so the
    # reference is made at the rate that ratio gives (44100 * 6000 / 5512 = 48004.4 Hz for
    # aplay's periods at 44100 -> 48000), or it drifts from the output by up to 0.01 %.
    periods = [int(v) for v in re.findall(r'period_size\s*:\s*(\d+)', log)]
    p_in, p_out = periods[0], periods[-1]
    rc, log = play(2 * in_rate // p_in * p_in)
    out = np.fromfile(raw, '<i2').reshape(-1, 2).astype(float)[:, 0]
    played_rate = f'{in_rate * p_out / p_in:.4f}'
    subprocess.run(['sox', wav, '-r', played_rate, f'{d}/ref.wav', 'rate', '-v'], check=True)
    ref = read_wav(f'{d}/ref.wav')[:, 0]
    n = len(out) + len(ref)
    corr = np.fft.irfft(np.fft.rfft(out, n) * np.conj(np.fft.rfft(ref, n)), n)
    lags = np.arange(-200, 4000)
    lag = int(lags[np.argmax(corr[lags])])
    reported = re.findall(r'FIFO latency: [^\n]*', log)
    return (p_in, lag, len(ref) - (len(out) - lag)), '; '.join(reported)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    plugins = plugin_dir(sys.argv[1])
    converters = (sys.argv[2] if len(sys.argv) > 2 else 'zel,zel_fast,linear,samplerate,speexrate,lavrate').split(',')
    period = int(sys.argv[3]) if len(sys.argv) > 3 else None
    for in_rate, out_rate in PAIRS:
        for c in converters:
            r, note = measure(plugins, c, in_rate, out_rate, period)
            if r is None:
                print(f'{in_rate}->{out_rate} {c}: fails: {note}')
            else:
                print(f'{in_rate}->{out_rate} {c}: period {r[0]}, delay {r[1]}, tail lost {r[2]}  {note}')


if __name__ == '__main__':
    main()
