#!/usr/bin/python3
"""Writes the WaveNet known-answer fixtures and the built-in-shape model file.

Weights and inputs come from a fixed-seed generator, expected outputs from reference_wavenet.py.
Run from anywhere: ./make_fixtures.py  (writes tests/wavenet/fixtures/*.json,
tests/data/wavenet_builtin_shape.nam and the WaveNet seeds in tests/fuzz/corpus/get_dsp). Re-running gives
byte-identical files.
"""
import copy
import json
import os

import numpy as np

import reference_wavenet as ref

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
DATA = os.path.join(os.path.dirname(HERE), "data")


def model_file(config, rng, scale=0.4, sample_rate=48000):
    n = ref.count_weights(config)
    w = (rng.standard_normal(n) * scale).astype(np.float32)
    w[-1] = 0.75  # the output scale, kept moderate
    return {
        "version": "0.7.0",
        "architecture": "WaveNet",
        "config": config,
        "weights": [float(v) for v in w],
        "sample_rate": sample_rate,
    }


def small_array(**kw):
    la = {
        "input_size": 1,
        "condition_size": 1,
        "channels": 3,
        "bottleneck": 3,
        "head": {"out_channels": 1, "kernel_size": 3, "bias": True},
        "kernel_size": 3,
        "dilations": [1, 2, 5],
        "activation": "Tanh",
        "gating_mode": "none",
    }
    la.update(kw)
    if "kernel_sizes" in kw:
        del la["kernel_size"]
    return la


def cases():
    films_all = {
        "conv_pre_film": {"shift": True},
        "conv_post_film": {"shift": False},
        "input_mixin_pre_film": {},
        "input_mixin_post_film": {"shift": True},
        "activation_pre_film": {"shift": False},
        "activation_post_film": {"shift": True},
        "layer1x1_post_film": {"shift": True},
        "head1x1_post_film": {"shift": False},
    }
    yield "none_leaky", {
        "layers": [small_array(activation={"type": "LeakyReLU", "negative_slope": 0.05}, kernel_sizes=[2, 4, 3])],
        "head_scale": 0.5,
    }
    yield "gated", {
        "layers": [small_array(bottleneck=2, gating_mode="gated", secondary_activation="Sigmoid", activation="Tanh")],
        "head_scale": 0.5,
    }
    yield "blended", {
        "layers": [
            small_array(
                bottleneck=2,
                gating_mode=["blended", "none", "gated"],
                activation=["Tanh", "ReLU", "Softsign"],
                secondary_activation=[None, None, "Hardtanh"],
            )
        ],
        "head_scale": 0.5,
    }
    yield "legacy_gated", {
        "layers": [dict(small_array(gated=True, head_size=1, head_bias=False), head=None)],
        "head_scale": 0.5,
    }
    yield "film_everywhere", {
        "layers": [
            small_array(
                condition_size=2,
                input_size=2,
                bottleneck=2,
                gating_mode="gated",
                head1x1={"active": True, "out_channels": 2, "groups": 1},
                head={"out_channels": 1, "kernel_size": 2, "bias": True, "head_dilation": 3},
                **films_all,
            )
        ],
        "head_scale": 0.5,
        "in_channels": 2,
    }
    yield "grouped", {
        "layers": [
            small_array(
                channels=4,
                bottleneck=4,
                groups_input=2,
                groups_input_mixin=1,
                layer1x1={"active": True, "groups": 2},
                head1x1={"active": True, "out_channels": 4, "groups": 4},
                activation_post_film={"shift": True, "groups": 1},
                head={"out_channels": 2, "kernel_size": 1, "bias": False},
            )
        ],
        "head_scale": 0.5,
    }
    yield "no_layer1x1", {
        "layers": [small_array(layer1x1={"active": False, "groups": 1})],
        "head_scale": 0.5,
    }
    yield "two_arrays", {
        "layers": [
            small_array(head={"out_channels": 2, "kernel_size": 2, "bias": True}),
            small_array(
                input_size=3, channels=2, bottleneck=2, dilations=[3, 1], gating_mode="gated", activation="SiLU"
            ),
        ],
        "head_scale": 0.5,
    }
    cond_config = {
        "layers": [small_array(head={"out_channels": 2, "kernel_size": 1, "bias": True}, dilations=[1, 4])],
        "head_scale": 1.0,
    }
    yield "condition_model", {
        "condition_dsp": ("model", cond_config),
        "layers": [small_array(condition_size=2, activation_pre_film={"shift": True})],
        "head_scale": 0.5,
    }
    yield "post_stack_head", {
        "layers": [small_array(head={"out_channels": 2, "kernel_size": 1, "bias": True})],
        "head": {"channels": 3, "out_channels": 1, "kernel_sizes": [3, 2], "activation": "Tanh"},
        "head_scale": 0.5,
    }


def builtin_shape_config():
    return {
        "layers": [
            {
                "input_size": 1,
                "condition_size": 1,
                "channels": 3,
                "bottleneck": 3,
                "head_size": 1,
                "head": {"out_channels": 1, "kernel_size": 16, "bias": True},
                "kernel_sizes": [6] * 14 + [15, 15] + [6] * 7,
                "dilations": [1, 3, 7, 17, 41, 101, 239] * 2 + [1, 13] + [1, 3, 7, 17, 41, 101, 239],
                "activation": {"type": "LeakyReLU", "negative_slope": 0.01},
                "gating_mode": "none",
                "layer1x1": {"active": True, "groups": 1},
                "head1x1": {"active": False, "out_channels": 3, "groups": 1},
                "slimmable": None,
            }
        ],
        "head": None,
        "head_scale": 0.02,
    }


def slim_config():
    la0 = small_array(
        channels=4,
        bottleneck=4,
        gating_mode="gated",
        activation_post_film={"shift": True},
        conv_pre_film={"shift": True},
        head={"out_channels": 1, "kernel_size": 1, "bias": True},
        slimmable={"method": "slice_channels_uniform", "kwargs": {"allowed_channels": [2, 4]}},
    )
    la1 = small_array(
        input_size=4,
        channels=3,
        bottleneck=3,
        head={"out_channels": 1, "kernel_size": 1, "bias": True},
        slimmable={"method": "slice_channels_uniform"},
    )
    la0["head"]["out_channels"] = 3
    return {"layers": [la0, la1], "head_scale": 0.5}


def write_fuzz_seeds():
    """Seed inputs for the model-loader fuzz target: every WaveNet feature, the slimmable and container forms."""
    corpus = os.path.join(os.path.dirname(HERE), "fuzz", "corpus", "get_dsp")
    if not os.path.isdir(corpus):
        return

    def fixture_model(name):
        with open(os.path.join(FIXTURES, name + ".json")) as f:
            return json.load(f)["model"]

    for name in ["film_everywhere", "condition_model", "post_stack_head", "two_arrays", "grouped", "blended"]:
        write(os.path.join(corpus, "wavenet_" + name + ".nam"), fixture_model(name))
    with open(os.path.join(FIXTURES, "slimmable.json")) as f:
        slim = json.load(f)["model"]
    write(os.path.join(corpus, "slimmable_wavenet.nam"), slim)
    write(os.path.join(corpus, "slimmable_wavenet_via_wavenet.nam"), dict(slim, architecture="WaveNet"))
    short = fixture_model("gated")
    short["weights"] = short["weights"][:-1]
    write(os.path.join(corpus, "wavenet_too_few_weights.nam"), short)
    container = {
        "version": "0.7.0",
        "architecture": "SlimmableContainer",
        "config": {
            "submodels": [
                {"max_value": 0.5, "model": fixture_model("none_leaky")},
                {"max_value": 1.0, "model": dict(slim, architecture="WaveNet")},
            ]
        },
        "weights": [],
        "sample_rate": 48000,
    }
    write(os.path.join(corpus, "slimmable_container.nam"), container)


def plain_cases():
    """Arrays whose layers all take the engine's fused path, with the head convolution options it handles."""
    yield "plain_arrays", {
        "layers": [
            small_array(
                activation={"type": "LeakyReLU", "negative_slope": 0.1},
                dilations=[1, 6, 2],
                head={"out_channels": 2, "kernel_size": 3, "bias": False, "head_dilation": 2},
            ),
            small_array(
                input_size=3,
                channels=2,
                bottleneck=2,
                kernel_sizes=[2, 5, 3],
                dilations=[3, 1, 7],
                activation={"type": "LeakyReLU", "negative_slope": 1.5},
                head={"out_channels": 1, "kernel_size": 4, "bias": True, "head_dilation": 3},
            ),
        ],
        "head_scale": 0.5,
    }


def write_case(name, config, rng):
    config = copy.deepcopy(config)
    if isinstance(config.get("condition_dsp"), tuple):
        config["condition_dsp"] = model_file(config["condition_dsp"][1], rng)
    m = model_file(config, rng)
    in_ch = config.get("in_channels", 1)
    x = (rng.standard_normal((in_ch, 700)) * 0.5).astype(np.float32)
    y = ref.load_model(m)(x)
    write(os.path.join(FIXTURES, name + ".json"), {"model": m, "input": x.tolist(), "output": y.tolist()})


def write(path, obj):
    with open(path, "w") as f:
        json.dump(obj, f, separators=(",", ":"))
        f.write("\n")


def main():
    os.makedirs(FIXTURES, exist_ok=True)
    rng = np.random.default_rng(20261212)
    for name, config in cases():
        write_case(name, config, rng)

    # The built-in profile shape, with its own known answer.
    m = model_file(builtin_shape_config(), rng, scale=0.25)
    m["weights"][-1] = 0.02
    m["metadata"] = {"loudness": -18.5, "gain": 0.5}
    write(os.path.join(DATA, "wavenet_builtin_shape.nam"), m)
    x = (rng.standard_normal((1, 3000)) * 0.3).astype(np.float32)
    write(os.path.join(FIXTURES, "builtin_shape.json"),
          {"input": x.tolist(), "output": ref.load_model(m)(x).tolist()})

    # A slimmable file and its answers at reduced widths, sliced by the reference independently.
    config = slim_config()
    m = model_file(config, rng)
    m["architecture"] = "SlimmableWavenet"
    x = (rng.standard_normal((1, 500)) * 0.5).astype(np.float32)
    answers = []
    for size, widths in [(0.0, [2, 1]), (0.4, [2, 2]), (0.7, [4, 3]), (0.5, [4, 2])]:
        sc, sw = ref.slice_weights(config, m["weights"], widths)
        y = ref.WaveNet(sc, sw)(x)
        answers.append({"size": size, "widths": widths, "output": y.tolist()})
    write(os.path.join(FIXTURES, "slimmable.json"), {"model": m, "input": x.tolist(), "answers": answers})
    write_fuzz_seeds()

    # Added later with a generator of their own, so the files above stay as they were.
    plain_rng = np.random.default_rng(20261213)
    for name, config in plain_cases():
        write_case(name, config, plain_rng)


if __name__ == "__main__":
    main()
