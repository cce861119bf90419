#!/usr/bin/env python3
"""The command-line tools, run as a user runs them.

tools_test.py TOVIK_ERROR TOVIK_PLOT STATUS_TABLE SIMULATOR_DIR [TEST...]

tovik-error's descriptions are checked against tables/status_codes.table,
which the error files the library reads are generated from. TEST names the
tests to run (unittest's names), all by default.
"""

import os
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

TOVIK_ERROR, TOVIK_PLOT, STATUS_TABLE, SIMULATOR_DIR = sys.argv[1:5]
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
        self.assertRegex(result.stdout, r"^libtovik 1\.0\.0 \(/.*/libtovik\.so\.1\.0\.0\)\n$")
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


class TovikPlotTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()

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
        ns = "{http://www.w3.org/2000/svg}"
        lines = svg.findall(ns + "polyline")
        self.assertEqual(len(lines), 1)
        self.assertEqual(len(lines[0].get("points").split()), 3)
        texts = [t.text for t in svg.iter(ns + "text")]
        self.assertIn("<title>", texts)
        self.assertIn("a&b.csv (3 samples)", texts)
        self.assertIn("no samples", texts)
        self.assertIn("time (ms)", texts)

    def test_failures(self):
        good = self.capture("good.csv", "0,1\n")
        cases = [
            ([], 2, "no capture given"),
            (["-o"], 2, "need a value"),
            (["-x", good], 2, "unknown option"),
            ([os.path.join(self.work, "missing.csv")], 1, "missing.csv"),
            (["-o", os.path.join(self.work, "no", "such", "dir.svg"), good], 1, "dir.svg"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                result = run(TOVIK_PLOT, *args)
                self.assertEqual(result.returncode, status)
                self.assertIn(message, result.stderr)

    def test_a_mebibyte_capture_is_quick(self):
        lines = ["%.9g,%.9g" % (i * 1e-6, (i % 100) / 50.0 - 1) for i in range(80000)]
        big = self.capture("big.csv", "time_s,volts\n" + "\n".join(lines) + "\n")
        self.assertGreater(os.path.getsize(big), 1 << 20)
        start = time.monotonic()
        result, _ = self.plot(big)
        self.assertEqual(result.returncode, 0)
        self.assertLess(time.monotonic() - start, 1.0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[5:])
