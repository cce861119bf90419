#!/usr/bin/env python3
"""The command-line tools, run as a user runs them.

tools_test.py TOVIK_ERROR TOVIK_PLOT TOVIK_TRACE STATUS_TABLE BUILD_DIR [TEST...]

tovik-error's descriptions are checked against tables/status_codes.table,
which the error files the library reads are generated from; tovik-trace
reads the traces of the main job's program (BUILD_DIR/examples). TEST names
the tests to run (unittest's names), all by default.
"""

import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

# The status table is read by its generator's own parser.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "codegen"))
import gen_status_codes  # noqa: E402

TOVIK_ERROR, TOVIK_PLOT, TOVIK_TRACE, STATUS_TABLE, BUILD_DIR = sys.argv[1:6]
SIMULATOR_DIR = os.path.join(BUILD_DIR, "simulator")
SVG = "{http://www.w3.org/2000/svg}"
LANGUAGE_COLUMN = {"en": "en", "fr": "fr", "de": "de", "jp": "ja", "ko": "ko", "ch": "zh"}
SHARE_DIR_FILE = "/etc/velmora/share/share.dir"


def descriptions():
    """symbol -> {language -> description} from the status table."""
    engine_table = os.path.join(os.path.dirname(STATUS_TABLE), "ivi_engine.table")
    records = gen_status_codes.read_table(STATUS_TABLE,
                                          gen_status_codes.read_engine_statuses(engine_table))
    return {record.symbol: record.descriptions for record in records}


def run(program, *args, env=None):
    return subprocess.run([program, *args], capture_output=True, text=True, timeout=60,
                          env=dict(os.environ, **(env or {})))


class TovikErrorTest(unittest.TestCase):
    table = descriptions()

    def test_describes_codes_in_each_language(self):
        # (arguments, symbol, language): decimal and hexadecimal, every way to
        # name a language, a library code and an engine code, and the longest
        # texts (past the 256 bytes of tovik_error_message).
        cases = [
            (["-1074130544"], "TOVIK_ERROR_INVALID_SESSION_HANDLE", "en"),
            (["--language", "fr", "-1074130544"], "TOVIK_ERROR_INVALID_SESSION_HANDLE", "fr"),
            (["--language=de", "0xBFFA1190"], "TOVIK_ERROR_INVALID_SESSION_HANDLE", "de"),
            (["-l", "JP", "0xbffa1190"], "TOVIK_ERROR_INVALID_SESSION_HANDLE", "jp"),
            (["0xBFFA0010"], "IVI_ERROR_INVALID_VALUE", "en"),
            (["--language", "de", "0xBFFA0000"], "TOVIK_ERROR_INTERNAL_SOFTWARE_ERROR", "de"),
            (["--language", "jp", "-52006"], "TOVIK_ERROR_RESOURCE_NOT_FOUND", "jp"),
            (["--language", "ko", "-1074130544"], "TOVIK_ERROR_INVALID_SESSION_HANDLE", "ko"),
            (["--language=CH", "0xBFFA0010"], "IVI_ERROR_INVALID_VALUE", "ch"),
            # The simulated generator's own codes, an error and a warning.
            (["--language", "ko", "0xBFFA4002"], "TOVIK_ERROR_GENERATION_IN_PROGRESS", "ko"),
            (["--language", "ch", "0x3FFA4001"], "TOVIK_WARN_CAPTURE_NOT_WRITTEN", "ch"),
            (["--language", "fr", "0xBFFA2008"], "IVIFGEN_ERROR_WFM_IN_USE", "fr"),
        ]
        # The language is chosen by opening a simulated session: with the
        # simulator on the path that open succeeds, without it it fails.
        for simulator in ({}, {"LD_LIBRARY_PATH": SIMULATOR_DIR}):
            for args, symbol, language in cases:
                with self.subTest(args=args, simulator=bool(simulator)):
                    result = run(TOVIK_ERROR, *args, env=simulator)
                    self.assertEqual((result.returncode, result.stderr), (0, ""))
                    head, text = result.stdout.rstrip("\n").split("\n", 1)
                    self.assertTrue(head.endswith(") " + symbol), head)
                    self.assertEqual(text, self.table[symbol][LANGUAGE_COLUMN[language]])

    def test_the_first_line_gives_both_forms_of_the_code(self):
        result = run(TOVIK_ERROR, "0xBFFA1190")
        self.assertTrue(result.stdout.startswith(
            "-1074130544 (0xBFFA1190) TOVIK_ERROR_INVALID_SESSION_HANDLE\n"))

    def test_codes_that_are_not_the_drivers(self):
        result = run(TOVIK_ERROR, "0x12345")
        self.assertEqual(result.returncode, 1)
        self.assertIn("74565 (0x00012345) is not a status code of the tovik driver", result.stdout)
        result = run(TOVIK_ERROR, "0")
        self.assertEqual((result.returncode, result.stdout), (0, "0 (0x00000000): success, no error\n"))

    def test_usage_errors(self):
        cases = [
            ([], "no CODE given"),
            (["abc"], "CODE must be"),
            (["0x"], "CODE must be"),
            (["-"], "unknown option"),
            (["12x"], "CODE must be"),
            (["0x1FFFFFFFF"], "CODE must be"),
            (["2147483648"], "CODE must be"),
            (["-2147483649"], "CODE must be"),
            (["1", "2"], "one CODE only"),
            (["--language", "xx", "1"], "unknown language"),
            (["1", "--language"], "unknown language"),
            (["--frobnicate", "1"], "unknown option"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = run(TOVIK_ERROR, *args)
                self.assertEqual((result.returncode, result.stdout), (2, ""))
                self.assertIn("tovik-error: " + message, result.stderr)
                self.assertIn("usage: tovik-error", result.stderr)

    def test_extreme_codes_are_accepted(self):
        for args, first in [(["-2147483648"], "-2147483648 (0x80000000)"),
                            (["0xFFFFFFFF"], "-1 (0xFFFFFFFF)"),
                            (["+1"], "1 (0x00000001)")]:
            with self.subTest(args=args):
                self.assertTrue(run(TOVIK_ERROR, *args).stdout.startswith(first))

    def test_version_and_help(self):
        result = run(TOVIK_ERROR, "--version")
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, r"^tovik-error 1\.0\.0\nlibtovik 1\.0\.0 \(/.*/libtovik\.so\.1\.0\.0\)\n$")
        result = run(TOVIK_ERROR, "--help")
        self.assertEqual(result.returncode, 0)
        self.assertIn("usage: tovik-error [--language en|fr|de|jp|ko|ch] CODE", result.stdout)


class MissingErrorFilesTest(unittest.TestCase):
    """Run where share.dir names a directory without the driver's error files."""

    def setUp(self):
        with open(SHARE_DIR_FILE, encoding="utf-8") as share_dir:
            self.shared = share_dir.read().strip().rstrip("/")
        if os.path.exists(os.path.join(self.shared, "mierrors", "tovik", "English", "tovik.err")):
            self.skipTest("the error files are in " + self.shared)

    def test_exit_status_3_and_a_hint_naming_the_shared_directory(self):
        # A code of the driver's, and one that is not: without the files the
        # library can tell neither, so both are "could not describe".
        for code in ("-1074130544", "0x12345"):
            with self.subTest(code=code):
                result = run(TOVIK_ERROR, "--language", "de", code)
                self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
                self.assertIn("missing from\n  %s, the shared directory that %s names." %
                              (self.shared, SHARE_DIR_FILE), result.stderr)
                self.assertIn("--component share-dir", result.stderr)
        # Success needs no description files.
        self.assertEqual(run(TOVIK_ERROR, "0").returncode, 0)


def points_of(polyline):
    return [tuple(map(float, point.split(","))) for point in polyline.get("points").split()]


class TovikPlotTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.work)

    def capture(self, name, text):
        path = os.path.join(self.work, name)
        with open(path, "w", encoding="utf-8") as output:
            output.write(text)
        return path

    def plot(self, *args):
        out = os.path.join(self.work, "out.svg")
        return run(TOVIK_PLOT, "-o", out, *args), out

    def test_one_panel_per_capture_with_every_sample(self):
        first = self.capture("a&b.csv", "time_s,volts\n0,0\n0.0005,1\n0.001,-1\nnot,a number\n")
        second = self.capture("empty.csv", "time_s,volts\n")
        result, out = self.plot("-t", "<title>", first, second)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        svg = ElementTree.parse(out).getroot()  # well-formed, names escaped
        lines = svg.findall(".//" + SVG + "polyline")
        self.assertEqual(len(lines), 1)
        self.assertEqual(len(points_of(lines[0])), 3)
        texts = [t.text for t in svg.iter(SVG + "text")]
        self.assertIn("<title>", texts)
        self.assertIn("a&b.csv (3 samples)", texts)
        self.assertIn("no samples", texts)
        self.assertIn("time (ms)", texts)
        self.assertIn("volts", texts)

    def test_a_capture_of_the_largest_size_is_a_small_picture_of_its_exact_envelope(self):
        # 1048576 samples (the most TOVIK_ATTR_CAPTURE_SAMPLES takes): a sine
        # with one-sample spikes both ways, which plotting every n-th sample
        # would lose, at places that fall anywhere in a pixel column.
        count = 1048576
        rng = random.Random(27)
        spikes = {rng.randrange(count): rng.choice((-1, 1)) * rng.uniform(1.5, 3) for _ in range(300)}
        values = [math.sin(i * 2e-5) + spikes.get(i, 0.0) for i in range(count)]
        times = [i * 1e-6 for i in range(count)]
        big = self.capture("big.csv", "time_s,volts\n" + "".join(
            "%.9g,%.17g\n" % point for point in zip(times, values)))
        start = time.monotonic()
        result, out = self.plot(big)
        elapsed = time.monotonic() - start
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertLess(os.path.getsize(out), 1 << 20)
        self.assertLess(elapsed, 5.0)
        # A picture rsvg-convert (librsvg) renders, which a 12 MB polyline was not.
        rendered = subprocess.run(["rsvg-convert", "-o", os.path.join(self.work, "out.png"), out],
                                  capture_output=True, text=True, timeout=60)
        self.assertEqual((rendered.returncode, rendered.stderr), (0, ""))

        svg = ElementTree.parse(out).getroot()
        plot = svg.find(".//" + SVG + "g[@class='plot']")
        frame = plot.find(SVG + "rect[@class='frame']")
        t0, t1 = map(float, plot.get("data-time").split())
        v0, v1 = map(float, plot.get("data-values").split())
        left, top = float(frame.get("x")), float(frame.get("y"))
        width, height = float(frame.get("width")), float(frame.get("height"))
        points = [(t0 + (x - left) / width * (t1 - t0), v1 - (y - top) / height * (v1 - v0))
                  for x, y in points_of(plot.find(SVG + "polyline"))]
        columns = int(width)
        self.assertLessEqual(len(points), 4 * columns)
        # The data's lowest and highest value in each pixel column.
        low, high = [math.inf] * columns, [-math.inf] * columns
        for t, v in zip(times, values):
            c = min(int((t - t0) / (t1 - t0) * columns), columns - 1)
            low[c], high[c] = min(low[c], v), max(high[c], v)
        # Coordinates are written to 1/100 pixel: a point near a column's edge
        # may belong to either side.
        dv, dt = 0.006 * (v1 - v0) / height, 0.006 * (t1 - t0) / width
        near = [set() for _ in range(columns)]
        for t, v in points:
            for c in {int((t - t0 + d) / (t1 - t0) * columns) for d in (-dt, 0, dt)}:
                if 0 <= c < columns:
                    near[c].add(v)
        for c in range(columns):
            with self.subTest(column=c):
                self.assertTrue(any(abs(v - low[c]) <= dv for v in near[c]), "the column's lowest value")
                self.assertTrue(any(abs(v - high[c]) <= dv for v in near[c]), "the column's highest value")
                reach = range(max(c - 1, 0), min(c + 2, columns))
                self.assertTrue(all(min(low[k] for k in reach) - dv <= v <= max(high[k] for k in reach) + dv
                                    for v in near[c]), "no value the data does not have")

    def test_the_simulators_largest_capture_of_a_sequence_with_markers(self):
        # As a user runs it: 1048576 samples of a sequence with markers, then
        # tovik-plot -o seq.svg cap/*.csv, the marker file among the captures.
        folder = os.path.join(self.work, "cap")
        os.mkdir(folder)
        program = os.path.join(BUILD_DIR, "tests", "tools", "capture_sequence")
        path = ":".join(os.path.join(BUILD_DIR, d) for d in ("simulator", "lib"))
        made = run(program, env={"LD_LIBRARY_PATH": path, "TOVIK_SIM_CAPTURE_DIR": folder})
        self.assertEqual((made.returncode, made.stderr), (0, ""))
        captures = sorted(os.listdir(folder))
        self.assertEqual([name.split("_run0001_")[1] for name in captures], ["channel0.csv", "channel0_markers.csv"])
        with open(os.path.join(folder, captures[0]), encoding="utf-8") as capture:
            self.assertEqual(sum(1 for _ in capture), 1 + 1048576)
        out = os.path.join(self.work, "seq.svg")
        plotted = subprocess.run("%s -o %s %s/*.csv" % (TOVIK_PLOT, out, folder), shell=True,
                                 capture_output=True, text=True, timeout=60)
        self.assertEqual((plotted.returncode, plotted.stderr), (0, ""))
        self.assertLess(os.path.getsize(out), 1 << 20)
        rendered = subprocess.run(["rsvg-convert", "-o", os.path.join(self.work, "seq.png"), out],
                                  capture_output=True, text=True, timeout=60)
        self.assertEqual((rendered.returncode, rendered.stderr), (0, ""))
        svg = ElementTree.parse(out).getroot()
        self.assertEqual(len(svg.findall(SVG + "g[@class='panel']")), 1)
        self.assertEqual(len(svg.findall(".//" + SVG + "polyline")), 1)
        self.assertLessEqual(len(points_of(svg.find(".//" + SVG + "polyline"))), 4 * 800)
        lanes = [path.get("data-marker") for path in svg.iter(SVG + "path")]
        self.assertEqual(lanes, ["0"])

    def test_markers_are_ticks_on_a_lane_of_their_capture(self):
        samples = "".join("%g,%g\n" % (i * 1e-4, (i % 10) / 10) for i in range(40))
        output = self.capture("tovik_sim_2_run0001_channel0.csv", "time_s,volts\n" + samples)
        markers = self.capture("tovik_sim_2_run0001_channel0_markers.csv",
                               "time_s,marker\n0.0005,0\n0.0015,1\n0.0025,0\n")
        for args, panels in ([output, markers], 1), ([markers, output], 1), ([markers], 1):
            with self.subTest(args=[os.path.basename(a) for a in args]):
                result, out = self.plot(*args)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                svg = ElementTree.parse(out).getroot()
                self.assertEqual(len(svg.findall(SVG + "g[@class='panel']")), panels)
                # The markers are no line on the volts axis.
                self.assertEqual(len(svg.findall(".//" + SVG + "polyline")), 1 if output in args else 0)
                lanes = {path.get("data-marker"): re.findall(r"M([\d.]+) ", path.get("d"))
                         for path in svg.iter(SVG + "path")}
                self.assertEqual({number: len(ticks) for number, ticks in lanes.items()}, {"0": 2, "1": 1})
                labels = [t.text for t in svg.iter(SVG + "text")]
                self.assertIn("marker0", labels)
                self.assertIn("marker1", labels)
                if output in args:
                    # On the time axis of the capture's panel.
                    plot = svg.find(".//" + SVG + "g[@class='plot']")
                    frame = plot.find(SVG + "rect[@class='frame']")
                    t0, t1 = map(float, plot.get("data-time").split())
                    x = float(frame.get("x")) + (0.0015 - t0) / (t1 - t0) * float(frame.get("width"))
                    self.assertAlmostEqual(float(lanes["1"][0]), x, delta=0.01)

    def test_help_and_version(self):
        result = run(TOVIK_PLOT, "--help")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertIn("usage: tovik-plot [-o OUT.svg] [-t TITLE] CAPTURE.csv...", result.stdout)
        self.assertIn("Exit status: 0 written, 1", result.stdout)
        self.assertEqual(run(TOVIK_PLOT, "-h").stdout, result.stdout)
        result = run(TOVIK_PLOT, "--version")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "tovik-plot 1.0.0\n", ""))

    def test_failures(self):
        good = self.capture("good.csv", "0,1\n")
        cases = [
            ([], 2, "no capture given"),
            (["-o"], 2, "need a value"),
            (["-x", good], 2, "unknown option"),
            ([os.path.join(self.work, "missing.csv")], 1, "missing.csv"),
            (["-o", os.path.join(self.work, "no", "such", "dir.svg"), good], 1, "dir.svg"),
            # A picture that cannot be written whole; the device stays.
            (["-o", "/dev/full", good], 1, "/dev/full: write error"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                result = run(TOVIK_PLOT, *args)
                self.assertEqual(result.returncode, status)
                self.assertIn(message, result.stderr)
        self.assertTrue(os.path.exists("/dev/full"))


class TovikTraceTest(unittest.TestCase):
    """tovik-trace on the traces of the main job's program, recorded raw and
    readable by the trace logger stand-in."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        cls.raw, cls.readable = (os.path.join(cls.work, name) for name in ("raw.trace", "readable.trace"))
        program = os.path.join(BUILD_DIR, "examples", "simulated_session")
        path = ":".join(os.path.join(BUILD_DIR, d) for d in ("simulator", "standins/snoopr", "lib"))
        for trace, form in ((cls.raw, "raw"), (cls.readable, "readable")):
            result = run(program, env={"LD_LIBRARY_PATH": path, "SNOOPR_ENABLE": "1", "SNOOPR_LOG_FILE": trace,
                                       "SNOOPR_FORMAT": form, "TOVIK_SIM_CAPTURE_DIR": ""})
            assert result.returncode == 0, result.stdout + result.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    @staticmethod
    def calls(text):
        """The calls of readable lines, each without its time and duration,
        which must be there."""
        found = []
        for line in text.splitlines():
            match = re.fullmatch(r"\d\d:\d\d:\d\d\.\d{6} (.*) <\d+\.\d{6}>", line)
            assert match, "no time and duration: " + line
            found.append(match.group(1))
        return found

    def show(self, *args):
        return run(TOVIK_TRACE, "show", *args)

    def test_show_writes_what_the_logger_writes_readable(self):
        with open(self.readable, encoding="utf-8") as logged:
            expected = self.calls(logged.read())
        self.assertGreater(len(expected), 30)
        result = self.show(self.raw)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(self.calls(result.stdout), expected)
        with open(self.raw, encoding="utf-8") as raw:
            piped = subprocess.run([TOVIK_TRACE, "show"], stdin=raw, capture_output=True, text=True, timeout=60)
        self.assertEqual(piped.stdout, result.stdout)
        # The driver's pseudo-parameters when asked for.
        placeholders = self.show("--placeholders", self.raw).stdout
        self.assertIn('dummysessn="Dev1"', placeholders)
        self.assertNotIn("dummy", result.stdout)

    def test_filters_by_session_and_function(self):
        every = self.calls(self.show(self.raw).stdout)
        configure = [c for c in every if c.startswith("tovik_Configure")]
        cases = [
            (["--session", "2"], every),  # the demo's one session, its opening call included
            (["-s", "3"], []),
            (["--function", "ConfigureOutputMode"], [c for c in every if c.startswith("tovik_ConfigureOutputMode(")]),
            (["--function=tovik_Configure*"], configure),
            (["-f", "tovik_close", "-f", "InitWithOptions"],
             [c for c in every if c.startswith(("tovik_close(", "tovik_InitWithOptions("))]),
            (["--session", "2", "--function", "Configure*"], configure),
            (["--session", "3", "--function", "Configure*"], []),
        ]
        self.assertTrue(every[0].startswith("tovik_InitWithOptions(") and "*vi=2" in every[0])
        self.assertEqual(len([c for c in cases[2][1]]), 2)
        for args, expected in cases:
            with self.subTest(args=args):
                result = self.show(*args, self.raw)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertEqual(self.calls(result.stdout), expected)

    def test_lines_that_are_not_records_are_named_and_skipped(self):
        with open(self.raw, encoding="utf-8") as raw:
            first = raw.readline()
        with open(self.readable, encoding="utf-8") as readable:
            readable_line = readable.readline()
        mixed = os.path.join(self.work, "mixed.trace")
        with open(mixed, "w", encoding="utf-8") as out:
            out.write(readable_line + "garbage\n\n" + first + first[:len(first) // 2] + "\n")
        result = self.show(mixed)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(len(self.calls(result.stdout)), 1)
        self.assertEqual(re.findall(r"mixed\.trace:(\d+): not a raw trace record", result.stderr), ["1", "2", "5"])

    def test_usage(self):
        cases = [
            ([], 2, "", "no command given"),
            (["frobnicate"], 2, "", "unknown command frobnicate"),
            (["show", "--session", "two", self.raw], 2, "", "--session takes a session handle"),
            (["show", "--session"], 2, "", "--session takes a session handle"),
            (["show", "--function", ""], 2, "", "--function takes a function name"),
            (["show", "--bogus"], 2, "", "show: unknown option --bogus"),
            (["show", self.raw, self.raw], 2, "", "show: one TRACE only"),
            (["show", os.path.join(self.work, "missing")], 1, "",
             os.path.join(self.work, "missing") + ": No such file or directory"),
            (["--version"], 0, "tovik-trace 1.0.0\n", None),
        ]
        for args, status, out, message in cases:
            with self.subTest(args=args):
                result = run(TOVIK_TRACE, *args)
                self.assertEqual(result.returncode, status)
                if message is None:
                    self.assertEqual((result.stdout, result.stderr), (out, ""))
                else:
                    self.assertIn("tovik-trace: " + message, result.stderr)
        for args in (["--help"], ["-h"], ["help"], ["show", "--help"]):
            with self.subTest(args=args):
                result = run(TOVIK_TRACE, *args)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertIn("usage: tovik-trace show [--session VI]...", result.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[6:])
