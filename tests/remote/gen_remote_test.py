"""Checks of the remote sessions' generator on the real tables and on a
broken copy: a main-table function it cannot carry stops the build."""

import contextlib
import io
import os
import shutil
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools", "codegen"))
sys.dont_write_bytecode = True
import gen_remote  # noqa: E402


class Generator(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        # The status table names the engine's codes, read from ivi_engine.table beside it.
        for name in ("tovik_api.table", "status_codes.table", "ivi_engine.table"):
            shutil.copy(os.path.join(ROOT, "tables", name), self.work)

    def tearDown(self):
        shutil.rmtree(self.work)

    def generate(self):
        error = io.StringIO()
        with contextlib.redirect_stderr(error):
            status = gen_remote.main(["gen_remote.py", os.path.join(self.work, "tovik_api.table"),
                                      os.path.join(self.work, "status_codes.table"),
                                      os.path.join(ROOT, "remote", "proto", "tovik_remote.proto"),
                                      os.path.join(self.work, "out")])
        return status, error.getvalue()

    def test_the_real_tables_generate_every_file(self):
        status, error = self.generate()
        self.assertEqual(status, 0, error)
        for name in ("tovik_remote.proto", "RemoteFunctions.h", "RemoteClientEntries.inc",
                     "RemoteServerDispatch.cc", "RemoteStatus.h"):
            self.assertTrue(os.path.exists(os.path.join(self.work, "out", name)), name)

    def generate_from_broken_copy(self, old, new):
        """Generates from the table with `old` replaced by `new` once."""
        path = os.path.join(self.work, "tovik_api.table")
        with open(path, encoding="utf-8") as source:
            text = source.read()
        self.assertIn(old, text)
        with open(path, "w", encoding="utf-8") as output:
            output.write(text.replace(old, new, 1))
        return self.generate()

    def test_an_array_without_a_count_stops_the_build(self):
        status, error = self.generate_from_broken_copy(
            "waveformDataArray: ViReal64[] [20] count=waveformSize, waveformHandle",
            "waveformDataArray: ViReal64[] [20], waveformHandle")
        self.assertEqual(status, 1)
        self.assertIn("main.CreateWaveformF64", error)
        self.assertFalse(os.path.exists(os.path.join(self.work, "out", "tovik_remote.proto")))

    def test_a_file_parameter_without_its_mark_stops_the_build(self):
        # Unmarked, the server would open the name a client sends.
        status, error = self.generate_from_broken_copy("filePath: ViConstString [45] file=out",
                                                       "filePath: ViConstString [45]")
        self.assertEqual(status, 1)
        self.assertIn("main.ExportAttributeConfigurationFile: parameter 'filePath' names a file", error)

    def test_a_wait_without_its_forever_stops_the_build(self):
        # The server waits a slice at a time for as long as -1 asks.
        status, error = self.generate_from_broken_copy("maxTime: ViInt32 [3] unit=milliseconds forever=-1",
                                                       "maxTime: ViInt32 [3] unit=milliseconds")
        self.assertEqual(status, 1)
        self.assertIn("main.WaitUntilDone: @waits names no ViInt32 value parameter 'maxTime'", error)


if __name__ == "__main__":
    unittest.main()
