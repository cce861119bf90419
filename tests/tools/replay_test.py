#!/usr/bin/env python3
"""tovik-trace replay and diff on traces of real programs: the main job's,
a program whose threads share a session, and short Python programs, each
recorded raw by the trace logger stand-in, some edited afterwards.

replay_test.py TOVIK_TRACE BUILD_DIR SOURCE_DIR [TEST...]
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

TOVIK_TRACE, BUILD_DIR, SOURCE_DIR = sys.argv[1:4]
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "codegen"))
import gen_simulator  # noqa: E402

LIBRARY_PATH = ":".join(os.path.join(BUILD_DIR, d) for d in ("simulator", "standins/snoopr", "lib"))
DEMO = os.path.join(BUILD_DIR, "examples", "simulated_session")
THREADED = os.path.join(BUILD_DIR, "tests", "tools", "threaded_session")

# One item of a raw line (standins/snoopr/SnooprStandin.h).
ITEM = re.compile(r' (?P<kind>[PRF])(?P<index>\d+) name=(?P<name>"(?:[^"\\]|\\.)*"|\(null\)) type=(?P<type>\d+)'
                  r' esize=(?P<esize>\d+) size=(?P<size>\d+)(?P<ok> ok=-?\d+)? bytes=(?P<bytes>[0-9a-f]*|null)'
                  r'(?: value=(?P<value>"(?:[^"\\]|\\.)*"|\S*))?')


def run(*args, env=None, stdin=None):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=120, stdin=stdin,
                          env=dict(os.environ, LD_LIBRARY_PATH=LIBRARY_PATH, **(env or {})))


def record(trace, *program, env=None):
    """Runs a program with the trace logger writing raw lines to `trace`."""
    result = run(*program, env=dict(SNOOPR_ENABLE="1", SNOOPR_LOG_FILE=trace, TOVIK_SIM_CAPTURE_DIR="",
                                    **(env or {})))
    assert result.returncode == 0, result.stdout + result.stderr
    with open(trace, encoding="ascii") as lines:
        return lines.read().splitlines()


def record_python(trace, code):
    """Runs Python code using the tovik package with the logger on (and, in
    a sanitizer's build, what the interpreter needs to load the library)."""
    env = {"PYTHONPATH": os.path.join(BUILD_DIR, "python")}
    for variable in filter(None, os.environ.get("TOVIK_INTERPRETER_ENVIRONMENT", "").split(";")):
        name, value = variable.split("=", 1)
        env[name] = value
    return record(trace, "/usr/bin/python3", "-c", code, env=env)


def text_value(data):
    return '"' + "".join(chr(b) if 0x20 <= b < 0x7f and chr(b) not in '"\\' else f"\\x{b:02x}"
                         for b in data) + '"'


def edit(line, kind, name, data, value):
    """The raw line with item `kind` `name` holding `data` (bytes) instead."""
    for match in ITEM.finditer(line):
        if match["kind"] == kind and match["name"] == f'"{name}"':
            item = (f' {kind}{match["index"]} name="{name}" type={match["type"]} esize={match["esize"]}'
                    f' size={len(data)}{match["ok"] or ""} bytes={data.hex()} value={value}')
            return line[:match.start()] + item + line[match.end():]
    raise AssertionError(f"no {kind} item {name} in {line}")


def write(path, lines):
    with open(path, "w", encoding="ascii") as out:
        out.write("".join(line + "\n" for line in lines))
    return path


def reported(output):
    """{line number: [what differs or why not replayed, ...]} of a report (the
    calls after a call not replayed for the same reason aside)."""
    calls = {}
    current = None
    for line in output.splitlines():
        head = re.match(r"line (\d+)(?: \(pid \d+, tid \d+\))?: ", line)
        if head:
            current = calls.setdefault(int(head.group(1)), [])
        elif line.startswith("    ") and not line.startswith("    ... and ") and current is not None:
            current.append(line.strip())
    return calls


def fields(output):
    """{line number: {what differs}} of a report, each difference by its name."""
    return {number: {entry.split(":")[0] if not entry.startswith("not replayed") else "not replayed"
                     for entry in entries}
            for number, entries in reported(output).items()}


class ReplayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        cls.demo = os.path.join(cls.work, "demo.trace")
        cls.lines = record(cls.demo, DEMO)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def path(self, name):
        return os.path.join(self.work, name)

    def replay(self, trace, *options):
        return run(TOVIK_TRACE, "replay", *options, trace)

    def line_of(self, function, occurrence=0):
        """The number (from 1) of the demo's line calling `function`."""
        found = [i + 1 for i, line in enumerate(self.lines) if f'fn="{function}"' in line]
        return found[occurrence]

    def test_the_demo_replays_alike(self):
        result = self.replay(self.demo)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(result.stdout, f"{len(self.lines)} calls: {len(self.lines)} alike, 0 differed\n")
        # Its sessions were closed: the same trace again, in the same process
        # as the first time, gets the same handles.
        self.assertEqual(self.replay(write(self.path("twice.trace"), self.lines + self.lines)).returncode, 0)

    def test_an_edited_output_is_the_one_difference_with_both_values(self):
        frequency = self.line_of("tovik_GetAttributeViReal64", 2)
        model = self.line_of("tovik_GetAttributeViString")
        state = self.line_of("tovik_GetHardwareState")
        sequence = self.line_of("tovik_CreateArbSequence")
        # (line, item kind, name, bytes, value text, the report's line)
        cases = [
            (frequency, "R", "*attributeValue", struct.pack("<d", 999.5), "999.5",
             "*attributeValue: recorded 999.5, replayed 1000"),
            (model, "R", "attributeValue", b"PXI-GX", '"PXI-GX"',
             'attributeValue: recorded "PXI-GX", replayed "PXI-GH"'),
            (state, "R", "*state", struct.pack("<i", 3), "3",
             "*state: recorded TOVIK_VAL_HARDWARE_STATE_DONE /* 3 */, replayed TOVIK_VAL_HARDWARE_STATE_RUNNING /* 2 */"),
            (frequency, "F", "(null)", struct.pack("<i", -1074135024), "-1074135024",
             "status: recorded -1074135024 (0xBFFA0010 IVI_ERROR_INVALID_VALUE), replayed 0"),
        ]
        for number, kind, name, data, value, expected in cases:
            with self.subTest(line=number, name=name):
                lines = list(self.lines)
                if kind == "F":
                    lines[number - 1] = re.sub(r"( F\d+ name=\(null\) type=23 esize=4 size=4 ok=)1 bytes=\S+ value=\S+",
                                               rf"\g<1>0 bytes={data.hex()} value={value}", lines[number - 1])
                else:
                    lines[number - 1] = edit(lines[number - 1], kind, name, data, value)
                result = self.replay(write(self.path("edited.trace"), lines))
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertEqual(reported(result.stdout), {number: [expected]})
                self.assertTrue(result.stdout.endswith(f"{len(lines)} calls: {len(lines) - 1} alike, 1 differed\n"))
        # The handle a call returned is the replay's own, whatever its number.
        lines = list(self.lines)
        lines[sequence - 1] = edit(lines[sequence - 1], "R", "*sequenceHandle", struct.pack("<i", 77), "77")
        self.assertNotIn(sequence, reported(self.replay(write(self.path("handle.trace"), lines)).stdout))

    def models(self):
        products = gen_simulator.load_products(os.path.join(SOURCE_DIR, "tables", "products.def"))
        table = gen_simulator.load_models(os.path.join(SOURCE_DIR, "tables", "simulated_models.table"), products)
        return {label: (buses, figures) for label, buses, _family, _default, figures in table}

    def test_on_another_model_only_what_the_models_explain_differs(self):
        models = self.models()
        line = self.line_of
        capabilities = line("tovik_QueryArbWfmCapabilities")
        free_memory, errors = line("tovik_GetAttributeViInt32", 1), line("tovik_GetError")

        # The GN has two channels as the GH: its ranges differ.
        buses, gn = models["GN"]
        result = self.replay(self.demo, "--model", "GN")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(fields(result.stdout), {
            line("tovik_revision_query"): {"firmwareRevision"},
            line("tovik_GetAttributeViString"): {"attributeValue"},
            capabilities: {"*waveformQuantum", "*minimumWaveformSize", "*maximumWaveformSize"},
            free_memory: {"*attributeValue"},
            # The description of the negative frequency names the GN's range.
            errors: {"status"}, errors + 1: {"status"},
        })
        calls = reported(result.stdout)
        self.assertIn(f'firmwareRevision: recorded "GH 6.2.0", replayed "{gn["firmware"]}"',
                      calls[line("tovik_revision_query")])
        self.assertIn(f'attributeValue: recorded "PXI-GH", replayed "{buses[0]}-GN"',
                      calls[line("tovik_GetAttributeViString")])
        self.assertEqual(calls[capabilities], [
            f"*waveformQuantum: recorded 2, replayed {gn['waveformQuantum']}",
            f"*minimumWaveformSize: recorded 2, replayed {gn['minWaveformSize']}",
            f"*maximumWaveformSize: recorded 67108864, replayed {gn['memory']}"])
        self.assertEqual(calls[free_memory], [f"*attributeValue: recorded 67108264, replayed {gn['memory'] - 600}"])

        # The GE has one channel: every call on channel "1" fails, and with
        # them the waveforms, the sequence made of them, and what the
        # generation on channel "1" would have shown.
        self.assertEqual(models["GE"][1]["channels"], 1)
        result = self.replay(self.demo, "--model", "GE")
        self.assertEqual(result.returncode, 1)
        on_channel_1 = [line("tovik_ConfigureOutputEnabled", 1), line("tovik_CreateWaveformF64"),
                        line("tovik_CreateWaveformF64", 1), line("tovik_ConfigureOutputEnabled", 3),
                        line("tovik_GetAttributeViReal64", 4), line("tovik_GetAttributeViInt32", 2)]
        expected = {number: {"status"} for number in on_channel_1}
        expected.update({
            line("tovik_revision_query"): {"firmwareRevision"},
            line("tovik_GetAttributeViString"): {"attributeValue"},
            capabilities: {"*maximumWaveformSize"},
            free_memory: {"*attributeValue"},
            line("tovik_CreateArbSequence"): {"not replayed"},
            line("tovik_ConfigureArbSequence"): {"not replayed"},
            line("tovik_GetHardwareState", 1): {"*state"},  # nothing generating on channel "1"
            errors: {"status"},
            errors + 1: {"*errorCode", "errorDescription"},  # the first error: channel "1"
        })
        self.assertEqual(fields(result.stdout), expected)
        for number in on_channel_1:
            self.assertEqual(reported(result.stdout)[number],
                             ["status: recorded 0, replayed -1074135008 (0xBFFA0020 IVI_ERROR_UNKNOWN_CHANNEL_NAME)"])
        self.assertIn(f"waveform handle 10000 came from the call on line {line('tovik_CreateWaveformF64')}",
                      reported(result.stdout)[line("tovik_CreateArbSequence")][0])

    def test_a_threaded_program_replays_thread_by_thread(self):
        trace = self.path("threaded.trace")
        lines = record(trace, THREADED)
        result = self.replay(trace)
        self.assertEqual((result.returncode, result.stdout),
                         (0, f"{len(lines)} calls on 3 threads: {len(lines)} alike, 0 differed\n"))
        # The same calls on one thread: each thread's error is no longer its own.
        one = write(self.path("one-thread.trace"), [re.sub(r" tid=\d+ ", " tid=1 ", l) for l in lines])
        result = self.replay(one)
        self.assertEqual(result.returncode, 1)
        differing = reported(result.stdout)
        self.assertTrue(differing)
        self.assertTrue(all('fn="tovik_GetError"' in lines[number - 1] for number in differing), result.stdout)

    def test_what_the_trace_does_not_hold_is_reported_not_guessed(self):
        failed = record_python(self.path("failed.trace"), (
            "import tovik\n"
            "with tovik.Session('Dev1', simulate=True, model='GH') as s:\n"
            "    try: s.create_waveform_f64('7', [0.5] * 64)\n"
            "    except tovik.Error: pass\n"
            "    s.create_waveform_complex_f64('0', [0.5 + 0.5j] * 64)\n"))
        result = self.replay(self.path("failed.trace"))
        self.assertEqual(result.returncode, 1)
        calls = reported(result.stdout)
        reasons = [entry for entries in calls.values() for entry in entries if entry.startswith("not replayed")]
        self.assertEqual(reasons, [
            "not replayed: the trace keeps no elements of waveformDataArray: "
            "a failed call's array input is not recorded",
            "not replayed: the trace does not record the elements of waveformDataArray"], result.stdout)
        # The one consequence: the error the failed call left is not there
        # for the package's tovik_GetError calls right after it.
        created = next(number for number, line in enumerate(failed, 1) if 'fn="tovik_CreateWaveformF64"' in line)
        differed = [number for number, entries in calls.items() if not entries[0].startswith("not replayed")]
        self.assertEqual(differed, [created + 1, created + 2], result.stdout)
        self.assertTrue(all('fn="tovik_GetError"' in failed[number - 1] for number in differed))
        self.assertIn(f"{len(failed)} calls: {len(failed) - 4} alike, 2 differed, 2 not replayed exactly",
                      result.stdout)

        # Calls on a session opened before the trace began, and on another
        # process's session.
        configure = self.line_of("tovik_ConfigureOutputMode")
        other = re.sub(r"^SNOOPR pid=(\d+)", lambda m: f"SNOOPR pid={int(m.group(1)) + 1}",
                       self.lines[configure - 1])
        result = self.replay(write(self.path("sessions.trace"), self.lines + [other]))
        pid = re.match(r"SNOOPR pid=(\d+)", self.lines[0]).group(1)
        self.assertEqual(reported(result.stdout), {
            len(self.lines) + 1: [f"not replayed: vi: session handle 2 is a session of another process ({pid})"]})
        result = self.replay(write(self.path("late.trace"), self.lines[1:]))
        self.assertEqual(reported(result.stdout), {
            1: ['not replayed: vi: session handle 2 ("Dev1") was opened before the trace began']})
        self.assertIn(f"... and {len(self.lines) - 3} calls after it up to line {len(self.lines) - 2}", result.stdout)
        # The demo's last call closes the closed session again: a mistake,
        # replayed as one.
        self.assertTrue(result.stdout.endswith(
            f"{len(self.lines) - 1} calls: 1 alike, 0 differed, {len(self.lines) - 2} not replayed exactly\n"))

    def test_a_devices_trace_replays_on_the_simulated_model_it_read(self):
        lines = list(self.lines)
        lines[0] = edit(edit(lines[0], "P", "optionString", b"", '""'), "P", "resourceName", b"PXI1Slot2",
                        '"PXI1Slot2"')
        result = self.replay(write(self.path("device.trace"), lines))
        self.assertEqual((result.returncode, result.stderr), (0, ""), result.stdout)
        # Without the model read, nothing is guessed: the user names one.
        model = self.line_of("tovik_GetAttributeViString") - 1
        unread = write(self.path("unread.trace"), lines[:model] + lines[model + 1:])
        result = self.replay(unread)
        self.assertEqual((result.returncode, result.stdout), (2, ""))
        self.assertIn("unread.trace:1: tovik_InitWithOptions opened a session that is not simulated, and the "
                      "trace never reads its model", result.stderr)
        self.assertIn("--model", result.stderr)
        self.assertEqual(self.replay(unread, "--model", "GH").returncode, 0)

    def test_what_counts_as_a_difference(self):
        frequency = self.line_of("tovik_GetAttributeViReal64", 2)
        lines = list(self.lines)
        lines[frequency - 1] = edit(lines[frequency - 1], "R", "*attributeValue", struct.pack("<d", 1000.001),
                                    "1000.001")
        near = write(self.path("near.trace"), lines)
        total = len(lines)
        reals = sum('fn="tovik_GetAttributeViReal64"' in line for line in lines)
        cases = [
            ([], 1, f"{total} calls: {total - 1} alike, 1 differed\n"),
            (["--tolerance", "1e-6"], 0, f"{total} calls: {total} alike, 0 differed\n"),
            (["--tolerance", "1e-7"], 1, f"{total} calls: {total - 1} alike, 1 differed\n"),
            (["--abs-tolerance=0.01"], 0, f"{total} calls: {total} alike, 0 differed\n"),
            (["--status-only"], 0, f"{total} calls: {total} alike, 0 differed\n"),
            (["--ignore", "GetAttributeViReal64"], 0, f"{total} calls: {total - reals} alike, 0 differed, {reals} ignored\n"),
            (["--ignore", "tovik_Get*"], 0, None),
        ]
        for options, status, summary in cases:
            with self.subTest(options=options):
                result = self.replay(near, *options)
                self.assertEqual(result.returncode, status, result.stdout)
                if summary:
                    self.assertTrue(result.stdout.endswith(summary), result.stdout)
        # Stopping at the first difference: the calls after it are not made.
        first = self.line_of("tovik_revision_query")  # the GE's firmware
        result = self.replay(self.demo, "--model", "GE", "--stop-after", "1")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(max(reported(result.stdout)), first)
        self.assertIn(f", {total - first} not reached (stopped)\n", result.stdout)

    def test_diff_compares_two_recordings(self):
        again = self.path("again.trace")
        second = record(again, DEMO)
        result = run(TOVIK_TRACE, "diff", self.demo, again)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(result.stdout, f"A: {self.demo}\nB: {again}\n{len(second)} calls: {len(second)} alike, "
                                        "0 differed\n")
        frequency = self.line_of("tovik_ConfigureFrequency")
        rate = self.line_of("tovik_ConfigureSampleRate")
        changed = list(second)
        changed[frequency - 1] = edit(changed[frequency - 1], "P", "frequency", struct.pack("<d", -6.0), "-6")
        del changed[rate - 1]
        result = run(TOVIK_TRACE, "diff", self.demo, write(self.path("changed.trace"), changed))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(re.findall(r"^(A line \d+(?:, B line \d+)?): ", result.stdout, re.M),
                         [f"A line {rate}", f"A line {frequency}, B line {frequency - 1}"])
        self.assertIn("    only in A\n", result.stdout)
        self.assertIn("    argument frequency: A -5, B -6\n", result.stdout)
        self.assertTrue(result.stdout.endswith(f"{len(self.lines)} calls: {len(self.lines) - 2} alike, 1 differed, "
                                               "1 only in A\n"))

    def test_the_readme_commands_as_written(self):
        with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as readme:
            section = readme.read().split("\n### Replaying a trace\n", 1)[1].split("\n## ", 1)[0]
        blocks = re.findall(r"```(\w*)\n(.*?)```", section, re.DOTALL)
        record_block, replays = [body for kind, body in blocks if kind == "sh"]
        (report,) = [body for kind, body in blocks if kind == ""]
        folder = tempfile.mkdtemp(dir=self.work)
        os.symlink(BUILD_DIR, os.path.join(folder, "build"))

        def shell(command):
            return subprocess.run(["bash", "-euc", command], cwd=folder, capture_output=True, text=True,
                                  timeout=120, env={"PATH": os.environ["PATH"]})

        self.assertEqual(shell(record_block).returncode, 0)
        alike, other_model = replays.strip().splitlines()
        result = shell(alike)
        self.assertEqual((result.returncode, result.stdout), (0, "38 calls: 38 alike, 0 differed\n"))
        self.assertIn("prints `38 calls: 38 alike, 0 differed` and exits with 0", " ".join(section.split()))
        result = shell(other_model)
        self.assertEqual(result.returncode, 1)
        shown = [line for line in report.splitlines() if line != "..."]
        output = result.stdout.splitlines()
        self.assertEqual([line for line in output if line in shown], shown, result.stdout)

    def test_usage_and_trouble(self):
        garbage = write(self.path("garbage.trace"), self.lines[:2] + ["not a record"] + self.lines[2:])
        cases = [
            (["replay"], "replay takes one TRACE"),
            (["replay", self.demo, self.demo], "replay takes one TRACE"),
            (["replay", "--model", "GH", "--options", "Simulate=1", self.demo], "--model and --options"),
            (["replay", "--tolerance", "-1", self.demo], "--tolerance takes a number, 0 or more"),
            (["replay", "--tolerance", "nan", self.demo], "--tolerance takes a number, 0 or more"),
            (["replay", "--stop-after", "0", self.demo], "--stop-after takes a number of calls, 1 or more"),
            (["replay", "--bogus", self.demo], "replay: unknown option --bogus"),
            (["replay", "--model"], "--model takes a model"),
            (["diff", self.demo], "diff takes two traces, A and B"),
            (["diff", "-", "-"], "only one trace can be standard input"),
            (["replay", self.path("missing")], "missing: No such file or directory"),
            (["replay", garbage], "garbage.trace:3: not a raw trace record"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = run(TOVIK_TRACE, *args)
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertIn(message, result.stderr)
        for command in ("replay", "diff"):
            result = run(TOVIK_TRACE, command, "--help")
            self.assertEqual((result.returncode, result.stderr), (0, ""))
            self.assertTrue(result.stdout.startswith(f"usage: tovik-trace {command} "))
        with open(self.demo, encoding="ascii") as trace:
            self.assertEqual(run(TOVIK_TRACE, "replay", "-", stdin=trace).returncode, 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])
