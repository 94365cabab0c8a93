#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets: tests/fuzz/corpus/<target>/<name>.

Each seed is a valid, telling case in the byte layout its target decodes (fuzz_input.h: a
selector byte below a list's length picks a listed value; 16- and 32-bit fields are
little-endian; reads past the end yield zero). Run from anywhere:
    python3 tests/fuzz/make_seeds.py
"""
import base64
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Index of each value in the target's lists (fuzz_lifecycle.cpp).
LC_RATES = [8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000,
            176400, 192000]
LC_IN_WIDTH = {8: 0, 16: 1, 24: 2}
LC_OUT_WIDTH = {16: 0, 24: 1}
LC_FRAME_LEN = {128: 0, 32: 1, 64: 2, 100: 3}
# Blocks the query lists per path (fast mode: 1), one more for 8-bit input.
BLOCKS = {0: 9, 1: 7, 5: 7, 6: 8, 10: 8, 12: 3, 13: 2, 14: 3, 'fast': 1}


def write(target, name, data):
    d = os.path.join(HERE, 'corpus', target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(bytes(data))


def lifecycle(name, path, in_rate, out_rate, channels, in_width, out_width, pack24=0, fast=False,
              frame_len=128, tampers=(), calls=3, call_ops=None):
    seed = [LC_RATES.index(in_rate), LC_RATES.index(out_rate), channels - 1,
            LC_IN_WIDTH[in_width], LC_OUT_WIDTH[out_width], pack24, 1 if fast else 0,
            LC_FRAME_LEN[frame_len], len(tampers)]
    for t in tampers:
        seed += t
    blocks = BLOCKS['fast' if fast else path] + (1 if in_width == 8 else 0)
    seed += [i & 3 for i in range(blocks)]            # every residue modulo 4
    seed.append(calls)
    rnd = random.Random(name)
    frames = frame_len if fast else 128
    sample_bytes = {8: 1, 16: 2, 24: 4}[in_width]
    for c in range(calls):
        op = (call_ops or {}).get(c, [0])
        seed += op
        if op[0] & 0xF0 != 0xF0:   # a process call reads one block of input
            seed += [rnd.randrange(256) for _ in range(frames * channels * sample_bytes)]
    write('fuzz_lifecycle', name, seed)


def lifecycle_seeds():
    pairs = {0: (8000, 48000), 1: (44100, 48000), 5: (192000, 176400), 6: (48000, 16000),
             10: (192000, 8000), 12: (8000, 16000), 13: (48000, 48000), 14: (48000, 24000)}
    for path, (i, o) in pairs.items():
        lifecycle(f'path{path}_stereo_16to16', path, i, o, 2, 16, 16)
    lifecycle('path1_mono_8to24packed', 1, 44100, 48000, 1, 8, 24, pack24=1)
    lifecycle('path0_8ch_24to24word', 0, 8000, 48000, 8, 24, 24, calls=2)
    lifecycle('path10_3ch_24to16', 10, 192000, 8000, 3, 24, 16)
    lifecycle('fast_stereo_16to16_len100', None, 44100, 48000, 2, 16, 16, fast=True, frame_len=100)
    lifecycle('fast_mono_8to24packed_len32', None, 8000, 16000, 1, 8, 24, pack24=1, fast=True,
              frame_len=32, calls=5)
    lifecycle('fast_8ch_24to24word_len64', None, 192000, 8000, 8, 24, 24, fast=True, frame_len=64)
    # Block 2 four bytes short: init must refuse (op 0: block index, signed 16-bit change).
    lifecycle('tamper_short_block', 1, 44100, 48000, 2, 16, 16, tampers=[[0, 2, 0xFC, 0xFF]])
    # Block 3 without a base (op 3), and init with four channels instead of two (op 4).
    lifecycle('tamper_null_base', 1, 44100, 48000, 2, 16, 16, tampers=[[3, 3]])
    lifecycle('tamper_channels', 6, 48000, 16000, 2, 16, 16, tampers=[[4, 2, 3]])
    # Short final block (call op bit 0: the table's frame length, here 100) and a second init.
    lifecycle('short_final_block_and_reinit', 1, 44100, 48000, 2, 16, 16, calls=3,
              call_ops={1: [1, 3], 2: [0xF0]})
    # Block 0 changed before the second call (op 0xE0: bytes - 1, then offset and XOR mask of
    # each), once in a constant field and once in the schedule's carry.
    lifecycle('tamper_state_between_calls', 1, 44100, 48000, 2, 16, 16, calls=4,
              call_ops={1: [0xE0, 0, 12, 0, 0x40], 3: [0xE0, 1, 0x90, 0, 0x01, 0x92, 0, 0x80]})
    lifecycle('tamper_fast_state', None, 44100, 48000, 2, 16, 16, fast=True, frame_len=64, calls=3,
              call_ops={1: [0xE0, 3, 40, 0, 0xFF, 41, 0, 0x7F, 60, 0, 0x01, 100, 0, 0x20]})
    # Words of the state changed (the selector's bits 2-3 give the kind, bits 0-1 the count - 1):
    # the top bits of two pointer-sized words (width selector 2, then the word's index), and
    # two pointer-sized words swapped (their indices).
    lifecycle('tamper_state_top_bits', 0, 8000, 48000, 2, 16, 24, pack24=1, calls=3,
              call_ops={1: [0xE0, 0x05, 2, 30, 0, 2, 36, 0]})
    lifecycle('tamper_state_swapped_words', 1, 44100, 48000, 2, 16, 16, calls=3,
              call_ops={1: [0xE0, 0x0C, 27, 0, 34, 0]})


def stages_seeds():
    # Header of up to 64 bytes: operation, then its arguments (fuzz_stages.cpp).
    seeds = {
        'proctypedef_44100_48000': [0, 5, 6],
        'dsl_buffersize_44100_48000_path1': [1, 0, 5, 6, 1, 0],
        'dsl_init_8000_192000_path0': [2, 0, 0, 9, 0, 3, 0],
        'dsl_proc_consistent': [3, 1] + list(struct.pack('<II', 120422 - 839, 38558)) + [0, 0, 0, 5, 6],
        'dsl_proc_arbitrary': [3, 0, 0] + list(struct.pack('<hii', 139, 120422, -38558)) + [7, 0, 0, 0, 0, 5, 6],
        'polyphase_139_path1_stereo': [4, 6, 1, 1, 1, 142, 0, 1, 0, 0, 1, 0, 0],
        'polyphase_64_path10_8ch': [4, 8, 4, 7, 1, 13, 0, 1, 5, 0, 3, 0, 0],
        'up2_prefilter_128_stereo16': [5, 0, 1, 0, 0, 0, 0, 1, 0],
        'prefilter_128_8ch24': [6, 0, 1, 7, 0, 0, 1, 7, 0],
        'down2_prefilter_127_mono16': [7, 0, 1, 0, 0, 4, 0, 0, 0],
        'up2_post_pre_128_stereo16': [8, 0, 1, 0, 0, 0, 0, 0, 1, 0],
        'up2_post_post_139_mono24': [9, 0, 1, 5, 0, 0, 6, 1, 0, 0],
        'down2_post_pre_128_stereo24': [10, 0, 1, 0, 0, 0, 0, 1, 1, 0],
        'down2_post_post_inplace_139_parity1': [11, 0, 1, 0, 0, 1, 6, 0, 1, 1, 0],
        'passthrough_128_stereo16': [12, 0, 0, 5, 0],
        'widening_128_stereo': [13, 0, 1, 0],
        'output_139_stereo_packed24': [14, 6, 1, 1, 1, 0],
        'fast_44100_48000_stereo16': [15, 7, 8, 1, 96, 1, 0, 0, 1, 0],
        'fast_8000_12000_mono24_packed': [15, 0, 2, 0, 0, 2, 1, 1, 1, 0],
    }
    rnd = random.Random(1)
    for name, header in seeds.items():
        assert len(header) <= 64
        # Buffer contents: moderate noise after the 64-byte header.
        body = [rnd.randrange(256) for _ in range(256)]
        write('fuzz_stages', name, header + [0] * (64 - len(header)) + body)
    # The input that found a block's count wrapping 16 bits, as the fuzzer wrote it:
    # step_count 32767, a step beyond one block, a list of one entry (now refused).
    write('fuzz_stages', 'dsl_proc_count_beyond_16_bits', base64.b64decode('IwYx/3/yfvk///8='))


def differential_seeds():
    rnd = random.Random(2)
    write('fuzz_differential', 'primitives_extremes',
          [0] + list(struct.pack('<iiiB', -2**31, -2**31, 2**31 - 1, 31)) +
          list(struct.pack('<iiiB', 2**31 - 1, 2**31 - 1, -2**31, 1)) +
          list(struct.pack('<iiiB', -1, 1, 0, 0)) +
          list(struct.pack('<iiiB', 65536, 32768, 7, 16)))
    write('fuzz_differential', 'primitives_noise', [0] + [rnd.randrange(256) for _ in range(13 * 16)])
    # Input-side filters (1 x2, 2 x1, 3 /2): channels - 1, width flag (1: 24), coefficient
    # kind (0, 1: the library's; 2: 39 of the seed's; 3: 1 + 2 n of the seed's, n next),
    # coefficients, ring position, then ring and output contents, calls and input.
    write('fuzz_differential', 'up2_stereo16_library_coef', [1, 1, 0, 0, 17] + [0] * 64 +
          [2] + [rnd.randrange(256) for _ in range(1024)])
    write('fuzz_differential', 'up2_8ch24_own_coef', [1, 7, 1, 2] +
          [rnd.randrange(256) for _ in range(39 * 4)] + [100] + [rnd.randrange(256) for _ in range(4096)])
    write('fuzz_differential', 'x1_mono24_library_coef', [2, 0, 1, 0, 200] +
          [rnd.randrange(256) for _ in range(2048)])
    write('fuzz_differential', 'down2_4ch16_21_taps', [3, 3, 0, 3, 10] +
          [rnd.randrange(256) for _ in range(21 * 4)] + [5] + [rnd.randrange(256) for _ in range(2048)])

    # Output-side filters (4 x2 interleaved, 5 x2 stage samples, 6 /2 interleaved, 7 /2 stage
    # samples): channels - 1, width flag, [in-place flag for 7], coefficient kind, ring
    # position, parity, ring contents, calls, then count and samples per call.
    for variant, name in ((4, 'up2_post_pre_stereo16'), (5, 'up2_post_post_mono24'),
                          (6, 'down2_post_pre_3ch24'), (7, 'down2_post_post_inplace_2ch')):
        head = [variant, 1, 1 if variant in (5, 6) else 0] + ([1] if variant == 7 else [])
        write('fuzz_differential', name, head + [0, 5, 1] + [0] * 256 + [2] +
              [rnd.randrange(256) for _ in range(3000)])
    # Polyphase stage (8): channels - 1, path selector, list size, count, read index, whole
    # words flag, positions, input words.
    write('fuzz_differential', 'polyphase_path1_stereo', [8, 1, 1] + list(struct.pack('<HHH', 142, 139, 0)) +
          [0] + [rnd.randrange(256) for _ in range(4000)])


if __name__ == '__main__':
    lifecycle_seeds()
    stages_seeds()
    differential_seeds()
