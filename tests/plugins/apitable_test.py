"""Checks of the API table reader on the real table and on broken copies."""

import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tools", "codegen"))
import apitable  # noqa: E402
import gen_exports  # noqa: E402
import gen_simulator  # noqa: E402

with open(apitable.DEFAULT_PATH, encoding="utf-8") as source:
    TEXT = source.read()


class RealTable(unittest.TestCase):
    def setUp(self):
        self.api = apitable.load()

    def test_parameters_and_codes(self):
        vi = self.api.export("tovik_init").param("vi")
        self.assertEqual((vi.type, vi.shape, vi.start_code, vi.return_code),
                         ("ViSession", "pointer", 36, 35))
        port = self.api.export("YM_tovik_AttachGrpcSession").param("serverPort")
        self.assertEqual((port.start_code, port.traced_bytes, port.return_code), (1, 2, None))
        data = self.api.export("tovik_WriteWaveform").param("data")
        self.assertEqual((data.c_type(), data.count), ("const ViReal64*", "size"))
        buffer = self.api.export("tovik_GetFIRFilterCoefficients").param("coefficientsArray")
        self.assertEqual((buffer.c_type(), buffer.size, buffer.is_output),
                         ("ViReal64*", "arraySize", True))
        self.assertEqual(self.api.export("SetYMRTTLSIndexHook").return_type, "void")
        # Every text buffer says how large it is: a size parameter, a byte
        # count, or the export that reports the size.
        self.assertEqual(self.api.export("tovik_error_message").param("errorMessage").bytes, 256)
        self.assertEqual(self.api.export("tovik_GetCalUserDefinedInfo").param("info").bytes,
                         "tovik_GetCalUserDefinedInfoMaxSize")

    def test_annotations_name_what_exists(self):
        # attr=, enum= and unit= point into the simulator's tables: a renamed
        # attribute or set must not leave a dangling name behind.
        tables = os.path.dirname(apitable.DEFAULT_PATH)
        messages = gen_simulator.load_messages(os.path.join(tables, "simulator_messages.table"))
        attributes = gen_simulator.load_attributes(
            os.path.join(tables, "simulated_attributes.table"), messages.unit_keys())
        known = {"attr": {row[1] for row in attributes.attrs},
                 "enum": {row[0] for row in attributes.values},
                 "unit": messages.unit_keys()}
        seen = set()
        for export in self.api.exports:
            for p in export.params:
                for note, value in p.notes.items():
                    seen.add(note)
                    with self.subTest(export=export.symbol, param=p.name, note=note):
                        if note in known:
                            self.assertIn(value, known[note])
                        elif note == "base":
                            self.assertIn(value, ("0", "1"))
                        elif note == "forever":
                            self.assertIn(export.param(p.name).name, export.notes.values())
                            int(value)
        self.assertLessEqual({"attr", "enum", "unit", "base"}, seen)
        wait = self.api.export("tovik_WaitUntilDone")
        self.assertEqual((wait.notes, wait.param("maxTime").notes),
                         ({"waits": "maxTime"}, {"unit": "milliseconds", "forever": "-1"}))
        for export in self.api.exports:
            bound = export.notes.get("waits")
            if bound is not None:
                with self.subTest(export=export.symbol):
                    self.assertEqual(export.param(bound).notes.get("unit"), "milliseconds")

    def test_entry_signatures(self):
        # Reached by two exports: the one named after the entry gives the signature.
        entry = self.api.entry("main.InitializeWithChannels")
        self.assertEqual([e.symbol for e in entry.exports],
                         ["tovik_InitializeWithChannels", "InitializeSessionForServer"])
        self.assertEqual([p.name for p in entry.params],
                         ["resourceName", "channelName", "resetDevice", "optionString", "vi"])
        self.assertEqual(self.api.entry("ym.init").params[-1].name, "errorDescription")
        own = self.api.entry("private.SetCloseFunctionPointer")
        self.assertEqual([(p.name, p.c_type()) for p in own.params], [("closeFunction", "ViAddr")])
        self.assertFalse(own.reached)
        self.assertEqual(self.api.export("YM_tovik_init").trace_name, "tovik_init")
        self.assertEqual(self.api.export("tovik_init").trace_name, "tovik_init")


class PrototypeComments(unittest.TestCase):
    """tovik.h says before a prototype what its annotations say: units,
    index base, attribute, values, a wait on the device, buffer sizes."""

    def test_what_tovik_h_says(self):
        work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work)
        self.assertEqual(gen_exports.main(["gen_exports.py", work, work, apitable.DEFAULT_PATH]), 0)
        with open(os.path.join(work, "tovik.h"), encoding="ascii") as header:
            text = header.read()
        # The comment right before each prototype, its lines joined.
        comments = {match.group(2): " ".join(line.strip(" /*") for line in match.group(1).splitlines())
                    for match in re.finditer(r"((?:^/\*.*\n(?:^ \*.*\n)*))^TOVIK_EXPORT \w+ (\w+)\(", text, re.M)}
        cases = [
            ("tovik_WaitUntilDone", "maxTime in ms (-1: without limit); waits on the device, up to maxTime."),
            ("tovik_GetChannelName", "index counts from 1; channelString: bufferSize bytes; bufferSize 0 returns "
                                     "the size the text needs."),
            ("tovik_ReadCurrentTemperature", "temperature in degrees celsius."),
            ("tovik_ConfigureFrequency", "frequency in Hz (IVIFGEN_ATTR_FUNC_FREQUENCY)."),
            ("tovik_ConfigureOutputMode", "outputMode: a value of IVIFGEN_ATTR_OUTPUT_MODE."),
            ("tovik_CreateWaveformFromFileI16", "byteOrder: TOVIK_VAL_LITTLE_ENDIAN or TOVIK_VAL_BIG_ENDIAN."),
            # The size reported counts the terminating zero: no "plus 1".
            ("tovik_GetCalUserDefinedInfo", "info: the size tovik_GetCalUserDefinedInfoMaxSize reports."),
            ("tovik_reset", "Waits on the device."),
        ]
        for function, comment in cases:
            with self.subTest(function):
                self.assertEqual(comments.get(function), comment)
        self.assertNotIn("tovik_close", comments)


class BrokenTables(unittest.TestCase):
    def assertRejected(self, old, new, message):
        self.assertIn(old, TEXT)
        with self.assertRaises(apitable.ApiTableError) as raised:
            apitable.loads(TEXT.replace(old, new, 1))
        self.assertIn(message, str(raised.exception))

    def test_rejections(self):
        cases = [
            ("export tovik_reset |", "# export tovik_reset |", "expected 232"),
            ("  init InitWithOptions", "  InitWithOptions", "has 152 entries, expected 153"),
            ("| main.reset |", "| main.noSuchEntry |", "unknown entry 'main.noSuchEntry'"),
            ("  init InitWithOptions", "  init init InitWithOptions", "appears twice"),
            ("vi: ViSession* [36>35]", "vi: ViSession* [36>]", "cannot read trace codes"),
            ("vi: ViSession* [36>35]", "vi: ViSession*", "has no trace codes"),
            ("(closeFunction: ViAddr)", "(closeFunction: ViAddr [45])", "carries trace codes"),
            ("| main.self_test |", "| - |", "calls no entry"),
            ("count=waveformSize", "count=noSuchSize", "unknown parameter 'noSuchSize'"),
            ("resourceName: ViConstString [45]", "resourceName: ViFloat [45]", "unknown type"),
            ("| opening | main.init |", "| opened | main.init |", "unknown frame"),
            ("| ym-opening | ym.init |", "| opening | ym.init |", "only Ymber frames"),
            ("export tovik_DisablePauseTrigger | - |", "export tovik_DisablePauseTrigger | 9 |",
             "an untraced frame has no trace id"),
            ("export tovik_reset | 23 |", "export tovik_reset | - |", "needs a trace id"),
            ("errorMessage: ViChar[] [>45] bytes=256", "errorMessage: ViChar[] [>45]",
             "text buffer 'errorMessage' has neither size= nor bytes="),
            ("bytes=tovik_GetCalUserDefinedInfoMaxSize", "bytes=tovik_NoSuchExport",
             "bytes= of 'info' names no export 'tovik_NoSuchExport'"),
            ("selfTestResult: ViInt16* [8>7]", "selfTestResult: ViInt16* [8>7] bytes=2",
             "has bytes= but is no array"),
            # Annotations are known names only, so a misspelt one is no silent no-op.
            ("maxTime: ViInt32 [3] unit=", "maxTime: ViInt32 [3] unitt=",
             "parameter 'maxTime': unknown annotation 'unitt=milliseconds'"),
            ("| @waits=maxTime", "| @waits=maxTime @nosuchnote",
             "'tovik_WaitUntilDone': unknown annotation '@nosuchnote'"),
            ("| @waits=maxTime", "| @waits=maxTime @waits",
             "annotation 'waits' appears twice"),
            ("attributeValue: ViInt32 [3] attr_of=attributeId", "attributeValue: ViInt32 [3] attr_of=channelName",
             "attr_of= of 'attributeValue' names no ViAttr parameter"),
        ]
        for old, new, message in cases:
            with self.subTest(new):
                self.assertRejected(old, new, message)

    def test_entry_without_parameters(self):
        self.assertRejected("ReleaseSessionForServer(vi: ViSession)", "ReleaseSessionForServer",
                            "reached by no export")


if __name__ == "__main__":
    unittest.main()
