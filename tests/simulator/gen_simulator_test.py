"""Checks of the simulator's generator on the real tables and on broken copies."""

import contextlib
import io
import os
import shutil
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools", "codegen"))
import gen_simulator  # noqa: E402

TABLES = ["products.def", "simulated_models.table", "simulated_attributes.table", "tovik_api.table",
          "status_codes.table", "ivi_engine.table", "simulator_messages.table"]


class Generator(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.tables = os.path.join(self.work, "tables")
        os.makedirs(self.tables)
        for name in TABLES:
            shutil.copy(os.path.join(ROOT, "tables", name), self.tables)
        self.entries = os.path.join(self.work, "entries.list")
        shutil.copy(os.path.join(ROOT, "simulator", "entries.list"), self.entries)

    def tearDown(self):
        shutil.rmtree(self.work)

    def path(self, name):
        return self.entries if name == "entries.list" else os.path.join(self.tables, name)

    def edit(self, name, old, new):
        path = self.path(name)
        with open(path, encoding="utf-8") as source:
            text = source.read()
        self.assertIn(old, text)
        with open(path, "w", encoding="utf-8") as output:
            output.write(text.replace(old, new, 1))

    def run_generator(self):
        errors = io.StringIO()
        with contextlib.redirect_stderr(errors):
            status = gen_simulator.main(["gen_simulator.py", "--tables", self.tables, "--entries", self.entries,
                                         "--output-dir", os.path.join(self.work, "out"),
                                         "--public-dir", os.path.join(self.work, "public")])
        return status, errors.getvalue()

    def test_real_tables(self):
        status, errors = self.run_generator()
        self.assertEqual((status, errors), (0, ""))
        with open(os.path.join(self.work, "public", "tovik_attributes.h"), encoding="utf-8") as header:
            text = header.read().replace("\n * ", " ")  # comment lines joined
        self.assertIn("#define IVIFGEN_ATTR_FUNC_FREQUENCY ((ViAttr)1250104UL)", text)
        self.assertIn("#define IVIFGEN_VAL_WFM_SINE (1)", text)
        # Units, ranges per model and defaults in the comments; the engine's inherent attributes.
        self.assertIn("in Hz. Accepted: 1e-06 to 80000000 Hz (GA (1CH), GA (2CH)); ", text)
        self.assertIn("At start-up and after a reset: 1000 Hz.", text)
        self.assertIn("#define IVI_ATTR_CHANNEL_COUNT 1050203\n", text)
        # The attributes under the titles of their groups, in the table's order.
        headings = [line for line in text.splitlines() if line.startswith("/* ---- ")]
        self.assertEqual(len(headings), 6)
        self.assertTrue(headings[1].startswith("/* ---- IviFgen attributes"))
        self.assertLess(text.index(headings[1]), text.index("#define IVIFGEN_ATTR_OUTPUT_MODE "))
        self.assertTrue(text.isascii())
        # The simulator's status codes are in tovik_status.h, not here.
        self.assertNotIn("IVIFGEN_ERROR_WFM_IN_USE", text)
        with open(os.path.join(self.work, "out", "SimulatorMessages.h"), encoding="utf-8") as header:
            messages = header.read()
        self.assertIn("inline Text outOfRange(Arg param, Arg value, Arg accepted)", messages)
        with open(os.path.join(self.work, "out", "SimulatorTables.cc"), encoding="utf-8") as source:
            tables = source.read()
        # Placeholders numbered in the record's order, in every language.
        self.assertIn('"{0} = {1} ist ungültig: zulässig {2}"', tables)

    def test_readme_model_table_follows_the_tables(self):
        products = gen_simulator.load_products(os.path.join(ROOT, "tables", "products.def"))
        models = gen_simulator.load_models(os.path.join(ROOT, "tables", "simulated_models.table"), products)
        with open(os.path.join(ROOT, "simulator", "README.md"), encoding="utf-8") as readme:
            text = readme.read()
        rows = [line for line in text.splitlines() if line.startswith("| `G")]
        self.assertEqual(rows, gen_simulator.model_table_rows(models))

    def test_one_japanese_word_for_channel(self):
        # チャンネル, as the translator's own terms say it; never チャネル beside it.
        texts = {name: os.path.join(ROOT, "tables", name) for name in ("status_codes.table", "simulator_messages.table")}
        texts["commonTerms_jpn.lua"] = os.path.join(ROOT, "src", "luatranslator", "modules", "commonTerms_jpn.lua")
        for name, path in texts.items():
            with open(path, encoding="utf-8") as source:
                text = source.read()
            with self.subTest(name):
                self.assertNotIn("チャネル", text)
                self.assertIn("チャンネル", text)

    def test_broken_tables(self):
        models, attributes = "simulated_models.table", "simulated_attributes.table"
        messages = "simulator_messages.table"
        cases = [
            (models, 'model "GP" |', '# model "GP" |', "model 'GP' has no row"),
            (models, 'model "GE" |', 'model "GZ" |', "model 'GZ' is not in products.def"),
            (models, "| memory 2097152 |", "| memory 2097152 | colour 3 |", "unknown figure 'colour 3'"),
            (models, "frequency 1e-6 15e6", "frequency 15e6 1e-6", "minimum above maximum"),
            (models, 'waveform_size 32 | firmware "GP', 'waveform_size 12 | firmware "GP',
             "no multiple of the quantum"),
            (attributes, "| 1250105 |", "| 1250104 |", "attribute id 1250104 is used by"),
            (attributes, "enum OUTPUT_MODE", "enum OUTPUT_MODES", "names no value set"),
            (attributes, "[-180, 180]", "[-180, model.phase]", "unknown model figure 'model.phase'"),
            (attributes, "| IVIFGEN_VAL_WFM_SINE | 1 |", "| IVIFGEN_VAL_WFM_SINE | one |", "bad value 'one'"),
            (messages, "  de {param} ist NULL\n", "", "'null_pointer' has no text in de"),
            (messages, "  fr {param} vaut NULL", "  fr {parameter} vaut NULL", "unknown placeholder {parameter}"),
            (messages, "  ja {param} が NULL です", "  ja NULL です", "placeholder {param} is not used"),
            (messages, "  en {param} is NULL", "  en {param} is {NULL}", "unknown placeholder {NULL}"),
            (messages, "  en {param} is NULL", "  en {param} is NULL}", "appear only around placeholders"),
            (messages, "message text_empty |", "message null_pointer |", "'null_pointer' is defined twice"),
            (messages, "  zh Hz\n", "  zh Hz\n  zh Hz\n", "a second 'zh' text"),
            (attributes, "engine_attr IVI_ATTR_CACHE |", "engine_attr IVI_ATTR_CASH |",
             "'IVI_ATTR_CASH' is no attribute of ivi_engine.table"),
            (attributes, "note TOVIK_ATTR_FREE_MEMORY |", "note TOVIK_ATTR_FREE_MEMORIES |",
             "a note on 'TOVIK_ATTR_FREE_MEMORIES'"),
            (attributes, "[model.frequency.min, model.frequency.max] | hertz",
             "[model.frequency.min, model.frequency.max] | furlongs", "unknown unit 'furlongs'"),
            (attributes, "[-10e-9, 10e-9] step 10e-12", "[-10e-9, 10e-9] step 0",
             "a step follows an interval of a ViReal64"),
            (attributes, "| ViInt32 | session | rw | TOVIK_VAL_HIGH_RESOLUTION | enum CLOCK_MODE",
             "| ViInt32 | session | rw | TOVIK_VAL_HIGH_RESOLUTION | [0, 2] step 1", "a step follows an interval"),
            (attributes, '"ClkIn" | IVIFGEN_VAL_REF_CLOCK_EXTERNAL', '"ClkIn" | IVIFGEN_VAL_REF_CLOCK_OUTSIDE',
             "names no value 'IVIFGEN_VAL_REF_CLOCK_OUTSIDE'"),
            (attributes, "interchange IVIFGEN_ATTR_OUTPUT_MODE = IVIFGEN_VAL_OUTPUT_ARB |",
             "interchange IVIFGEN_ATTR_OUTPUT_MODE = IVIFGEN_VAL_WFM_SINE |", "'IVIFGEN_VAL_WFM_SINE' is no value"),
            (attributes, "IVIFGEN_ATTR_BURST_COUNT IVIFGEN_ATTR_TRIGGER_SOURCE",
             "IVIFGEN_ATTR_BURST_COUNT TOVIK_ATTR_MEMORY_SIZE", "'TOVIK_ATTR_MEMORY_SIZE' is no writable attribute"),
            (models, "| ext_cal_interval 12 | cal_info_size 32", "| ext_cal_interval 0 | cal_info_size 32",
             "figure 'ext_cal_interval': 0 is not a positive 32-bit count"),
            (attributes, "group Inherent IVI attributes: the instrument and the session\n", "",
             "'IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION' comes before any group row"),
            (attributes, "group Clocks and routing\n", "group Scripts, filters and streaming\n",
             "the group 'Scripts, filters and streaming' is opened twice"),
            ("entries.list", "main.ConfigureFrequency", "main.ConfigureFrequence",
             "'main.ConfigureFrequence' is no entry"),
            ("entries.list", "private.SetCloseFunctionPointer", "", "SetCloseFunctionPointer is not listed"),
        ]
        for name, old, new, message in cases:
            with self.subTest(message):
                self.tearDown()
                self.setUp()
                self.edit(name, old, new)
                status, errors = self.run_generator()
                self.assertEqual(status, 1)
                self.assertIn(message, errors)

if __name__ == "__main__":
    unittest.main()
