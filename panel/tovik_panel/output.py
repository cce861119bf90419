"""What the generator puts out, from the simulated generator's captures.

A local session captures into the panel's own folder (TOVIK_SIM_CAPTURE_DIR,
main.py), and its files are found as the tovik package finds them: the
latest run of this session's handle. A session on a tovik-server of this
machine captures where that server's TOVIK_SIM_CAPTURE_DIR says; given that
folder (--remote-captures), the panel shows the newest capture of each
channel written there since the session was opened or joined, since the
server's handle is not this process's. Each capture becomes the points a
plot of PLOT_COLUMNS pixel columns draws (tovik-plot's reduction)."""

import os
import re
import time
from typing import Any, Dict, Optional, Tuple

import numpy

from .native import Native

PLOT_COLUMNS = 1200
_ANY_CAPTURE = re.compile(r"tovik_sim_\d+_run(\d+)_channel(.+)\.csv")
# Files keep the kernel's coarse clock, a few ms behind time.time().
_FILE_TIME_SLACK = 0.1

Key = Tuple[str, int, int]  # path, modification time, size: a new or rewritten capture


class Captures:
    def __init__(self, native: Native, remote_folder: Optional[str]) -> None:
        self._native = native
        self._remote_folder = remote_folder
        self._since = time.time()

    def opened(self) -> None:
        """A session was opened or joined: older files are not its output."""
        self._since = time.time() - _FILE_TIME_SLACK

    def latest(self, session: Any, local: bool, channels: Any) -> Dict[str, Tuple[int, Key]]:
        """channel -> (run, key) of the newest capture of each channel."""
        found: Dict[str, Tuple[int, Key]] = {}
        if local:
            folder = os.environ.get("TOVIK_SIM_CAPTURE_DIR")
            runs = session._capture_runs(folder) if folder else {}
            if runs:
                run = max(runs)
                for channel, path in runs[run].items():
                    if channel in channels:
                        found[channel] = (run, self._key(path))
            return found
        if not self._remote_folder:
            return found
        try:
            entries = list(os.scandir(self._remote_folder))
        except OSError:
            return found
        for entry in entries:
            match = _ANY_CAPTURE.fullmatch(entry.name)
            if not match or match.group(2) not in channels:
                continue
            stat = entry.stat()
            if stat.st_mtime < self._since:
                continue
            key = (entry.path, stat.st_mtime_ns, stat.st_size)
            if match.group(2) not in found or key[1] > found[match.group(2)][1][1]:
                found[match.group(2)] = (int(match.group(1)), key)
        return found

    @staticmethod
    def _key(path: str) -> Key:
        stat = os.stat(path)
        return (path, stat.st_mtime_ns, stat.st_size)

    def plot(self, channel: str, run: int, key: Key) -> Optional[Dict[str, Any]]:
        """The plot of one capture file: its points, run and sample count;
        None while a file is still being written."""
        try:
            data = numpy.loadtxt(key[0], delimiter=",", skiprows=1, ndmin=2, dtype=numpy.float64)
        except (OSError, ValueError):
            return None
        if data.shape[1] != 2:
            return None
        times, volts = self._native.envelope(data[:, 0], data[:, 1], PLOT_COLUMNS)
        return {"channel": channel, "run": run, "samples": int(data.shape[0]),
                "time": times.tolist(), "volts": volts.tolist()}
