#!/usr/bin/python3
"""Straightforward numpy model of the WaveNet forward pass, written independently of the C++ engine.

It reads the same model-file JSON as the engine and runs the whole input sequence at once (no blocks,
no ring buffers), so a mismatch with the engine points at the engine's block or history handling as
well as at its arithmetic. Used by make_fixtures.py to write the known-answer files beside it.
"""
import numpy as np


# ---------------------------------------------------------------------------------------------
# Activations


def _act_from_json(j):
    if isinstance(j, str):
        return {"type": j}
    return dict(j)


def apply_activation(cfg, x):
    t = cfg["type"]
    if t == "Tanh":
        return np.tanh(x)
    if t == "Hardtanh":
        return np.clip(x, -1.0, 1.0)
    if t == "ReLU":
        return np.where(x > 0, x, 0.0)
    if t == "LeakyReLU":
        s = cfg.get("negative_slope", 0.01)
        return np.where(x > 0, x, x * s)
    if t == "PReLU":
        if "negative_slope" in cfg:
            slopes = np.array([cfg["negative_slope"]])
        else:
            slopes = np.array(cfg.get("negative_slopes", [0.01]))
        s = slopes[np.arange(x.shape[0]) % len(slopes)][:, None]
        return np.where(x > 0, x, x * s)
    if t == "Sigmoid":
        return 1.0 / (1.0 + np.exp(-x))
    if t == "SiLU":
        return x / (1.0 + np.exp(-x))
    if t == "Hardswish":
        return x * np.clip(x + 3.0, 0.0, 6.0) / 6.0
    if t == "Softsign":
        return x / (np.abs(x) + 1.0)
    raise ValueError("activation not modelled: " + t)


# ---------------------------------------------------------------------------------------------
# Weight stream: counts when no values are given, so a config can be sized before weights exist.


class Weights:
    def __init__(self, values=None):
        self.values = None if values is None else np.asarray(values, dtype=np.float64)
        self.pos = 0

    def take(self, n):
        if self.values is None:
            self.pos += n
            return np.zeros(n)
        out = self.values[self.pos : self.pos + n]
        assert len(out) == n, "weight list too short"
        self.pos += n
        return out


def read_conv(w, cin, cout, k, bias, groups):
    """Kernel taps W[k] (cout x cin), block-diagonal by groups, then optional bias."""
    W = np.zeros((k, cout, cin))
    I, O = cin // groups, cout // groups
    for g in range(groups):
        for o in range(O):
            for i in range(I):
                W[:, g * O + o, g * I + i] = w.take(k)
    b = w.take(cout) if bias else np.zeros(cout)
    return W, b


def conv_apply(W, b, dilation, x):
    """Causal dilated convolution over the whole sequence; input before t = 0 is zero."""
    k = W.shape[0]
    n = x.shape[1]
    y = np.tile(b[:, None], (1, n)).astype(np.float64)
    for tap in range(k):
        lag = dilation * (k - 1 - tap)
        shifted = np.zeros_like(x)
        if lag < n:
            shifted[:, lag:] = x[:, : n - lag]
        y += W[tap] @ shifted
    return y


# ---------------------------------------------------------------------------------------------
# Configuration (only the forms the fixtures use need to be right, but both head forms and the
# array / single-value forms are read)

FILMS = [
    "conv_pre_film",
    "conv_post_film",
    "input_mixin_pre_film",
    "input_mixin_post_film",
    "activation_pre_film",
    "activation_post_film",
    "layer1x1_post_film",
    "head1x1_post_film",
]


def parse_array(la):
    d = len(la["dilations"])
    p = {}
    p["channels"] = la["channels"]
    p["bottleneck"] = la.get("bottleneck", la["channels"])
    p["input_size"] = la["input_size"]
    p["condition_size"] = la["condition_size"]
    p["groups_input"] = la.get("groups_input", 1)
    p["groups_input_mixin"] = la.get("groups_input_mixin", 1)
    l1 = la.get("layer1x1", {"active": True, "groups": 1})
    p["layer1x1"] = (l1["active"], l1["groups"])
    h1 = la.get("head1x1", {"active": False, "out_channels": la["channels"], "groups": 1})
    p["head1x1"] = (h1["active"], h1["out_channels"], h1["groups"])
    if la.get("head") is not None:
        h = la["head"]
        p["head_size"], p["head_kernel"], p["head_bias"] = h["out_channels"], h["kernel_size"], h["bias"]
        p["head_dilation"] = h.get("head_dilation", 1)
    else:
        p["head_size"], p["head_kernel"], p["head_bias"], p["head_dilation"] = la["head_size"], 1, la["head_bias"], 1
    p["dilations"] = la["dilations"]
    ks = la["kernel_sizes"] if "kernel_sizes" in la else [la["kernel_size"]] * d
    acts = la["activation"]
    acts = [_act_from_json(a) for a in acts] if isinstance(acts, list) else [_act_from_json(acts)] * d
    if "gating_mode" in la:
        gm = la["gating_mode"]
        gm = gm if isinstance(gm, list) else [gm] * d
    else:
        gm = ["gated" if la.get("gated", False) else "none"] * d
    sec = la.get("secondary_activation")
    secs = []
    for j in range(d):
        if isinstance(sec, list):
            s = sec[j]
        else:
            s = sec
        secs.append({"type": "Sigmoid"} if s is None else _act_from_json(s))
    films = {}
    for f in FILMS:
        v = la.get(f, False)
        if v is False or v is None:
            films[f] = None
        else:
            films[f] = (v.get("active", True), v.get("shift", True), v.get("groups", 1))
            if not films[f][0]:
                films[f] = None
    if not p["layer1x1"][0]:
        films["layer1x1_post_film"] = None
    if not p["head1x1"][0]:
        films["head1x1_post_film"] = None
    p["layers"] = [
        dict(kernel=ks[j], dilation=p["dilations"][j], act=acts[j], gating=gm[j], secondary=secs[j]) for j in range(d)
    ]
    p["films"] = films
    return p


# ---------------------------------------------------------------------------------------------
# Model


class FiLM:
    def __init__(self, w, cond_size, width, shift, groups):
        self.width, self.shift = width, shift
        self.W, self.b = read_conv(w, cond_size, width * (2 if shift else 1), 1, True, groups)

    def __call__(self, x, cond):
        m = self.W[0] @ cond + self.b[:, None]
        scale = m[: self.width]
        if self.shift:
            return x * scale + m[self.width :]
        return x * scale


class LayerArray:
    def __init__(self, p, w):
        self.p = p
        C, B, S = p["channels"], p["bottleneck"], p["condition_size"]
        self.rechannel = read_conv(w, p["input_size"], C, 1, False, 1)
        self.layers = []
        l1_active, l1_groups = p["layer1x1"]
        h1_active, h1_out, h1_groups = p["head1x1"]
        for lp in p["layers"]:
            G = 2 if lp["gating"] in ("gated", "blended") else 1
            L = dict(lp)
            L["G"] = G
            L["conv"] = read_conv(w, C, G * B, lp["kernel"], True, p["groups_input"])
            L["mixin"] = read_conv(w, S, G * B, 1, False, p["groups_input_mixin"])
            L["l1"] = read_conv(w, B, C, 1, True, l1_groups) if l1_active else None
            L["h1"] = read_conv(w, B, h1_out, 1, True, h1_groups) if h1_active else None
            widths = dict(
                conv_pre_film=C,
                conv_post_film=G * B,
                input_mixin_pre_film=S,
                input_mixin_post_film=G * B,
                activation_pre_film=G * B,
                activation_post_film=B,
                layer1x1_post_film=C,
                head1x1_post_film=h1_out,
            )
            L["films"] = {}
            for f in FILMS:
                fp = p["films"][f]
                if fp is not None:
                    L["films"][f] = FiLM(w, S, widths[f], fp[1], fp[2])
            self.layers.append(L)
        H = h1_out if h1_active else B
        self.head_rechannel = read_conv(w, H, p["head_size"], p["head_kernel"], p["head_bias"], 1)

    def __call__(self, x, cond, head_in):
        B = self.p["bottleneck"]
        x = self.rechannel[0][0] @ x
        head = head_in.copy()
        for L in self.layers:
            F = L["films"]
            cin = F["conv_pre_film"](x, cond) if "conv_pre_film" in F else x
            c = conv_apply(*L["conv"], L["dilation"], cin)
            if "conv_post_film" in F:
                c = F["conv_post_film"](c, cond)
            mix_in = F["input_mixin_pre_film"](cond, cond) if "input_mixin_pre_film" in F else cond
            m = L["mixin"][0][0] @ mix_in
            if "input_mixin_post_film" in F:
                m = F["input_mixin_post_film"](m, cond)
            z = c + m
            if "activation_pre_film" in F:
                z = F["activation_pre_film"](z, cond)
            if L["gating"] == "none":
                a = apply_activation(L["act"], z)
            elif L["gating"] == "gated":
                a = apply_activation(L["act"], z[:B]) * apply_activation(L["secondary"], z[B:])
            else:
                blend = apply_activation(L["secondary"], z[B:])
                a = blend * apply_activation(L["act"], z[:B]) + (1.0 - blend) * z[:B]
            if "activation_post_film" in F:
                a = F["activation_post_film"](a, cond)
            if L["h1"] is not None:
                h = L["h1"][0][0] @ a + L["h1"][1][:, None]
                if "head1x1_post_film" in F:
                    h = F["head1x1_post_film"](h, cond)
            else:
                h = a
            head = head + h
            if L["l1"] is not None:
                r = L["l1"][0][0] @ a + L["l1"][1][:, None]
                if "layer1x1_post_film" in F:
                    r = F["layer1x1_post_film"](r, cond)
                x = x + r
        head_out = conv_apply(*self.head_rechannel, self.p["head_dilation"], head)
        return x, head_out


class WaveNet:
    def __init__(self, config, weights=None):
        w = Weights(weights)
        self.in_channels = config.get("in_channels", 1)
        cd = config.get("condition_dsp")
        self.condition = None if cd is None else load_model(cd)
        self.arrays = [LayerArray(parse_array(la), w) for la in config["layers"]]
        self.post_head = None
        hc = config.get("head")
        if hc is not None:
            self.post_head = []
            width = self.arrays[-1].p["head_size"]
            ks = hc["kernel_sizes"]
            for n, k in enumerate(ks):
                out = hc["out_channels"] if n == len(ks) - 1 else hc["channels"]
                self.post_head.append((read_conv(w, width, out, k, True, 1), _act_from_json(hc["activation"])))
                width = out
        self.head_scale = w.take(1)[0]
        self.num_weights = w.pos
        if w.values is not None:
            assert w.pos == len(w.values), "weight list too long"

    def __call__(self, x):
        x = np.asarray(x, dtype=np.float32).astype(np.float64)
        cond = x if self.condition is None else self.condition(x)
        layer_in = x
        head = np.zeros((self._head_width(0), x.shape[1]))
        for arr in self.arrays:
            layer_in, head = arr(layer_in, cond, head)
        head_out = head
        y = self.head_scale * head_out
        if self.post_head is not None:
            for (W, b), act in self.post_head:
                y = conv_apply(W, b, 1, apply_activation(act, y))
        return y

    def _head_width(self, n):
        p = self.arrays[n].p
        return p["head1x1"][1] if p["head1x1"][0] else p["bottleneck"]


def load_model(model_file):
    assert model_file["architecture"] == "WaveNet", "only WaveNet is modelled"
    return WaveNet(model_file["config"], model_file["weights"])


def count_weights(config):
    return WaveNet(config).num_weights


# ---------------------------------------------------------------------------------------------
# Width slicing of a slimmable file: keeps the leading outputs and inputs of every tensor.


def slice_weights(config, weights, widths):
    """Returns (sliced config, sliced weights) for per-array widths, walking the full weight list."""
    src = Weights(weights)
    out = []
    arrays = [parse_array(la) for la in config["layers"]]
    new_layers = []

    def tensor(cin, cout, k, bias, keep_in, keep_out, groups=1):
        # Read the full tensor in the file's order, then keep the leading block.
        W, b = read_conv(src, cin, cout, k, bias, groups)
        for o in range(keep_out):
            for i in range(keep_in):
                out.extend(W[:, o, i])
        if bias:
            out.extend(b[:keep_out])

    for n, (la, p) in enumerate(zip(config["layers"], arrays)):
        C, B, S, I = p["channels"], p["bottleneck"], p["condition_size"], p["input_size"]
        c = widths[n]
        l1_active = p["layer1x1"][0]
        h1_active, E = p["head1x1"][0], p["head1x1"][1]
        b = max(1, (B * c) // C) if l1_active else c
        i = I if n == 0 else widths[n - 1]
        h = widths[n + 1] if n + 1 < len(arrays) else p["head_size"]
        tensor(I, C, 1, False, i, c)
        for lp in p["layers"]:
            G = 2 if lp["gating"] in ("gated", "blended") else 1
            tensor(C, G * B, lp["kernel"], True, c, G * b)
            tensor(S, G * B, 1, False, S, G * b)
            if l1_active:
                tensor(B, C, 1, True, b, c)
            if h1_active:
                tensor(B, E, 1, True, b, E)
            fw = dict(
                conv_pre_film=(C, c),
                conv_post_film=(G * B, G * b),
                input_mixin_pre_film=(S, S),
                input_mixin_post_film=(G * B, G * b),
                activation_pre_film=(G * B, G * b),
                activation_post_film=(B, b),
                layer1x1_post_film=(C, c),
                head1x1_post_film=(E, E),
            )
            for f in FILMS:
                fp = p["films"][f]
                if fp is None:
                    continue
                s = 2 if fp[1] else 1
                full, kept = fw[f]
                tensor(S, full * s, 1, True, S, kept * s)
        tensor(E if h1_active else B, p["head_size"], p["head_kernel"], p["head_bias"], E if h1_active else b, h)
        nl = dict(la)
        nl.update(channels=c, bottleneck=b, input_size=i)
        if nl.get("head") is not None:
            nl["head"] = dict(nl["head"], out_channels=h)
        else:
            nl["head_size"] = h
        new_layers.append(nl)
    out.extend(src.take(1))
    assert src.pos == len(weights)
    new_config = dict(config, layers=new_layers)
    return new_config, out
