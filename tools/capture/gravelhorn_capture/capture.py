"""Trains a pedal network on a checked pair with the shared training loop.

Runs differ a lot by their random start, so the cores are spent on several
starts rather than on one: every worker process (one thread each) trains a
bank of starts, keeps only its best one on validation after the first
PRUNE_AT of the budget and spends the rest of the time on it. The main
process shows the progress, stops everything early when the best validation
ESR has stopped improving, and keeps the best network of all workers.
"""

import multiprocessing
import os
import queue
import signal
import sys
import threading
import time

import numpy as np
import torch
import tqdm

from . import network, pedal_gradient, training
from .files import CaptureError

PRUNE_AT = 0.3
STARTS_PER_WORKER = 2
EVAL_SECONDS = 20.0  # processor seconds of a worker between validations
# Early stop: the best validation ESR improved by less than PLATEAU_GAIN over
# the last PLATEAU_FRACTION of the budget, and never before PLATEAU_FROM of it.
# The cosine schedule's gains come late, once the learning rate has fallen:
# allowed from half the budget, two 8-minute captures stopped at 4.5 minutes on
# a plateau of the high rate, at 2.5 and 3.6 times the error of captures that
# ran the whole 8 on the same four held-out phrases.
PLATEAU_GAIN = 0.02
PLATEAU_FRACTION = 0.25
PLATEAU_FROM = 0.75


class Result:
    def __init__(self, weights, channels, val_esr, loudness, history, seconds):
        self.weights = weights  # flat list in model-file order (numpy float64)
        self.channels = channels
        self.val_esr = val_esr
        self.loudness = loudness  # output level on the validation material, dBFS
        self.history = history  # [(seconds, best validation ESR so far)], all workers
        self.seconds = seconds
        self.steps = 0  # training steps of all workers together
        self.cpu_seconds = 0.0  # processor time of all workers together

    def network(self):
        net = network.PedalBank(1, channels=self.channels)
        net.load_flat_weights(0, self.weights)
        return net


def training_data(pair):
    """Input and target around the training material and the validation part,
    with the receptive field of real input before each."""
    rf = network.RECEPTIVE_FIELD
    x = pair.x.astype(np.float32)
    y = pair.y.astype(np.float32)
    tb, te = pair.layout.training_span()
    vb, ve = pair.layout.span("validation")
    return {
        "x_train": x[tb - rf : te], "y_train": y[tb - rf : te],
        "x_val": x[vb:ve], "y_val": y[vb:ve], "val_context": x[vb - rf : vb],
    }


# What Ctrl-C, a terminate request and a closed terminal send.
STOP_SIGNALS = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP}


def _worker(wid, data, channels, starts, seconds, seed, messages, stop):
    # Ctrl-C reaches the whole process group; the main process stops the workers itself.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, STOP_SIGNALS)
    # A main process killed outright cannot stop anyone: a worker whose parent is gone stops itself
    # rather than train on for minutes with nobody to take its result.
    parent = os.getppid()

    def should_stop():
        return stop.is_set() or os.getppid() != parent

    torch.set_num_threads(1)
    torch.manual_seed(seed)
    began = time.time()

    def trainer_for(net):
        P = net.pedals
        return training.BankTrainer(net, data["x_train"], np.tile(data["y_train"], (P, 1)),
                                    data["x_val"], np.tile(data["y_val"], (P, 1)),
                                    val_context=data["val_context"], seed=seed)

    def on_eval(elapsed, esr_now, improved):
        messages.put(("eval", wid, time.time() - began, min(trainer.best_esr)))

    net = network.PedalBank(starts, head_scale=1.0, seed=seed, zero_biases=True, channels=channels)
    trainer = trainer_for(net)
    trainer.level_heads()
    first = seconds * (PRUNE_AT if starts > 1 else 1.0)
    trainer.run(first, EVAL_SECONDS, on_eval=on_eval, should_stop=should_stop)
    first_steps = trainer.step_count
    if starts > 1 and not should_stop():
        keep = int(np.argmin(trainer.best_esr))
        single = network.PedalBank(1, head_scale=1.0, channels=channels)
        single.load_flat_weights(0, trainer.best[keep])
        best_before = (trainer.best_esr[keep], trainer.best[keep], trainer.best_loudness[keep])
        trainer = trainer_for(single)
        trainer.best_esr[0], trainer.best[0], trainer.best_loudness[0] = best_before
        trainer.run(max(1.0, seconds - (time.time() - began)), EVAL_SECONDS, on_eval=on_eval,
                    should_stop=should_stop, schedule=(time.time() - began, seconds))
    keep = int(np.argmin(trainer.best_esr))
    steps = first_steps + trainer.step_count if starts > 1 else trainer.step_count
    messages.put(("done", wid, trainer.best[keep].numpy(), trainer.best_esr[keep], trainer.best_loudness[keep],
                  steps, time.process_time()))


def _start_holding_stop_requests(procs):
    """Starts the workers with stop requests held back: one arriving while a worker is handed its
    data would cut the hand-over short and leave that worker printing a traceback. A request that
    came meanwhile is acted on once all have started. The workers begin life with the signals
    blocked (a mask outlives the exec) and let them through once they have their data."""
    if threading.current_thread() is not threading.main_thread():
        for p in procs:
            p.start()
        return
    requested = []
    held = signal.pthread_sigmask(signal.SIG_BLOCK, STOP_SIGNALS)
    # Other threads of this process may still take a signal; the handlers only note it.
    handlers = {s: signal.signal(s, lambda signum, frame: requested.append(signum)) for s in STOP_SIGNALS}
    try:
        for p in procs:
            p.start()
    finally:
        for s, handler in handlers.items():
            signal.signal(s, handler)
        signal.pthread_sigmask(signal.SIG_SETMASK, held)
    if requested:
        raise KeyboardInterrupt


def train(pair, channels=network.CHANNELS, minutes=8.0, workers=2, seed=0, starts=STARTS_PER_WORKER, show=True):
    """Trains on the pair for at most `minutes`; returns the best Result."""
    data = training_data(pair)
    seconds = minutes * 60.0
    # Looked up here, before the workers start, so that they load the same library.
    if not pedal_gradient.available(channels):
        print(f"note: {pedal_gradient.LIBRARY} was not found, so training runs on PyTorch's own convolutions, "
              f"about {pedal_gradient.SLOWER:g} times slower; the model will be less exact in the same time "
              f"(build the project, or set {pedal_gradient.ENVIRONMENT} to the library)", file=sys.stderr)
    context = multiprocessing.get_context("spawn")  # a forked PyTorch can hang in its thread pools
    messages = context.Queue()
    stop = context.Event()
    procs = [context.Process(target=_worker, args=(w, data, channels, starts, seconds, seed + 1000 * w, messages,
                                                   stop), daemon=True)
             for w in range(workers)]
    began = time.time()
    history, results = [], []
    best = float("inf")
    bar = tqdm.tqdm(total=int(seconds), unit="s", disable=not show, dynamic_ncols=True,
                    bar_format="{l_bar}{bar}| {n_fmt}/{total_fmt} s, {remaining} left{postfix}")
    bar.set_description("training")
    try:
        _start_holding_stop_requests(procs)
        while len(results) < workers:
            try:
                msg = messages.get(timeout=1.0)
            except queue.Empty:
                msg = None
                if not any(p.is_alive() for p in procs):
                    break  # a worker that failed has said so on standard error
            now = time.time() - began
            bar.update(min(int(seconds), int(now)) - bar.n)
            if msg is None:
                continue
            if msg[0] == "eval":
                best = min(best, msg[3])
                history.append((now, best))
                bar.set_postfix_str(f"validation ESR {best:.4f}")
                window = PLATEAU_FRACTION * seconds
                earlier = [e for t, e in history if t <= now - window]
                if now >= PLATEAU_FROM * seconds and earlier and best > (1 - PLATEAU_GAIN) * earlier[-1]:
                    stop.set()
            else:
                results.append(msg)
    finally:
        stop.set()
        bar.close()
        for p in procs:
            p.join(timeout=30)
            if p.is_alive():
                p.terminate()
    if not results:
        raise CaptureError("every training worker stopped without a result; their messages are above")
    _, _, weights, val_esr, loudness, _, _ = min(results, key=lambda r: r[3])
    result = Result(weights, channels, val_esr, loudness, history, time.time() - began)
    result.steps = sum(r[5] for r in results)
    result.cpu_seconds = sum(r[6] for r in results)
    return result
