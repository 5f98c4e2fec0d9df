#!/usr/bin/python3
"""Exports small stacks of dilated causal torch.nn.Conv1d blocks (kernel size 2, optional
BatchNorm1d in inference mode, an activation) with a 1x1 head as "ConvNet" model files, together
with the output PyTorch computes for a test signal, as fixtures for the engine's ConvNet tests.

Run from anywhere: /usr/bin/python3 tools/reference/convnet_reference.py
"""

import numpy as np
import torch
import torch.nn.functional as F

from architecture_fixtures import test_signal, write_model, write_reference

FRAMES = 300
ACTIVATIONS = {"Tanh": torch.tanh, "ReLU": torch.relu}


def export(name, in_channels, out_channels, channels, dilations, batchnorm, activation, groups, seed):
    torch.manual_seed(seed)
    convs, norms = [], []
    weights = []
    for i, dilation in enumerate(dilations):
        conv = torch.nn.Conv1d(in_channels if i == 0 else channels, channels, kernel_size=2,
                               dilation=dilation, groups=groups, bias=not batchnorm)
        with torch.no_grad():
            for p in conv.parameters():
                p.mul_(1.5)
        convs.append(conv)
        # Conv1d weight is (out, in / groups, taps) with tap 0 the oldest sample: exactly the
        # model-file order (group, output, input, tap), then the bias.
        weights.append(conv.weight.detach().numpy().ravel())
        if not batchnorm:
            weights.append(conv.bias.detach().numpy())
        else:
            norm = torch.nn.BatchNorm1d(channels, eps=1e-3)
            with torch.no_grad():
                norm.running_mean.copy_(0.3 * torch.randn(channels))
                norm.running_var.copy_(0.5 + torch.rand(channels))
                norm.weight.copy_(1.0 + 0.5 * torch.randn(channels))
                norm.bias.copy_(0.2 * torch.randn(channels))
            norm.eval()
            norms.append(norm)
            weights += [norm.running_mean.numpy(), norm.running_var.numpy(),
                        norm.weight.detach().numpy(), norm.bias.detach().numpy(), [norm.eps]]
    head = torch.nn.Conv1d(channels, out_channels, kernel_size=1)
    weights.append(head.weight.detach().numpy().ravel())
    weights.append(head.bias.detach().numpy())

    config = {
        "channels": channels,
        "dilations": dilations,
        "batchnorm": batchnorm,
        "activation": activation,
        "groups": groups,
        "in_channels": in_channels,
        "out_channels": out_channels,
    }
    flat = np.concatenate([np.asarray(w, dtype=np.float32).ravel() for w in weights])
    write_model(name, "ConvNet", config, flat)

    # The reference runs in float64 on the float32 values the model file holds, including epsilon.
    signal = test_signal(in_channels, FRAMES, seed)
    with torch.no_grad():
        x = torch.from_numpy(signal.astype(np.float64)).unsqueeze(0)  # (batch 1, channels, frames)
        for i, (conv, dilation) in enumerate(zip(convs, dilations)):
            conv = conv.double()
            x = conv(F.pad(x, (dilation, 0)))  # causal: only past samples, zeros before the start
            if batchnorm:
                norm = norms[i].double()
                norm.eps = float(np.float32(norm.eps))
                x = norm(x)
            x = ACTIVATIONS[activation](x)
        y = head.double()(x)[0]
    write_reference(name, signal, y.numpy())


if __name__ == "__main__":
    export("convnet_plain", in_channels=1, out_channels=1, channels=3, dilations=[1, 2, 4, 8],
           batchnorm=False, activation="Tanh", groups=1, seed=21)
    export("convnet_batchnorm_groups", in_channels=2, out_channels=2, channels=4, dilations=[1, 3, 2],
           batchnorm=True, activation="ReLU", groups=2, seed=22)
