"""The README's "Python" section run exactly as it is written: its program,
its command from the build tree, and its install and command from a prefix,
with no environment but PATH and the PREFIX it names."""

import os
import re
import subprocess

from conftest import BUILD_DIR, SOURCE_DIR


def python_section():
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as readme:
        section = readme.read().split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"```(\w*)\n(.*?)```", section, re.DOTALL)
    program = [body for language, body in blocks if language == "python"]
    commands = [body for language, body in blocks if language == "sh"]
    assert len(program) == 1 and len(commands) == 2, blocks
    return program[0], commands


def run(commands, folder, prefix):
    result = subprocess.run(["bash", "-euc", commands], cwd=folder, capture_output=True, text=True,
                            timeout=300, env={"PATH": os.environ["PATH"], "PREFIX": prefix})
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout


def test_the_first_python_program_runs_as_the_readme_says(tmp_path):
    program, (from_build, from_install) = python_section()
    (tmp_path / "first.py").write_text(program)
    os.symlink(BUILD_DIR, tmp_path / "build")
    prefix = str(tmp_path / "prefix")

    assert run(from_build, tmp_path, prefix) == "1000.0 Hz\n"
    assert run(from_install, tmp_path, prefix).endswith("1000.0 Hz\n")

    # The installed package used the installed library.
    which = from_install.splitlines()[-1].replace(
        "first.py", "-c 'import tovik; print(tovik.library_path())'")
    library = os.path.join(os.path.realpath(prefix), "lib", "libtovik.so.1")
    assert run(which, tmp_path, prefix).startswith(library)
