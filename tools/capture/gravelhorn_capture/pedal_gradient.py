"""The compiled forward and backward passes of a pedal network (tools/capture/kernel), as a
PyTorch function for the training step. A step runs over three times faster through them than
through PyTorch's general convolutions, which at 3 to 6 channels are mostly call overhead; in a
capture's fixed time that is over three times the steps. Where the library is missing, training
falls back to PyTorch and says so.

The library is looked for, in order: at the path in GRAVELHORN_PEDAL_GRADIENT; beside the program
that runs (the build folder's link to the tool); under lib/gravelhorn of the prefix the package is
installed in.
"""

import ctypes
import glob
import os
import sys
import weakref

import numpy as np
import torch

from . import network

LIBRARY = "libgravelhorn-pedal-gradient.so"
ENVIRONMENT = "GRAVELHORN_PEDAL_GRADIENT"
SUPPORTED_CHANNELS = (3, 6)
SLOWER = 3  # PyTorch's step time over the compiled one: 3.4 (standard) and 3.2 (large) in bench/capture_step.py

_float_p = ctypes.POINTER(ctypes.c_float)
_library = None
_looked = False


def _candidates():
    if os.environ.get(ENVIRONMENT):
        return [os.environ[ENVIRONMENT]]
    folders = []
    if sys.argv and sys.argv[0] not in ("", "-c"):
        folders.append(os.path.dirname(os.path.abspath(sys.argv[0])))
    # <prefix>/share/gravelhorn/python/gravelhorn_capture -> <prefix>/lib[/<multiarch>]/gravelhorn
    prefix = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), *[".."] * 4))
    folders.append(os.path.join(prefix, "lib", "gravelhorn"))
    folders += sorted(glob.glob(os.path.join(prefix, "lib", "*", "gravelhorn")))
    return [os.path.join(f, LIBRARY) for f in folders]


def library():
    """The loaded library, or None. Once found, its path goes into the environment, so the
    training processes started afterwards load the same file."""
    global _library, _looked
    if not _looked:
        _looked = True
        for path in _candidates():
            if not os.path.isfile(path):
                continue
            try:
                lib = ctypes.CDLL(path)
            except OSError:
                continue
            lib.gh_pedal_create.restype = ctypes.c_void_p
            lib.gh_pedal_create.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ctypes.c_int), ctypes.c_int, ctypes.c_float,
                                            ctypes.c_long]
            lib.gh_pedal_destroy.argtypes = [ctypes.c_void_p]
            lib.gh_pedal_num_weights.restype = ctypes.c_long
            lib.gh_pedal_num_weights.argtypes = [ctypes.c_void_p]
            lib.gh_pedal_forward.argtypes = [ctypes.c_void_p, _float_p, _float_p, ctypes.c_long, _float_p]
            lib.gh_pedal_backward.argtypes = [ctypes.c_void_p, _float_p, _float_p, _float_p]
            _library = lib
            os.environ[ENVIRONMENT] = os.path.abspath(path)
            break
    return _library


def available(channels):
    return channels in SUPPORTED_CHANNELS and library() is not None


def _pointer(array):
    assert array.dtype == np.float32 and array.flags.c_contiguous
    return array.ctypes.data_as(_float_p)


class _Pedals:
    """One compiled pedal per (batch item, pedal) for inputs of one length."""

    def __init__(self, count, channels, length):
        lib = library()
        kernels = (ctypes.c_int * len(network.KERNEL_SIZES))(*network.KERNEL_SIZES)
        dilations = (ctypes.c_int * len(network.DILATIONS))(*network.DILATIONS)
        self.handles = []
        self._release = weakref.finalize(self, _destroy, lib, self.handles)
        for _ in range(count):
            handle = lib.gh_pedal_create(channels, len(network.KERNEL_SIZES), kernels, dilations,
                                         network.HEAD_KERNEL, network.NEGATIVE_SLOPE, length)
            if not handle:
                raise MemoryError("not enough memory for the training passes")
            self.handles.append(handle)
        self.lib = lib


def _destroy(lib, handles):
    for handle in handles:
        lib.gh_pedal_destroy(handle)


class _Passes(torch.autograd.Function):
    @staticmethod
    def forward(ctx, weights, x, pedals):
        # weights (P, N) float32, x (B, T) float32 -> (B, P, T - RECEPTIVE_FIELD)
        B, T = x.shape
        P = weights.shape[0]
        w = weights.detach().numpy()
        xs = x.detach().numpy()
        y = np.empty((B, P, T - network.RECEPTIVE_FIELD), dtype=np.float32)
        for b in range(B):
            for p in range(P):
                status = pedals.lib.gh_pedal_forward(pedals.handles[b * P + p], _pointer(w[p]), _pointer(xs[b]),
                                                     T, _pointer(y[b, p]))
                assert status == 0
        ctx.pedals, ctx.weights = pedals, w
        return torch.from_numpy(y)

    @staticmethod
    def backward(ctx, gy):
        pedals, w = ctx.pedals, ctx.weights
        B, P, _ = gy.shape
        g = np.ascontiguousarray(gy.numpy(), dtype=np.float32)
        gw = np.zeros(w.shape, dtype=np.float32)
        one = np.empty(w.shape[1], dtype=np.float32)
        for b in range(B):
            for p in range(P):
                status = pedals.lib.gh_pedal_backward(pedals.handles[b * P + p], _pointer(w[p]), _pointer(g[b, p]),
                                                      _pointer(one))
                assert status == 0
                gw[p] += one
        return torch.from_numpy(gw), None, None


def forward(net, x):
    """net(x) with gradients, through the compiled passes when they are available for the net's
    width; x is (batch, 1, T)."""
    if not available(net.channels):
        return net(x)
    B, _, T = x.shape
    key = (B, T)
    cache = getattr(net, "_compiled_passes", None)
    if cache is None or cache[0] != key:  # one input shape at a time: a training run uses one
        cache = net._compiled_passes = (key, _Pedals(B * net.pedals, net.channels, T))
    weights = torch.stack([torch.cat([t.reshape(-1) for t in net._slots(p)]) for p in range(net.pedals)])
    x2 = x.reshape(B, T).to(torch.float32).contiguous()
    return _Passes.apply(weights.contiguous(), x2, cache[1])
