"""The training loop every pedal network goes through: the built-in profiles
(one target per pedal of a bank) and a player's capture (several random
starts of one target, the best kept).

Adam with a short warm-up and a cosine decay over a wall-clock budget, the
gradient norm clipped to 1; the loss is each pedal's squared error divided by
its target's mean square on the whole training material. Every pedal keeps the
weights of its best validation ESR.
"""

import math
import time

import numpy as np
import torch

from . import network, pedal_gradient


def esr(y, yhat):
    """Per-pedal ESR over the last axis and batch: sum((y-yhat)^2) / sum(y^2)."""
    dims = [d for d in range(y.dim()) if d != y.dim() - 2]
    return ((y - yhat) ** 2).sum(dim=dims) / ((y**2).sum(dim=dims) + 1e-9)


def normalised_mse(y, yhat, energy):
    """Per-pedal squared error over the batch divided by the pedal's mean
    square on the whole training set: the ESR of a short window would blow up
    on the silent stretches of the material."""
    dims = [d for d in range(y.dim()) if d != y.dim() - 2]
    return ((y - yhat) ** 2).mean(dim=dims) / energy


@torch.no_grad()
def run_full(net, x, chunk=1 << 16, context=None):
    """Runs a whole mono signal through every pedal in chunks that carry their
    receptive-field past. Without `context` the network starts from silence
    (the engine's prewarm); otherwise `context` holds the RECEPTIVE_FIELD input
    samples that preceded x."""
    rf = network.RECEPTIVE_FIELD
    past = torch.zeros(rf) if context is None else torch.as_tensor(context, dtype=torch.float32)
    xt = torch.cat([past, torch.as_tensor(x, dtype=torch.float32)])
    outs = []
    for s in range(0, len(x), chunk):
        e = min(len(x), s + chunk)
        outs.append(net(xt[s : e + rf].view(1, 1, -1))[0])
    return torch.cat(outs, dim=-1)


def loudness_db(y):
    return float(10 * np.log10(np.mean(np.asarray(y, dtype=np.float64) ** 2) + 1e-20))


class BankTrainer:
    """Trains every pedal of a PedalBank towards its own target.

    x_train is the mono input (T,), y_train the targets (P, T) on the same time
    axis; a training window ends anywhere from RECEPTIVE_FIELD on, so the
    first RECEPTIVE_FIELD samples serve only as context. Validation takes
    x_val (T_v,) with y_val (P, T_v) and, optionally, the input that preceded
    x_val as context.
    """

    def __init__(self, net, x_train, y_train, x_val, y_val, val_context=None, lr=2e-3, lr_end=2e-4,
                 warmup=40, segment=16384, batch=1, seed=0):
        self.net = net
        self.x_train = torch.as_tensor(x_train, dtype=torch.float32)
        self.y_train = torch.as_tensor(y_train, dtype=torch.float32)
        self.x_val = x_val
        self.y_val = torch.as_tensor(y_val, dtype=torch.float32)
        self.val_context = val_context
        self.energy = (self.y_train[:, network.RECEPTIVE_FIELD :] ** 2).mean(dim=-1)
        self.lr, self.lr_end, self.warmup = lr, lr_end, warmup
        self.segment, self.batch = segment, batch
        self.rng = np.random.default_rng(seed)
        self.step_count = 0
        P = net.pedals
        self.best = [net.flat_weights(p) for p in range(P)]
        self.best_esr = [math.inf] * P
        self.best_loudness = [0.0] * P
        self.optimiser = None

    @torch.no_grad()
    def level_heads(self):
        """Starts every pedal at its target's level. The head weights carry the
        level, not the output scale: Adam's absolute step size would throw a
        small scale around wildly, so the scale stays fixed during training."""
        rf = network.RECEPTIVE_FIELD
        n = min(48000, len(self.x_train) - rf)
        s0 = (len(self.x_train) - rf - n) // 3
        probe = self.net(self.x_train[s0 : s0 + rf + n].view(1, 1, -1))[0]
        target = self.y_train[:, s0 + rf : s0 + rf + n]
        self.net.head_w.mul_((target.std(dim=-1) / (probe.std(dim=-1) + 1e-9)).view(-1, 1, 1))
        self.net.head_b.zero_()

    def step(self, progress):
        """One Adam step; `progress` (0 to 1) sets the learning rate on the cosine."""
        if self.optimiser is None:
            self.net.scale.requires_grad_(False)
            self.optimiser = torch.optim.Adam([p for p in self.net.parameters() if p.requires_grad], lr=self.lr,
                                              foreach=True)  # one call for all ~100 small tensors
        lr = self.lr_end + 0.5 * (self.lr - self.lr_end) * (1 + math.cos(math.pi * min(1.0, progress)))
        # Adam's first steps move every weight by about lr at once, which the
        # 23-layer residual stack amplifies; a short ramp keeps it stable.
        lr *= min(1.0, (self.step_count + 1) / self.warmup)
        for g in self.optimiser.param_groups:
            g["lr"] = lr
        rf, T = network.RECEPTIVE_FIELD, self.segment
        starts = self.rng.integers(0, len(self.x_train) - rf - T, size=self.batch)
        xb = torch.stack([self.x_train[s : s + rf + T] for s in starts]).unsqueeze(1)
        yb = torch.stack([self.y_train[:, s + rf : s + rf + T] for s in starts])
        loss = normalised_mse(yb, pedal_gradient.forward(self.net, xb), self.energy).mean()
        self.optimiser.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(self.net.parameters(), 1.0)
        self.optimiser.step()
        self.step_count += 1
        return loss.item(), lr

    def validate(self):
        """Per-pedal validation ESR now; a pedal that improved keeps a snapshot.
        Returns the ESR list and how many pedals improved."""
        yv = run_full(self.net, self.x_val, context=self.val_context)
        v = esr(self.y_val, yv).tolist()
        improved = 0
        for p in range(self.net.pedals):
            if v[p] < self.best_esr[p]:
                self.best_esr[p] = v[p]
                self.best[p] = self.net.flat_weights(p)
                # the network's output level on the validation material
                self.best_loudness[p] = loudness_db(yv[p].numpy())
                improved += 1
        return v, improved

    def run(self, seconds, eval_every, on_step=None, on_eval=None, should_stop=None, schedule=None):
        """Trains for `seconds` of wall time, validating after every
        `eval_every` seconds of this process's processor time and at the end.
        Validation costs as much as a few dozen steps, so on a busy machine a
        wall-clock interval would spend most of the little processor time there
        is on it. on_step(step, loss, lr), on_eval(elapsed, esr list, improved)
        and should_stop() are optional callbacks; training ends early when
        should_stop() is true after a step or on_eval returns True. `schedule`
        (done before, total), in seconds, places this run inside a longer
        learning-rate schedule."""
        before, total = schedule or (0.0, seconds)
        start = time.time()
        last_eval = time.process_time()
        while True:
            loss, lr = self.step((before + time.time() - start) / total)
            if on_step:
                on_step(self.step_count, loss, lr)
            now = time.time()
            done = now - start >= seconds or (should_stop is not None and should_stop())
            if time.process_time() - last_eval >= eval_every or done:
                last_eval = time.process_time()
                v, improved = self.validate()
                if on_eval and on_eval(now - start, v, improved):
                    done = True
            if done:
                return
