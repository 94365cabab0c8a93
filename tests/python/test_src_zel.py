"""The Python module against the streaming C interface, byte for byte: whole arrays of every
type, mono and stereo, standard and device mode; chunks against a whole array; refusals.
Run by CTest with SRC_ZEL_STREAM_LIBRARY, SRC_ZEL_C_API_CONVERT and PYTHONPATH set."""
import os
import subprocess
import unittest

import numpy as np

import src_zel

FORMATS = {"uint8": 0, "int16": 1, "int32": 4, "float32": 5, "float64": 6}


def signal(frames, channels, dtype):
    t = np.arange(frames)[:, None] * (np.arange(channels)[None, :] + 1)
    x = 0.6 * np.sin(0.037 * t) + 0.2 * np.sin(0.51 * t)
    if dtype == "uint8":
        return (128 + np.round(x * 127)).astype(np.uint8)
    if dtype == "int16":
        return np.round(x * 32767).astype(np.int16)
    if dtype == "int32":
        return (np.round(x * 8388607).astype(np.int32) << 8)
    return x.astype(dtype)


def through_c(x, in_rate, out_rate, out_dtype, mode):
    channels = x.shape[1]
    run = subprocess.run([os.environ["SRC_ZEL_C_API_CONVERT"], str(in_rate), str(out_rate), str(channels),
                          str(FORMATS[x.dtype.name]), str(FORMATS[out_dtype]), str(mode)],
                         input=np.ascontiguousarray(x).tobytes(), capture_output=True, check=True)
    return run.stdout


class AgainstTheCInterface(unittest.TestCase):
    def test_every_type_mono_and_stereo_both_modes(self):
        for dtype in FORMATS:
            for channels in (1, 2):
                for device in (False, True):
                    for in_rate, out_rate in ((44100, 48000), (48000, 32000), (8000, 44100)):
                        with self.subTest(dtype=dtype, channels=channels, device=device, rates=(in_rate, out_rate)):
                            x = signal(7000, channels, dtype)
                            y = src_zel.resample(x if channels > 1 else x[:, 0], in_rate, out_rate, device=device)
                            self.assertEqual(y.dtype, x.dtype)
                            self.assertEqual(y.shape[0], (7000 * out_rate * 2 + in_rate) // (2 * in_rate))
                            self.assertEqual(y.ndim, 2 if channels > 1 else 1)
                            self.assertEqual(y.tobytes(), through_c(x, in_rate, out_rate, dtype, 2 if device else 0))

    def test_another_output_type(self):
        x = signal(5000, 2, "int16")
        y = src_zel.resample(x, 48000, 44100, out_dtype="float32")
        self.assertEqual(y.dtype, np.float32)
        self.assertEqual(y.tobytes(), through_c(x, 48000, 44100, "float32", 0))


class Chunks(unittest.TestCase):
    def test_any_chunking_gives_the_whole_arrays_output(self):
        x = signal(20000, 2, "float32")
        whole = src_zel.resample(x, 32000, 48000)
        rng = np.random.default_rng(3)
        s = src_zel.Stream(32000, 48000, channels=2, dtype="float32")
        for _ in range(2):   # a second stream through the same object after flush
            cuts = np.sort(rng.integers(0, len(x), 40))
            parts = [s.process(c) for c in np.split(x, cuts)] + [s.flush()]
            np.testing.assert_array_equal(np.concatenate(parts), whole)
        self.assertEqual(s.frames_in, 20000)
        self.assertGreater(s.delay, 0)


class Refusals(unittest.TestCase):
    def test_bad_configurations_and_arrays(self):
        with self.assertRaises(src_zel.Error) as e:
            src_zel.Stream(7999, 48000)
        self.assertEqual(e.exception.code, 32)
        with self.assertRaises(src_zel.Error) as e:
            src_zel.Stream(44100, 48000, channels=9)
        self.assertEqual(e.exception.code, 31)
        with self.assertRaises(TypeError):
            src_zel.resample(np.zeros(10, dtype=np.complex64), 44100, 48000)
        with self.assertRaises(ValueError):
            src_zel.Stream(44100, 48000, channels=2).process(np.zeros((10, 3), dtype=np.int16))


if __name__ == "__main__":
    unittest.main()
