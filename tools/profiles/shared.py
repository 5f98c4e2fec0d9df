"""The profile scripts' way into the training package they share with the
capture tool (tools/capture/gravelhorn_capture)."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "capture"))

from gravelhorn_capture import guitar as dataset  # noqa: E402
from gravelhorn_capture import network as model  # noqa: E402
from gravelhorn_capture import training  # noqa: E402

__all__ = ["dataset", "model", "training"]
