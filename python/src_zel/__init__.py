"""Fixed-point sample-rate conversion of numpy arrays, over the streaming C interface.

    import src_zel
    y = src_zel.resample(x, 44100, 48000)            # x: frames, or frames x channels
    s = src_zel.Stream(32000, 48000, channels=2, dtype="int16")
    out = [s.process(chunk) for chunk in chunks] + [s.flush()]

Arrays are int16, int32 (24 significant bits), float32 or float64 (full scale +-1.0); the
output has the input's type unless out_dtype says otherwise. device=True gives the bytes the
library gives on a device (its own schedule and rounding, no correction).
"""
import ctypes
import os

import numpy as np

from . import _location

__all__ = ["resample", "Stream", "Error"]

# The C interface's sample formats, by numpy type.
_FORMATS = {np.dtype("uint8"): 0, np.dtype("int16"): 1, np.dtype("int32"): 4,
            np.dtype("float32"): 5, np.dtype("float64"): 6}
_STANDARD, _FAST, _DEVICE = 0, 1, 2


class _Config(ctypes.Structure):
    _fields_ = [("in_rate", ctypes.c_int32), ("out_rate", ctypes.c_int32), ("channels", ctypes.c_int32),
                ("in_format", ctypes.c_int32), ("out_format", ctypes.c_int32), ("mode", ctypes.c_int32),
                ("fast_frame_len", ctypes.c_int32), ("align", ctypes.c_int32),
                ("alias_safe", ctypes.c_int32), ("exact_rate", ctypes.c_int32), ("dither", ctypes.c_int32),
                ("dither_seed", ctypes.c_uint32), ("gain_db", ctypes.c_double)]


def _load():
    """The library named by SRC_ZEL_STREAM_LIBRARY, else the one installed beside this
    module's prefix, else the loader's."""
    names = [os.environ.get("SRC_ZEL_STREAM_LIBRARY"),
             os.path.normpath(os.path.join(os.path.dirname(__file__), _location.LIBRARY_FROM_MODULE)),
             "libsrc_zel_stream.so.1"]
    errors = []
    for name in names:
        if not name:
            continue
        try:
            return ctypes.CDLL(name)
        except OSError as e:
            errors.append(str(e))
    raise ImportError("src_zel: cannot load libsrc_zel_stream.so.1 (" + "; ".join(errors) + ")")


_lib = _load()
_handle = ctypes.c_void_p
_i64 = ctypes.c_int64
_lib.src_zel_stream_config_init.argtypes = [ctypes.POINTER(_Config)]
_lib.src_zel_stream_open.argtypes = [ctypes.POINTER(_Config), ctypes.POINTER(_handle)]
_lib.src_zel_stream_close.argtypes = [_handle]
_lib.src_zel_stream_output_room.argtypes = [_handle, _i64]
_lib.src_zel_stream_output_room.restype = _i64
_lib.src_zel_stream_flush_room.argtypes = [_handle]
_lib.src_zel_stream_flush_room.restype = _i64
_lib.src_zel_stream_process.argtypes = [_handle, ctypes.c_void_p, _i64, ctypes.c_void_p, _i64,
                                        ctypes.POINTER(_i64)]
_lib.src_zel_stream_flush.argtypes = [_handle, ctypes.c_void_p, _i64, ctypes.POINTER(_i64)]
_lib.src_zel_stream_reset.argtypes = [_handle]
for _name in ("delay", "max_wait"):
    getattr(_lib, "src_zel_stream_" + _name).argtypes = [_handle]
    getattr(_lib, "src_zel_stream_" + _name).restype = ctypes.c_double
for _name in ("frames_in", "frames_out", "clipped_samples"):
    getattr(_lib, "src_zel_stream_" + _name).argtypes = [_handle]
    getattr(_lib, "src_zel_stream_" + _name).restype = _i64
_lib.src_zel_stream_message.argtypes = [ctypes.c_int32]
_lib.src_zel_stream_message.restype = ctypes.c_char_p


class Error(RuntimeError):
    """A refusal of the C interface: .code is its result code."""

    def __init__(self, code):
        super().__init__("src_zel: %s (%d)" % (_lib.src_zel_stream_message(code).decode(), code))
        self.code = code


def _check(code):
    if code != 0:
        raise Error(code)


def _format(dtype):
    dtype = np.dtype(dtype)
    if dtype not in _FORMATS:
        raise TypeError("src_zel: arrays of %s are not converted (uint8, int16, int32, float32, float64)" % dtype)
    return dtype


class Stream:
    """A conversion of chunks: process() any number of frames, flush() at the end."""

    def __init__(self, in_rate, out_rate, channels=1, dtype="int16", out_dtype=None, *, device=False, fast=False,
                 fast_frame_len=128, align=True, alias_safe=True, exact_rate=True, dither=True,
                 dither_seed=None, gain_db=0.0):
        self.dtype = _format(dtype)
        self.out_dtype = _format(out_dtype if out_dtype is not None else dtype)
        self.channels = int(channels)
        cfg = _Config()
        _lib.src_zel_stream_config_init(ctypes.byref(cfg))
        cfg.in_rate, cfg.out_rate, cfg.channels = int(in_rate), int(out_rate), self.channels
        cfg.in_format, cfg.out_format = _FORMATS[self.dtype], _FORMATS[self.out_dtype]
        cfg.mode = _DEVICE if device else _FAST if fast else _STANDARD
        cfg.fast_frame_len = int(fast_frame_len)
        cfg.align, cfg.alias_safe, cfg.exact_rate, cfg.dither = map(int, (align, alias_safe, exact_rate, dither))
        if dither_seed is not None:
            cfg.dither_seed = int(dither_seed)
        cfg.gain_db = float(gain_db)
        self._h = _handle()
        _check(_lib.src_zel_stream_open(ctypes.byref(cfg), ctypes.byref(self._h)))

    def __del__(self):
        h = getattr(self, "_h", None)
        if h:
            _lib.src_zel_stream_close(h)
            self._h = _handle()

    def _frames(self, x):
        x = np.ascontiguousarray(x, dtype=self.dtype)
        if x.ndim == 1 and self.channels == 1:
            x = x.reshape(-1, 1)
        if x.ndim != 2 or x.shape[1] != self.channels:
            raise ValueError("src_zel: expected frames x %d channels, got shape %s" % (self.channels, x.shape))
        return x

    def _call(self, room, call):
        out = np.empty((max(room, 0), self.channels), dtype=self.out_dtype)
        written = _i64(0)
        _check(call(out.ctypes.data_as(ctypes.c_void_p), room, ctypes.byref(written)))
        return out[:written.value]

    def process(self, x):
        """Converts the frames of x; returns the output frames ready now."""
        x = self._frames(x)
        n = x.shape[0]
        room = _lib.src_zel_stream_output_room(self._h, n)
        return self._call(room, lambda out, cap, w: _lib.src_zel_stream_process(
            self._h, x.ctypes.data_as(ctypes.c_void_p), n, out, cap, w))

    def flush(self):
        """Ends the stream and returns the rest of its output; the next frames start a new one."""
        room = _lib.src_zel_stream_flush_room(self._h)
        return self._call(room, lambda out, cap, w: _lib.src_zel_stream_flush(self._h, out, cap, w))

    def reset(self):
        """Drops the stream in progress."""
        _check(_lib.src_zel_stream_reset(self._h))

    delay = property(lambda self: _lib.src_zel_stream_delay(self._h), doc="delay in output frames")
    max_wait = property(lambda self: _lib.src_zel_stream_max_wait(self._h), doc="longest wait, input frames")
    frames_in = property(lambda self: _lib.src_zel_stream_frames_in(self._h))
    frames_out = property(lambda self: _lib.src_zel_stream_frames_out(self._h))
    clipped_samples = property(lambda self: _lib.src_zel_stream_clipped_samples(self._h))


def resample(x, in_rate, out_rate, out_dtype=None, **options):
    """Converts a whole array (frames, or frames x channels) from in_rate to out_rate Hz;
    the result has round(frames * out_rate / in_rate) frames and x's shape otherwise."""
    x = np.asarray(x)
    mono = x.ndim == 1
    frames = x.reshape(-1, 1) if mono else x
    s = Stream(in_rate, out_rate, frames.shape[1], frames.dtype, out_dtype, **options)
    y = np.concatenate([s.process(frames), s.flush()])
    return y.reshape(-1) if mono else y
