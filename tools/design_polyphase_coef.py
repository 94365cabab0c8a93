#!/usr/bin/python3
"""Design and check of src_polyphase_coef, the polyphase interpolation prototype.

The table holds C(0) .. C(1280), one half of a symmetric low-pass prototype of 2561
points, P[n] = C(|n - 1280|), with 256 points per stage-rate sample interval.  The
polyphase stage builds each 11-tap kernel from it by linear interpolation between
neighbouring entries (floor arithmetic, see kernels() below).

Method.  A linear programme in the 1280 entries C(1) .. C(1280) (C(0) is fixed), with
the response written in its symmetric cosine form H(f) = C(0) + 2 sum_i C(i) cos(2 pi f i / 256),
f in units of the stage rate.  It minimises the peak stop-band level |H(f)| over a grid
from 0.75 up to 128 (the whole band of the 256-times oversampled prototype: every whole
multiple of the stage rate feeds the kernel sums), subject to
  - the anchor entries (ANCHORS) as equalities, and sum C(1..1280) = (TOTAL - C(0)) / 2,
    so the whole prototype sums to TOTAL exactly;
  - the pass band (0 .. 0.22 within -0.065 .. +0.085 dB), the level at 0.25 and the
    3/6/20/60/100 dB crossings as envelope inequalities on a grid of 0.0025;
  - the kernel sums at fraction 0 of all 256 phases (a sum over every 256th entry,
    linear in C) inside the kernel-sum bounds with a margin for the floor arithmetic,
    and the absolute kernel sums, linear because the sign pattern is fixed, below
    their bound (phase 128 is made only of anchors and sits on the bound);
  - the sign pattern (+ for 0..328, - for 329..675, + for 676..1280), C(0) the largest
    and C(451) the most negative entry, as variable bounds.
Between phases a kernel sum is the linear interpolation of its two neighbours, so the
constraints at fraction 0 cover every fraction up to the floor effects.  Entries are
scaled to units of 1e-7 of the DC gain (the stop-band variable then is of order 1),
and the solve is repeated with the peaks of a 2^22-point FFT added to the grid.
HiGHS (interior point, then crossover) is deterministic, so the design reproduces bit
for bit on the same numpy and scipy.

Integer finish.  The solution is rounded and the anchors restored.  The eight entries
beside the whole-sample taps 256, 512, 768 and 1024 are moved to differ from their tap
by a multiple of 256, so that near phase 0 (where the kernel sum lies 5 above its lower
bound, fixed by anchors) their interpolation loses nothing to the floor.  The residue
of the total is then absorbed by steps of one on the free entries whose rounding was
closest to a half.  Every constraint is finally verified exactly (check()).

Usage:
  tools/design_polyphase_coef.py            design; writes c_src/src_polyphase_coef.inc
                                            and tools/polyphase_coef_report.txt
  tools/design_polyphase_coef.py --check [FILE]
                                            verify FILE (default: the committed .inc);
                                            prints every figure, exits 1 on any failure
The check needs numpy only; the design also needs scipy.
"""

import os
import re
import sys

import numpy as np

NUM = 1281                      # entries C(0) .. C(1280); indices beyond read as 0
PHASES = 256                    # entries per stage-rate sample interval
TOTAL = 136273405888            # sum of the 2561-point prototype
KSUM_MIN, KSUM_MAX = 532316238, 532318395   # sum of the 11 taps of any kernel
ABS_MAX = 731697034             # sum of the absolute values of the 11 taps
NEG_FIRST, NEG_LAST = 329, 675  # negative lobe; all other entries are positive

ANCHORS = {
    0: 416817152, 1: 416809824, 2: 416787840, 3: 416751200,
    128: 308282048, 256: 93502272, 328: 371436, 329: -621434,
    384: -41374468, 451: -57086088, 512: -48252812, 640: -8470331,
    675: -192635, 676: 9503, 768: 10466654, 896: 7518919,
    1024: 2032616, 1152: 202751,
    1277: 2116, 1278: 1948, 1279: 1786, 1280: 1631,
}
PEAK_INDEX, TROUGH_INDEX = 0, 451

# Response limits, frequency in units of the stage rate, levels in dB relative to DC.
PASS_EDGE, PASS_MIN_DB, PASS_MAX_DB = 0.22, -0.065, 0.085
AT_025_DB, AT_025_TOL = -0.25, 0.05
CROSSINGS = ((3, 0.34), (6, 0.386), (20, 0.505), (60, 0.66), (100, 0.73))
CROSS_TOL = 0.005
STOP_EDGE, STOP_CHECK_TO, STOP_MIN_DB = 0.75, 8.0, 128.0
NFFT = 1 << 22

HERE = os.path.dirname(os.path.abspath(__file__))
INC_PATH = os.path.normpath(os.path.join(HERE, '..', 'c_src', 'src_polyphase_coef.inc'))
REPORT_PATH = os.path.join(HERE, 'polyphase_coef_report.txt')


def kernels(c):
    """All 256 x 256 kernels, int64 [phase, fraction, slot], built as the stage builds them:
    past side slot 5-k = a + ((2(b-a) * 128 fr) >> 16) with a = C(256k+ph), b = C(256k+ph+1);
    future side slot 6+k = b + ((2(a-b) * 128 fr) >> 16) with a = C(256k+255-ph), b = C(256k+256-ph)."""
    cx = np.zeros(NUM + 6 * PHASES, np.int64)
    cx[:NUM] = c
    ph = np.arange(PHASES)[:, None, None]
    fr = np.arange(256, dtype=np.int64)[None, :, None]
    k = np.arange(6)[None, None, :]
    a, b = cx[256 * k + ph], cx[256 * k + ph + 1]
    past = a + ((2 * (b - a) * (128 * fr)) >> 16)
    k = np.arange(5)[None, None, :]
    a, b = cx[256 * k + 255 - ph], cx[256 * k + 256 - ph]
    future = b + ((2 * (a - b) * (128 * fr)) >> 16)
    return np.concatenate([past[:, :, ::-1], future], axis=2)


def response(c):
    """Zero-phase response of the 2561-point prototype on NFFT bins: (f, H/H(0)).
    Bin k lies at f = 256 k / NFFT of the stage rate."""
    buf = np.zeros(NFFT)
    buf[:NUM] = c
    buf[NFFT - NUM + 1:] = c[:0:-1]
    h = np.fft.rfft(buf).real
    return np.arange(len(h)) * (256.0 / NFFT), h / h[0]


def to_db(x):
    return 20.0 * np.log10(np.maximum(np.abs(x), 1e-300))


def check(c):
    """Measure every constraint on the integer table c; returns (figures, failures)."""
    c = np.asarray(c, np.int64)
    fig, bad = [], []

    def item(name, value, ok):
        fig.append('%-44s %s%s' % (name, value, '' if ok else '   <-- FAIL'))
        if not ok:
            bad.append(name)

    item('entries', len(c), len(c) == NUM)
    if len(c) != NUM:
        return fig, bad
    wrong = [i for i, v in ANCHORS.items() if c[i] != v]
    item('anchor entries (%d) exact' % len(ANCHORS), 'all' if not wrong else 'wrong at %s' % wrong, not wrong)
    sgn = np.ones(NUM, np.int64)
    sgn[NEG_FIRST:NEG_LAST + 1] = -1
    off = np.nonzero(c * sgn <= 0)[0]
    item('sign pattern +0..328 -329..675 +676..1280', 'holds' if len(off) == 0 else 'broken at %s' % off[:10].tolist(), len(off) == 0)
    others = np.delete(c, PEAK_INDEX)
    item('C(0) largest entry (next largest)', int(others.max()), others.max() < c[PEAK_INDEX])
    others = np.delete(c, TROUGH_INDEX)
    item('C(451) most negative entry (next lowest)', int(others.min()), others.min() > c[TROUGH_INDEX])
    total = int(c[0] + 2 * c[1:].sum())
    item('prototype sum (2561 points)', total, total == TOTAL)

    k = kernels(c)
    item('phase 0 fraction 0 kernel', k[0, 0].tolist(),
         k[0, 0].tolist() == [1631, 2032616, 10466654, -48252812, 93502272, 416817152,
                              93502272, -48252812, 10466654, 2032616, 1631])
    item('phase 128 fraction 0 kernel', k[128, 0].tolist(),
         k[128, 0].tolist() == [0, 202751, 7518919, -8470331, -41374468, 308282048,
                                308282048, -41374468, -8470331, 7518919, 202751])
    item('phase 0 fraction 255 farthest past tap', int(k[0, 255, 0]), k[0, 255, 0] == 6)
    item('phase 255 fraction 255 nearest future tap', int(k[255, 255, 6]), k[255, 255, 6] == 416817123)
    s = k.sum(axis=2)
    at = np.unravel_index(s.argmin(), s.shape)
    item('kernel sum min (phase, fraction)', '%d at %s, %d above %d' % (s.min(), tuple(map(int, at)), s.min() - KSUM_MIN, KSUM_MIN),
         s.min() >= KSUM_MIN)
    at = np.unravel_index(s.argmax(), s.shape)
    item('kernel sum max (phase, fraction)', '%d at %s, %d below %d' % (s.max(), tuple(map(int, at)), KSUM_MAX - s.max(), KSUM_MAX),
         s.max() <= KSUM_MAX)
    a = np.abs(k).sum(axis=2)
    at = np.unravel_index(a.argmax(), a.shape)
    item('absolute kernel sum max (phase, fraction)', '%d at %s, bound %d' % (a.max(), tuple(map(int, at)), ABS_MAX),
         a.max() <= ABS_MAX)

    f, h = response(c)
    db = to_db(h)
    pb = f <= PASS_EDGE
    item('pass band 0..0.22 max dB', '%+.4f' % db[pb].max(), db[pb].max() <= PASS_MAX_DB)
    item('pass band 0..0.22 min dB', '%+.4f' % db[pb].min(), db[pb].min() >= PASS_MIN_DB)
    i25 = int(round(0.25 * NFFT / 256))
    item('level at 0.25 dB', '%+.4f' % db[i25], abs(db[i25] - AT_025_DB) <= AT_025_TOL)
    for level, want in CROSSINGS:
        j = int(np.argmax(db <= -level))
        x = f[j - 1] + (f[j] - f[j - 1]) * (-level - db[j - 1]) / (db[j] - db[j - 1])
        item('%d dB crossed at (want %.3f)' % (level, want), '%.5f' % x, abs(x - want) <= CROSS_TOL)
    sb = (f >= STOP_EDGE) & (f <= STOP_CHECK_TO)
    worst = db[sb].max()
    item('stop band 0.75..8 worst dB (at f)', '%.2f at %.4f' % (worst, f[sb][db[sb].argmax()]), worst <= -STOP_MIN_DB)
    sb = f >= STOP_EDGE
    fig.append('%-44s %.2f at %.4f' % ('stop band 0.75..128 worst dB (at f)', db[sb].max(), f[sb][db[sb].argmax()]))
    return fig, bad


def read_inc(path):
    text = open(path).read()
    text = re.sub(r'/\*.*?\*/', ' ', text, flags=re.S)
    text = re.sub(r'//[^\n]*', ' ', text)
    return np.array([int(t) for t in text.replace(',', ' ').split()], np.int64)


def write_inc(path, c, figures):
    lines = [
        '// src_polyphase_coef: C(0) .. C(1280), one half of the symmetric 2561-point',
        '// interpolation prototype, P[n] = C(|n - 1280|), 256 entries per stage-rate sample',
        '// interval, units of 2^-32.  Included inside the initializer of src_polyphase_coef.',
        '//',
        '// Generated by tools/design_polyphase_coef.py (minimax linear programme over the',
        '// stop band with the anchor entries, the exact sum, the kernel sums, the absolute',
        '// kernel sums and the sign pattern as constraints; then rounded and finished in',
        '// integers).  Do not edit by hand.  Regenerate:  tools/design_polyphase_coef.py',
        '// Verify:  tools/design_polyphase_coef.py --check',
        '//',
        '// Measured on this table (frequencies in units of the stage rate):',
    ]
    lines += ['//   ' + x for x in figures]
    for i in range(0, NUM, 8):
        row = ', '.join('%10d' % v for v in c[i:i + 8])
        lines.append('/* %4d */ %s,' % (i, row))
    open(path, 'w').write('\n'.join(lines) + '\n')


# ----------------------------------------------------------------------------------
# Design

UNIT = TOTAL * 1e-7             # LP unit: 1e-7 of the DC gain, in table units
KSUM_MARGIN_LO, KSUM_MARGIN_HI = 40, 20     # floor losses (< 11), rounding, total fix
KSUM_MARGIN_NEAR0 = 200         # phases 1 and 255 absorb the moves of the entries beside 256k
ABS_MARGIN = 40
ROUNDS = 2                      # LP solves: the first grid, then once with the FFT peaks added


def kernel_index_matrix():
    """M[ph, i] = how often C(i) is a tap of phase ph at fraction 0."""
    m = np.zeros((PHASES, NUM))
    for ph in range(PHASES):
        for k in range(6):
            if 256 * k + ph < NUM:
                m[ph, 256 * k + ph] += 1
        for k in range(5):
            m[ph, 256 * k + 256 - ph] += 1
    return m


def cos_rows(f):
    i = np.arange(1, NUM)
    return 2.0 * np.cos(2.0 * np.pi * np.outer(f, i) / 256.0)


def build_lp(stop_f):
    """Variables x = C(1..1280) / UNIT and the stop-band level d (units of 1e-7 of DC).
    Returns (c, A_ub, b_ub, A_eq, b_eq, bounds) for linprog."""
    c0 = ANCHORS[0] / UNIT
    dc = TOTAL / UNIT
    lvl = lambda x: dc * 10.0 ** (x / 20.0)
    # pass band, the 0.25 point and the transition envelope, all on C(1..) with C(0) moved right
    fp = np.linspace(0.0, PASS_EDGE, 221)
    ft = np.arange(PASS_EDGE, STOP_EDGE + 1e-9, 0.0025)
    up = np.full(len(ft), lvl(PASS_MAX_DB))
    dn = np.full(len(ft), -lvl(-CROSSINGS[-1][0]))
    for level, fc in CROSSINGS:
        up[ft >= fc + 0.0045] = lvl(-level - 0.01)
        sel = ft <= fc - 0.0045
        dn[sel] = np.maximum(dn[sel], lvl(-level + 0.01))
    hf = np.r_[fp, 0.25, ft]
    hlo = np.r_[np.full(len(fp), lvl(PASS_MIN_DB + 0.0005)), lvl(AT_025_DB - 0.04), dn] - c0
    hhi = np.r_[np.full(len(fp), lvl(PASS_MAX_DB - 0.0005)), lvl(AT_025_DB + 0.04), up] - c0
    hm = cos_rows(hf)

    km = kernel_index_matrix()
    slo = np.full(PHASES, KSUM_MIN + KSUM_MARGIN_LO, float)
    shi = np.full(PHASES, KSUM_MAX - KSUM_MARGIN_HI, float)
    slo[[1, 255]] = KSUM_MIN + KSUM_MARGIN_NEAR0
    shi[[1, 255]] = KSUM_MAX - KSUM_MARGIN_NEAR0
    keep = np.arange(PHASES) != 0          # phase 0 is made only of anchors
    sgn = np.ones(NUM)
    sgn[NEG_FIRST:NEG_LAST + 1] = -1
    am = km * sgn
    akeep = np.arange(PHASES) != 128       # phase 128 likewise, and sits on the bound
    ahi = np.full(PHASES, ABS_MAX - ABS_MARGIN, float)

    sm = cos_rows(stop_f)
    z = lambda n, v=0.0: np.full((n, 1), v)
    a_ub = np.vstack([
        np.hstack([hm, z(len(hf))]), np.hstack([-hm, z(len(hf))]),
        np.hstack([km[keep, 1:], z(keep.sum())]), np.hstack([-km[keep, 1:], z(keep.sum())]),
        np.hstack([am[akeep, 1:], z(akeep.sum())]),
        np.hstack([sm, z(len(stop_f), -1.0)]), np.hstack([-sm, z(len(stop_f), -1.0)]),
    ])
    b_ub = np.concatenate([
        hhi, -hlo,
        shi[keep] / UNIT - km[keep, 0] * c0, -(slo[keep] / UNIT - km[keep, 0] * c0),
        ahi[akeep] / UNIT - am[akeep, 0] * c0,
        np.full(len(stop_f), -c0), np.full(len(stop_f), c0),
    ])
    a_eq = np.r_[np.ones(NUM - 1), 0.0][None, :]
    b_eq = [(TOTAL - ANCHORS[0]) / 2 / UNIT]
    bounds = []
    for i in range(1, NUM):
        if i in ANCHORS:
            bounds.append((ANCHORS[i] / UNIT,) * 2)
        elif sgn[i] > 0:
            bounds.append((2 / UNIT, (ANCHORS[PEAK_INDEX] - 2) / UNIT))
        else:
            bounds.append(((ANCHORS[TROUGH_INDEX] + 2) / UNIT, -2 / UNIT))
    bounds.append((0.0, None))
    cost = np.r_[np.zeros(NUM - 1), 1.0]
    return cost, a_ub, b_ub, a_eq, b_eq, bounds


def solve_real(log):
    from scipy.optimize import linprog
    stop_f = np.concatenate([np.arange(STOP_EDGE, 8.0, 0.01), np.arange(8.0, 128.0 + 1e-9, 0.05)])
    for rnd in range(ROUNDS):
        cost, a_ub, b_ub, a_eq, b_eq, bounds = build_lp(stop_f)
        r = linprog(cost, A_ub=a_ub, b_ub=b_ub, A_eq=a_eq, b_eq=b_eq, bounds=bounds, method='highs-ipm')
        if r.status != 0:
            raise SystemExit('linear programme failed: %s' % r.message)
        d = r.x[-1]
        creal = np.r_[ANCHORS[0] / UNIT, r.x[:-1]] * UNIT
        f, h = response(creal)
        mag = np.abs(h)
        sb = f >= STOP_EDGE
        log('round %d: %d stop-band points, grid peak %.2f dB, FFT peak %.2f dB (0.75..8 %.2f dB)'
            % (rnd, len(stop_f), -to_db(d * 1e-7), to_db(mag[sb].max()), to_db(mag[sb & (f <= 8)].max())))
        m = np.where(sb, mag, 0.0)
        pk = np.nonzero((m[1:-1] > m[:-2]) & (m[1:-1] >= m[2:]) & (m[1:-1] > d * 1e-7 * 1.0005))[0] + 1
        stop_f = np.unique(np.r_[stop_f, f[pk]])
    return creal


def finish_integer(creal):
    c = np.rint(creal).astype(np.int64)
    for i, v in ANCHORS.items():
        c[i] = v
    # Entries beside the whole-sample taps: differ from the tap by a multiple of 256.
    # Each move is -r or 256-r; all eight enter the kernel sums of phases 1 and 255,
    # so pick the set whose total move is nearest zero (then the smallest moves).
    beside = [256 * k + s for k in range(1, 5) for s in (-1, 1)]
    choices = []
    for i in beside:
        r = int((c[i] - c[256 * round(i / 256)]) % 256)
        choices.append((0,) if r == 0 else (-r, 256 - r))
    best = None
    for pick in range(1 << len(beside)):
        mv = [ch[(pick >> j) & 1] if len(ch) == 2 else 0 for j, ch in enumerate(choices)]
        key = (abs(sum(mv)), sum(abs(x) for x in mv), pick)
        if best is None or key < best[0]:
            best = (key, mv)
    for i, mv in zip(beside, best[1]):
        c[i] += mv
    # Absorb the residue of the total on the free entries rounded closest to a half.
    rest = (TOTAL - c[0]) // 2 - int(c[1:].sum())
    step = 1 if rest > 0 else -1
    frac = (creal - np.rint(creal)) * step          # > 0: rounding went against the step
    fixed = set(ANCHORS) | set(beside)
    order = [int(i) for i in np.argsort(-frac, kind='stable') if int(i) not in fixed]
    for i in order[:abs(rest)]:
        c[i] += step
    return c, best[1], rest


def design():
    report = []

    def log(s):
        print(s, flush=True)
        report.append(s)
    creal = solve_real(log)
    c, moves, rest = finish_integer(creal)
    log('moves of the entries beside 256, 512, 768, 1024: %s' % moves)
    log('total residue absorbed by steps of one: %d' % rest)
    figures, bad = check(c)
    for x in figures:
        log(x)
    if bad:
        raise SystemExit('design fails: %s' % ', '.join(bad))
    write_inc(INC_PATH, c, figures)
    open(REPORT_PATH, 'w').write('\n'.join(
        ['Design log and measured figures of c_src/src_polyphase_coef.inc',
         '(written by tools/design_polyphase_coef.py; frequencies in units of the stage rate)', ''] + report) + '\n')


def main(argv):
    if len(argv) > 1 and argv[1] == '--check':
        path = argv[2] if len(argv) > 2 else INC_PATH
        figures, bad = check(read_inc(path))
        print('\n'.join(figures))
        print('FAIL: ' + ', '.join(bad) if bad else 'all constraints hold')
        return 1 if bad else 0
    if len(argv) > 1:
        print(__doc__)
        return 2
    design()
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
