"""The package is typed: mypy --strict (Debian's python3-mypy, which the
README's commands install) finds nothing in it, and in a user's script it
finds each mistake a type can show, with the package found as a user's
interpreter finds it (PYTHONPATH), which only its py.typed marker opens."""

import os
import re
import subprocess
import sys

import tovik

PACKAGE_PATH = os.path.dirname(os.path.dirname(tovik.__file__))

USER_SCRIPT = """\
import numpy
import tovik

with tovik.Session("Dev1", simulate=True, model="GH") as generator:
    channel = generator.channels["0"]
    channel.func_frequency = 2500.0
    channel.configure_frequency(2500)
    generator.output_mode = tovik.OutputMode.ARB
    generator.output_mode = tovik.IVIFGEN_VAL_OUTPUT_SEQ
    state: tovik.HardwareState = generator.get_hardware_state()
    limits: tovik.ArbWfmCapabilities = generator.query_arb_wfm_capabilities()
    handle: int = channel.create_waveform_i16(numpy.zeros(64, dtype=numpy.int16))
    sequence: int = generator.create_arb_sequence([handle], range(1, 2))
    description: str = tovik.describe(generator.get_error()[0], "fr")
    channel.func_frequency = "fast"  # mistake: a text into a float property
    channel.configure_frequency("fast")  # mistake: a text into a float parameter
    generator.output_mode = 1  # mistake: an int into an OutputMode property
    generator.free_memory = 5  # mistake: a read-only property
    channel.create_waveform_i16([0.5, 0.25])  # mistake: floats into int16 samples
"""


def mypy(arguments, cwd, cache, env):
    result = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-error-summary",
                             "--cache-dir", str(cache), *arguments],
                            cwd=cwd, capture_output=True, text=True, timeout=600, env=env)
    assert "No module named mypy" not in result.stderr, "install python3-mypy (make deps)"
    return result


def test_mypy_strict_finds_nothing_in_the_package(tmp_path):
    result = mypy(["-p", "tovik"], PACKAGE_PATH, tmp_path / "cache",
                  dict(os.environ, MYPYPATH=PACKAGE_PATH, PYTHONPATH=""))
    assert (result.returncode, result.stdout, result.stderr) == (0, "", "")


def test_mypy_strict_flags_each_mistake_of_a_user_script(tmp_path):
    (tmp_path / "user.py").write_text(USER_SCRIPT)
    result = mypy(["user.py"], tmp_path, tmp_path / "cache", dict(os.environ, PYTHONPATH=PACKAGE_PATH))
    flagged = sorted(int(line) for line in re.findall(r"^user\.py:(\d+): error", result.stdout,
                                                      re.MULTILINE))
    mistakes = [number for number, line in enumerate(USER_SCRIPT.splitlines(), 1)
                if "# mistake" in line]
    # Each mistake at least once (the float list is one error per element),
    # nothing anywhere else.
    assert sorted(set(flagged)) == mistakes, result.stdout
    assert result.returncode == 1
