"""Files the tool writes, and the one-line error every user mistake becomes.

Each output is written to a temporary file in its target folder and renamed
into place once complete, so a failure or a stop never leaves half a file
and never harms a file that was there before.
"""

import contextlib
import os


class CaptureError(Exception):
    """A problem with the user's files or options, reported as one line."""


def check_output_file(path):
    """Raises CaptureError unless `path` can be written through a temporary
    file beside it; the error names the folder."""
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.exists(folder):
        raise CaptureError(f"the folder {folder} does not exist; make it first or write somewhere else")
    if not os.path.isdir(folder):
        raise CaptureError(f"{folder} is a file, not a folder")
    if not os.access(folder, os.W_OK | os.X_OK):
        raise CaptureError(f"the folder {folder} is not writable")
    if os.path.isdir(path):
        raise CaptureError(f"{path} is a folder; give a file name")


@contextlib.contextmanager
def written_in_place(path, suffix=""):
    """Yields the temporary name to write `path` under (ending in `suffix`,
    for writers that take the format from the name); renames it to `path`
    when the block completes and removes it when the block fails. A failure
    to write becomes a CaptureError."""
    partial = path + ".partial" + suffix
    try:
        yield partial
        os.replace(partial, path)
    except (OSError, RuntimeError) as e:  # RuntimeError: libsndfile's errors
        raise CaptureError(f"cannot write {path}: {e}") from None
    finally:
        if os.path.exists(partial):
            os.remove(partial)
