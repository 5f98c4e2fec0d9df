#!/usr/bin/python3
"""Writes known-answer fixtures for the convolution primitives (fixtures/primitives.json).

A plain-Python reference (standard library only, double precision) reads the flat weight lists in the
model files' order and evaluates the textbook formulas frame by frame:
  Conv1D:  y[o][t] = b[o] + sum_k sum_i W_k[o][i] * x[i][t - dilation * (K - 1 - k)], x = 0 before t = 0
  Conv1x1: y[o][t] = b[o] + sum_i W[o][i] * x[i][t]
  FiLM:    m = Conv1x1(condition); y[c][t] = x[c][t] * m[c][t] (+ m[C + c][t] with shift)
Only the diagonal group blocks of a grouped weight matrix are read from the list; with
in_channels == out_channels == groups each channel has one weight per tap.
Weights and inputs are rounded to float32 first. Re-running gives byte-identical output.
"""
import json
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def randoms(rng, n, scale=1.0):
    return [f32(rng.uniform(-scale, scale)) for _ in range(n)]


def grouped_matrices(flat, pos, in_ch, out_ch, groups, taps):
    """Dense W[k][o][i] from the flat list; returns (matrices, new position)."""
    w = [[[0.0] * in_ch for _ in range(out_ch)] for _ in range(taps)]
    ipg, opg = in_ch // groups, out_ch // groups
    for g in range(groups):
        for o in range(opg):
            for i in range(ipg):
                for k in range(taps):
                    w[k][g * opg + o][g * ipg + i] = flat[pos]
                    pos += 1
    return w, pos


def conv1d(case, x):
    in_ch, out_ch, k_size = case["in_channels"], case["out_channels"], case["kernel_size"]
    w, pos = grouped_matrices(case["weights"], 0, in_ch, out_ch, case["groups"], k_size)
    bias = case["weights"][pos:pos + out_ch] if case["bias"] else [0.0] * out_ch
    assert pos + (out_ch if case["bias"] else 0) == len(case["weights"])
    frames = len(x[0])
    y = [[0.0] * frames for _ in range(out_ch)]
    for t in range(frames):
        for o in range(out_ch):
            acc = bias[o]
            for k in range(k_size):
                src = t - case["dilation"] * (k_size - 1 - k)
                if src < 0:
                    continue
                for i in range(in_ch):
                    acc += w[k][o][i] * x[i][src]
            y[o][t] = acc
    return y


def conv1x1(weights, in_ch, out_ch, groups, bias, x):
    w, pos = grouped_matrices(weights, 0, in_ch, out_ch, groups, 1)
    b = weights[pos:pos + out_ch] if bias else [0.0] * out_ch
    assert pos + (out_ch if bias else 0) == len(weights)
    frames = len(x[0])
    return [[b[o] + sum(w[0][o][i] * x[i][t] for i in range(in_ch)) for t in range(frames)] for o in range(out_ch)]


def film(case, x, cond):
    c = case["input_dim"]
    rows = 2 * c if case["shift"] else c
    m = conv1x1(case["weights"], case["condition_size"], rows, case["groups"], True, cond)
    frames = len(x[0])
    return [[x[r][t] * m[r][t] + (m[c + r][t] if case["shift"] else 0.0) for t in range(frames)] for r in range(c)]


def num_conv_weights(in_ch, out_ch, groups, taps, bias):
    return taps * out_ch * in_ch // groups + (out_ch if bias else 0)


def main():
    rng = random.Random(20261212)
    out = {"conv1d": [], "conv1x1": [], "film": []}

    conv1d_cases = [
        # name, in, out, kernel, dilation, groups, bias, frames
        ("fixed_3x3_k6_d7", 3, 3, 6, 7, 1, True, 80),
        ("fixed_3to1_k16_head", 3, 1, 16, 1, 1, True, 60),
        ("fixed_grouped_4to6", 4, 6, 3, 2, 2, False, 50),
        ("general_5to7_k3_d2", 5, 7, 3, 2, 1, True, 50),
        ("general_grouped_10to5", 10, 5, 2, 3, 5, True, 40),
        ("depthwise_4_k3_d3", 4, 4, 3, 3, 4, True, 50),
        ("kernel1_3to3", 3, 3, 1, 1, 1, True, 20),
    ]
    for name, i, o, k, d, g, b, frames in conv1d_cases:
        case = {"name": name, "in_channels": i, "out_channels": o, "kernel_size": k, "dilation": d, "groups": g,
                "bias": b, "weights": randoms(rng, num_conv_weights(i, o, g, k, b), 0.6)}
        x = [randoms(rng, frames) for _ in range(i)]
        case["input"] = x
        case["expected"] = conv1d(case, x)
        out["conv1d"].append(case)

    conv1x1_cases = [
        ("fixed_3x3_bias", 3, 3, 1, True),
        ("fixed_1to3", 1, 3, 1, False),
        ("fixed_grouped_4to6", 4, 6, 2, False),
        ("depthwise_4_bias", 4, 4, 4, True),
        ("general_5to7_bias", 5, 7, 1, True),
        ("general_grouped_9to6", 9, 6, 3, True),
    ]
    for name, i, o, g, b in conv1x1_cases:
        case = {"name": name, "in_channels": i, "out_channels": o, "groups": g, "bias": b,
                "weights": randoms(rng, num_conv_weights(i, o, g, 1, b), 0.6)}
        x = [randoms(rng, 12) for _ in range(i)]
        case["input"] = x
        case["expected"] = conv1x1(case["weights"], i, o, g, b, x)
        out["conv1x1"].append(case)

    film_cases = [
        ("shift_cond2_c3", 2, 3, True, 1),
        ("scale_only_cond2_c3", 2, 3, False, 1),
        ("grouped_shift_cond2_c4", 2, 4, True, 2),
    ]
    for name, s, c, shift, g in film_cases:
        rows = 2 * c if shift else c
        case = {"name": name, "condition_size": s, "input_dim": c, "shift": shift, "groups": g,
                "weights": randoms(rng, num_conv_weights(s, rows, g, 1, True), 0.6)}
        x = [randoms(rng, 10) for _ in range(c)]
        cond = [randoms(rng, 10) for _ in range(s)]
        case["input"] = x
        case["condition"] = cond
        case["expected"] = film(case, x, cond)
        out["film"].append(case)

    os.makedirs(os.path.join(HERE, "fixtures"), exist_ok=True)
    with open(os.path.join(HERE, "fixtures", "primitives.json"), "w") as f:
        json.dump(out, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
