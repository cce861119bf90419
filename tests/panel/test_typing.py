"""The panel's server is typed as the package it drives: mypy --strict
finds nothing in the built tovik_panel, read beside the built tovik
package."""

import os
import subprocess
import sys

from conftest import BUILD_DIR


def test_mypy_strict_finds_nothing_in_the_panel(tmp_path):
    panel, package = os.path.join(BUILD_DIR, "panel"), os.path.join(BUILD_DIR, "python")
    result = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-error-summary",
                             "--cache-dir", str(tmp_path / "cache"), "-p", "tovik_panel"],
                            cwd=panel, capture_output=True, text=True, timeout=600,
                            env=dict(os.environ, MYPYPATH=f"{panel}:{package}", PYTHONPATH=""))
    assert "No module named mypy" not in result.stderr, "install python3-mypy (make deps)"
    assert (result.returncode, result.stdout, result.stderr) == (0, "", "")
