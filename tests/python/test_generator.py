"""tools/codegen/gen_python.py on copies of the tables: what other engineers
add to the tables reaches the package without an edit, and what the package
cannot bind stops the build instead of becoming a wrong method."""

import contextlib
import io
import os
import shutil
import subprocess
import sys

import gen_python
import pytest
from conftest import SOURCE_DIR, TABLES

TABLE_FILES = ["tovik_api.table", "status_codes.table", "ivi_engine.table",
               "simulated_attributes.table", "simulated_models.table", "products.def",
               "simulator_messages.table"]


@pytest.fixture
def tables(tmp_path):
    folder = tmp_path / "tables"
    folder.mkdir()
    for name in TABLE_FILES:
        shutil.copy(os.path.join(TABLES, name), folder)
    return folder


def edit(folder, name, old, new):
    path = folder / name
    text = path.read_text(encoding="utf-8")
    assert old in text
    path.write_text(text.replace(old, new, 1), encoding="utf-8")


def generate(tables, output):
    """The generator's exit status and what it printed."""
    errors = io.StringIO()
    with contextlib.redirect_stderr(errors):
        status = gen_python.main(["gen_python.py", "--tables", str(tables), "--source-dir",
                                  os.path.join(SOURCE_DIR, "python", "tovik"), "--output-dir",
                                  str(output / "tovik"), "--library-dir", str(output),
                                  "--install-dir", str(output / "install"),
                                  "--install-library-dir", "../../.."])
    return status, errors.getvalue()


def test_new_attributes_values_and_statuses_reach_the_package(tables, tmp_path):
    edit(tables, "simulated_attributes.table", "# ------------------------------------------------------------------- values",
         "attr TOVIK_ATTR_MARKER_LEVEL | 1150090 | ViReal64 | channel | rw | 1 | [0.5, model.peak] | volts\n"
         "attr TOVIK_ATTR_MARKER_MODE | 1150091 | ViInt32 | session | rw | TOVIK_VAL_MARKER_OFF | enum MARKER_MODE\n"
         "value MARKER_MODE | TOVIK_VAL_MARKER_OFF | 1000 | no marker\n"
         "value MARKER_MODE | TOVIK_VAL_MARKER_PULSE | 1001 | a pulse per marker\n"
         "# ------------------------------------------------------------------- values")
    edit(tables, "status_codes.table", "device TOVIK_ERROR_FILE |",
         "device TOVIK_ERROR_MARKER_CLASH | 0xBFFA4010\n" +
         "".join(f"  {language} Two markers clash.\n" for language in ("en", "fr", "de", "ja", "ko", "zh")) +
         "\ndevice TOVIK_ERROR_FILE |")
    assert generate(tables, tmp_path) == (0, "")
    program = """
import tovik
doc = tovik.Channel.marker_level.__doc__
assert "TOVIK_ATTR_MARKER_LEVEL (1150090): float, per channel, read and write, in V." in doc, doc
assert "GB (1CH), GB (2CH), GP: [0.5, 3]" in doc, doc
assert list(tovik.MarkerMode) == [tovik.MarkerMode.OFF, tovik.MarkerMode.PULSE]
assert tovik.Session.marker_mode.enum is tovik.MarkerMode
assert tovik.status_name(tovik.TOVIK_ERROR_MARKER_CLASH) == "TOVIK_ERROR_MARKER_CLASH"
"""
    result = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                            timeout=60, env=dict(os.environ, PYTHONPATH=str(tmp_path)))
    assert result.returncode == 0, result.stderr


@pytest.mark.parametrize("name, old, new, message", [
    ("tovik_api.table", "main.ReadCurrentTemperature | vi: ViSession [35], temperature: ViReal64*",
     "main.ReadCurrentTemperature | vi: ViSession [35], temperature: ViReal64[]",
     "tovik_ReadCurrentTemperature: cannot bind parameter temperature"),
    # A text buffer sized by another export's answer is the hand-written methods' business.
    ("tovik_api.table", "selfTestMessage: ViChar[] [>45] bytes=256",
     "selfTestMessage: ViChar[] [>45] bytes=tovik_GetCalUserDefinedInfoMaxSize",
     "tovik_self_test: selfTestMessage takes the size tovik_GetCalUserDefinedInfoMaxSize reports"),
    ("simulated_attributes.table", "attr TOVIK_ATTR_TRIGGER_MODE | 1150007 | ViInt32 | channel",
     "attr TOVIK_ATTR_FUNC_FREQUENCY | 1150007 | ViInt32 | channel",
     "two attributes are called func_frequency"),
])
def test_what_the_package_cannot_bind_stops_the_build(tables, tmp_path, name, old, new, message):
    edit(tables, name, old, new)
    status, printed = generate(tables, tmp_path)
    assert status == 1 and message in printed
