"""The README's "Python" section run exactly as it is written: its programs,
its commands from the build tree, its install and command from a prefix,
and its type check, with no environment but PATH and the PREFIX it names."""

import os
import re
import subprocess

from conftest import BUILD_DIR, SOURCE_DIR


def python_section():
    """(first.py, second.py) and the commands (build tree, install, mypy)."""
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as readme:
        section = readme.read().split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"```(\w*)\n(.*?)```", section, re.DOTALL)
    programs = [body for language, body in blocks if language == "python"]
    commands = [body for language, body in blocks if language == "sh"]
    assert len(programs) == 2 and len(commands) == 3, blocks
    assert "second.py" in section and "as `first.py` is" in section
    return programs, commands


def run(commands, folder, prefix):
    result = subprocess.run(["bash", "-euc", commands], cwd=folder, capture_output=True, text=True,
                            timeout=300, env={"PATH": os.environ["PATH"], "PREFIX": prefix})
    assert result.returncode == 0, result.stdout + result.stderr
    return result


def test_the_python_programs_run_as_the_readme_says(tmp_path):
    (first, second), (from_build, from_install, type_check) = python_section()
    (tmp_path / "first.py").write_text(first)
    (tmp_path / "second.py").write_text(second)
    os.symlink(BUILD_DIR, tmp_path / "build")
    prefix = str(tmp_path / "prefix")

    assert run(from_build, tmp_path, prefix).stdout == "1000.0 Hz\n"
    # The second program "run as first.py is"; its log goes to standard error.
    shown = run(from_build.replace("first.py", "second.py"), tmp_path, prefix)
    assert shown.stdout == '1000 points from -1 V to 1 V\n"SQUARE"\n'
    assert "DEBUG:tovik:tovik_InitiateGeneration(vi=" in shown.stderr
    assert run(type_check, tmp_path, prefix).stdout.startswith("Success: no issues found")

    assert run(from_install, tmp_path, prefix).stdout.endswith("1000.0 Hz\n")
    # The installed package used the installed library, and is typed there too.
    which = from_install.splitlines()[-1].replace(
        "first.py", "-c 'import tovik; print(tovik.library_path())'")
    library = os.path.join(os.path.realpath(prefix), "lib", "libtovik.so.1")
    assert run(which, tmp_path, prefix).stdout.startswith(library)
    assert os.path.exists(os.path.join(prefix, "lib", "python3", "dist-packages", "tovik",
                                       "py.typed"))
