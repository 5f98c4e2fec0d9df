"""The pedal network shapes, as a PyTorch module that holds many independent
networks at once (grouped convolutions), and the model-file I/O.

Every pedal is a 23-layer WaveNet with one layer array: LeakyReLU(0.01), no
gating, layer 1x1 on, head 1x1 off, a 16-tap head convolution with bias and a
final output scale. The built-in profiles ("standard") are 3 channels wide;
"large" is the same stack at 6 channels (6962 weights, about four times the
arithmetic). The flat weight list of a model file walks: rechannel, then per
layer the dilated convolution (weights out, in, tap; then bias), the input
mixin, the layer 1x1 (weights out, in; then bias), then the head convolution
(weights in, tap; then bias) and finally the output scale.
"""

import datetime
import json

import torch
import torch.nn.functional as F

from .files import written_in_place

KERNEL_SIZES = [6] * 14 + [15, 15] + [6] * 7
DILATIONS = [1, 3, 7, 17, 41, 101, 239] * 2 + [1, 13] + [1, 3, 7, 17, 41, 101, 239]
HEAD_KERNEL = 16
NEGATIVE_SLOPE = 0.01
SAMPLE_RATE = 48000
RECEPTIVE_FIELD = sum(d * (k - 1) for k, d in zip(KERNEL_SIZES, DILATIONS)) + HEAD_KERNEL - 1
PREWARM_SAMPLES = RECEPTIVE_FIELD + 1
SIZES = {"standard": 3, "large": 6}
CHANNELS = SIZES["standard"]


def num_weights(channels):
    C = channels
    per_layer = sum(C * C * k + C + C + C * C + C for k in KERNEL_SIZES)
    return C + per_layer + C * HEAD_KERNEL + 1 + 1


NUM_WEIGHTS = num_weights(CHANNELS)


def config_json(channels=CHANNELS):
    """The "config" object of a pedal network of the given width."""
    return {
        "layers": [
            {
                "input_size": 1,
                "condition_size": 1,
                "channels": channels,
                "bottleneck": channels,
                "kernel_sizes": KERNEL_SIZES,
                "dilations": DILATIONS,
                "activation": {"type": "LeakyReLU", "negative_slope": NEGATIVE_SLOPE},
                "gating_mode": "none",
                "layer1x1": {"active": True, "groups": 1},
                "head1x1": {"active": False, "out_channels": channels, "groups": 1},
                "head": {"out_channels": 1, "kernel_size": HEAD_KERNEL, "bias": True},
                "groups_input": 1,
                "groups_input_mixin": 1,
                "slimmable": None,
            }
        ],
        "head": None,
        "head_scale": 0.02,
        "in_channels": 1,
    }


class PedalBank(torch.nn.Module):
    """P independent pedal networks sharing one mono input.

    forward(x): x is (batch, 1, T); the result is (batch, P, T - RECEPTIVE_FIELD),
    output sample j depending on input samples j .. j + RECEPTIVE_FIELD (valid
    convolution, causal when read as the last sample of each window).
    """

    def __init__(self, pedals, head_scale=0.02, seed=0, zero_biases=False, channels=CHANNELS):
        super().__init__()
        g = torch.Generator().manual_seed(seed)
        P, C = pedals, channels
        self.pedals = P
        self.channels = C

        def param(*shape, scale):
            return torch.nn.Parameter((torch.rand(*shape, generator=g) * 2 - 1) * scale)

        self.rechannel = param(P * C, 1, 1, scale=1.0)
        self.conv_w = torch.nn.ParameterList()
        self.conv_b = torch.nn.ParameterList()
        self.mixin = torch.nn.ParameterList()
        self.l1_w = torch.nn.ParameterList()
        self.l1_b = torch.nn.ParameterList()
        for k in KERNEL_SIZES:
            bound = 1.0 / (C * k) ** 0.5
            self.conv_w.append(param(P * C, C, k, scale=bound))
            self.conv_b.append(param(P * C, scale=bound))
            self.mixin.append(param(P * C, 1, 1, scale=1.0))
            self.l1_w.append(param(P * C, C, 1, scale=1.0 / C**0.5))
            self.l1_b.append(param(P * C, scale=1.0 / C**0.5))
        bound = 1.0 / (C * HEAD_KERNEL) ** 0.5
        self.head_w = param(P, C, HEAD_KERNEL, scale=bound)
        self.head_b = param(P, scale=bound)
        self.scale = torch.nn.Parameter(torch.full((P,), float(head_scale)))
        if zero_biases:
            # Random biases summed over 23 residual layers give a large constant
            # output that training would first have to unlearn.
            with torch.no_grad():
                for b in list(self.conv_b) + list(self.l1_b) + [self.head_b]:
                    b.zero_()

    @property
    def num_weights(self):
        return num_weights(self.channels)

    def forward(self, x):
        P = self.pedals
        cond = x.expand(-1, P, -1)  # every pedal sees the same input
        h = F.conv1d(cond, self.rechannel, groups=P)
        head = None
        for i, (k, d) in enumerate(zip(KERNEL_SIZES, DILATIONS)):
            shrink = d * (k - 1)
            z = F.conv1d(h, self.conv_w[i], self.conv_b[i], dilation=d, groups=P)
            z = z + F.conv1d(cond[..., shrink:], self.mixin[i], groups=P)
            a = F.leaky_relu(z, NEGATIVE_SLOPE)
            cond = cond[..., shrink:]
            head = a if head is None else head[..., shrink:] + a
            h = h[..., shrink:] + F.conv1d(a, self.l1_w[i], self.l1_b[i], groups=P)
        y = F.conv1d(head, self.head_w, self.head_b, groups=P)
        return y * self.scale.view(1, P, 1)

    # --- model files -------------------------------------------------------

    def _slots(self, p):
        """Pedal p's parameter slices in model-file order."""
        C = self.channels
        sl = slice(p * C, (p + 1) * C)
        slots = [self.rechannel[sl]]
        for i in range(len(KERNEL_SIZES)):
            slots += [self.conv_w[i][sl], self.conv_b[i][sl], self.mixin[i][sl], self.l1_w[i][sl], self.l1_b[i][sl]]
        return slots + [self.head_w[p], self.head_b[p : p + 1], self.scale[p : p + 1]]

    def flat_weights(self, p):
        """The flat weight list of pedal p, in model-file order."""
        w = torch.cat([t.detach().double().reshape(-1) for t in self._slots(p)])
        assert w.numel() == self.num_weights
        return w

    @torch.no_grad()
    def load_flat_weights(self, p, weights):
        """Sets pedal p from a flat list in model-file order."""
        w = torch.as_tensor(weights, dtype=torch.float64)
        if w.numel() != self.num_weights:
            raise ValueError(f"expected {self.num_weights} weights, got {w.numel()}")
        pos = 0
        for dst in self._slots(p):
            n = dst.numel()
            dst.copy_(w[pos : pos + n].view(dst.shape).to(dst.dtype))
            pos += n


def model_file(weights, loudness, gain, when=None, channels=CHANNELS, sample_rate=SAMPLE_RATE, extra=None):
    """A complete model-file object for one pedal; `extra` adds metadata keys."""
    when = when or datetime.datetime.now(datetime.timezone.utc)
    cfg = config_json(channels)
    cfg["head_scale"] = float(weights[-1])
    metadata = {
        "date": {
            "year": when.year,
            "month": when.month,
            "day": when.day,
            "hour": when.hour,
            "minute": when.minute,
            "second": when.second,
        },
        "gain": float(gain),
        "loudness": float(loudness),
    }
    metadata.update(extra or {})
    return {
        "version": "0.7.0",
        "architecture": "WaveNet",
        "config": cfg,
        "weights": [float(v) for v in weights],
        "sample_rate": sample_rate,
        "metadata": metadata,
    }


def float32_weights(weights):
    """The weights as the engine will hold them (a float32 round trip)."""
    return torch.as_tensor(weights, dtype=torch.float64).float().double().tolist()


def save_model_file(path, weights, loudness, gain, when=None, **options):
    """Writes a model file straight to `path` (write_model_file writes it in place)."""
    doc = model_file(float32_weights(weights), loudness, gain, when, **options)
    with open(path, "w") as f:
        json.dump(doc, f, separators=(",", ":"))
        f.write("\n")


def write_model_file(path, weights, loudness, gain, when=None, **options):
    # Written beside the target and renamed, so a failure never leaves half a file.
    with written_in_place(path) as partial:
        save_model_file(partial, weights, loudness, gain, when, **options)


def read_model_file(path, channels=CHANNELS):
    with open(path) as f:
        doc = json.load(f)
    if doc.get("architecture") != "WaveNet" or doc.get("config", {}).get("layers") is None:
        raise ValueError(f"{path}: not a built-in-shape WaveNet file")
    layer = doc["config"]["layers"][0]
    if layer["kernel_sizes"] != KERNEL_SIZES or layer["dilations"] != DILATIONS or layer["channels"] != channels:
        raise ValueError(f"{path}: layer shape differs from the built-in shape")
    return doc
