"""The calls the panel makes, as the trace logger writes them.

The panel runs with the trace logger recording readable lines into a file of
its own private folder (main.py sets SNOOPR_* before the library loads).
Every call of the session runs on one worker thread, so the lines written
between the start and the end of an action are that action's calls; the
reads that only refresh the page are skipped."""

import os
import re
from typing import List

# The formatter escapes every byte beyond ASCII; the page shows whole UTF-8
# characters again. An escaped backslash stays what it is.
_ESCAPES = re.compile(rb"\\\\|(?:\\x[0-9a-fA-F]{2})+")
# A line longer than this (a large array written out) is cut for the page.
_LONGEST = 4000


def _unescaped(match: "re.Match[bytes]") -> bytes:
    text = match.group(0)
    if text == b"\\\\":
        return text
    raw = bytes.fromhex(text.replace(b"\\x", b"").decode())
    try:
        raw.decode("utf-8")
    except UnicodeDecodeError:
        return text
    return raw


def readable(line: bytes) -> str:
    text = _ESCAPES.sub(_unescaped, line.rstrip(b"\r\n")).decode("utf-8", "backslashreplace")
    return text if len(text) <= _LONGEST else text[:_LONGEST] + " ..."


class TraceFile:
    """The trace file, read from where the last read stopped."""

    def __init__(self, path: str) -> None:
        self.path = path
        self._offset = 0

    @property
    def present(self) -> bool:
        return os.path.exists(self.path)

    def take(self) -> List[str]:
        """The whole lines written since the last take or skip."""
        try:
            with open(self.path, "rb") as stream:
                stream.seek(self._offset)
                data = stream.read()
        except FileNotFoundError:
            return []
        end = data.rfind(b"\n") + 1
        self._offset += end
        return [readable(line) for line in data[:end].splitlines()]

    def skip(self) -> None:
        """Forgets what was written since the last take: the refresh's reads."""
        try:
            self._offset = os.path.getsize(self.path)
        except FileNotFoundError:
            self._offset = 0
