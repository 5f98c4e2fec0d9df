#!/usr/bin/python3
"""Exports small torch.nn.LSTM models (plus a linear head) as "LSTM" model files, together with the
output PyTorch computes for a test signal, as fixtures for the engine's LSTM tests.

Run from anywhere: /usr/bin/python3 tools/reference/lstm_reference.py
"""

import numpy as np
import torch

from architecture_fixtures import test_signal, write_model, write_reference

FRAMES = 300


def export(name, num_layers, input_size, hidden_size, out_channels, seed):
    torch.manual_seed(seed)
    lstm = torch.nn.LSTM(input_size, hidden_size, num_layers)
    head = torch.nn.Linear(hidden_size, out_channels)
    # Larger weights than the default initialisation, so that the gates leave their linear range.
    with torch.no_grad():
        for p in list(lstm.parameters()) + list(head.parameters()):
            p.mul_(2.0)
            p.copy_(p.float())
    h0 = (0.5 * torch.randn(num_layers, 1, hidden_size)).float()
    c0 = (0.5 * torch.randn(num_layers, 1, hidden_size)).float()

    # Model-file order: per layer [W_ih | W_hh] row by row (gates i, f, g, o), b_ih + b_hh, h0, c0;
    # then the head weight row by row and its bias.
    weights = []
    for layer in range(num_layers):
        w_ih = getattr(lstm, f"weight_ih_l{layer}").detach().numpy()
        w_hh = getattr(lstm, f"weight_hh_l{layer}").detach().numpy()
        bias = (getattr(lstm, f"bias_ih_l{layer}") + getattr(lstm, f"bias_hh_l{layer}")).detach()
        # The engine holds one bias; fold the two in float32 as it will read them, and give the
        # reference the same sum.
        bias = bias.float()
        with torch.no_grad():
            getattr(lstm, f"bias_ih_l{layer}").copy_(bias)
            getattr(lstm, f"bias_hh_l{layer}").zero_()
        weights.append(np.concatenate([w_ih, w_hh], axis=1).ravel())
        weights.append(bias.numpy())
        weights.append(h0[layer, 0].numpy())
        weights.append(c0[layer, 0].numpy())
    weights.append(head.weight.detach().numpy().ravel())
    weights.append(head.bias.detach().numpy())

    config = {
        "num_layers": num_layers,
        "input_size": input_size,
        "hidden_size": hidden_size,
        "in_channels": input_size,
        "out_channels": out_channels,
    }
    write_model(name, "LSTM", config, np.concatenate(weights))

    signal = test_signal(input_size, FRAMES, seed)
    lstm64, head64 = lstm.double(), head.double()
    with torch.no_grad():
        x = torch.from_numpy(signal.astype(np.float64)).T.unsqueeze(1)  # (frames, batch 1, input)
        hidden, _ = lstm64(x, (h0.double(), c0.double()))
        y = head64(hidden[:, 0, :])  # (frames, out)
    write_reference(name, signal, y.numpy().T)


if __name__ == "__main__":
    export("lstm_one_layer", num_layers=1, input_size=1, hidden_size=8, out_channels=1, seed=11)
    export("lstm_two_layers", num_layers=2, input_size=2, hidden_size=5, out_channels=2, seed=12)
