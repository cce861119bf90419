#!/usr/bin/env python3
"""Generate the simulated generator's tables and exported entry points.

Reads
  tables/simulated_models.table      figures per model label
  tables/products.def                the labels, their buses and plugin families
  tables/simulated_attributes.table  attributes, values, texts, device errors
  tables/simulator_messages.table    the elaborations and units, localized
  tables/status_codes.table          every status code's description, in the
                                     languages the library ships error files
                                     for (English for the others); the
                                     simulator's own codes are its device
                                     records, whose constants are in
                                     tovik_status.h
  tables/tovik_api.table             the entries' parameter lists
  simulator/entries.list             the entries the simulator implements
and writes into PUBLIC_DIR
  tovik_attributes.h     the public C constants of the attribute table
                         (attributes, values, device errors)
and into OUTPUT_DIR
  SimulatorTables.cc     the models, attributes, values, texts, status
                         descriptions and message templates
  SimulatorMessages.h    the message and unit identifiers and one function per
                         message (sim::msg::<name>)
  SimulatorEntries.h     the declarations of sim::entry::<Entry>
  SimulatorExports.cc    one exported C function per listed entry, named by
                         the family prefixes SIM_PREFIX / SIM_YM_PREFIX

Usage: gen_simulator.py --tables DIR --entries FILE --output-dir DIR --public-dir DIR
"""

import argparse
import os
import re
import shlex
import sys
import textwrap

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import apitable  # noqa: E402
import gen_status_codes  # noqa: E402
from gen_ivi_engine import c_string, write_if_changed  # noqa: E402


class TableError(Exception):
    pass


def fail(path, line, message):
    raise TableError(f"{path}:{line}: {message}")


def rows(path):
    """(line number, fields) of every row, '#' comments and blanks removed."""
    with open(path, encoding="utf-8") as source:
        for number, raw in enumerate(source, 1):
            line = raw.split("#", 1)[0].strip()
            if line:
                yield number, [field.strip() for field in line.split("|")]


# ------------------------------------------------------------------ models

# Figure key -> (C++ member names, kind of each value).
FIGURES = {
    "channels": (["channels"], "int"),
    "frequency": (["frequency.min", "frequency.max"], "real"),
    "amplitude": (["amplitude"], "real"),
    "peak": (["peak"], "real"),
    "sample_rate": (["sampleRate.min", "sampleRate.max"], "real"),
    "memory": (["memory"], "int"),
    "waveform_quantum": (["waveformQuantum"], "int"),
    "waveform_size": (["minWaveformSize"], "int"),
    "waveforms": (["maxWaveforms"], "int"),
    "sequences": (["maxSequences"], "int"),
    "sequence_length": (["sequenceLength.min", "sequenceLength.max"], "int"),
    "loop_count": (["maxLoopCount"], "int"),
    "freq_lists": (["maxFreqLists"], "int"),
    "freq_list_length": (["freqListLength.min", "freqListLength.max"], "int"),
    "freq_list_duration": (["freqListDuration.min", "freqListDuration.max", "freqListDurationQuantum"],
                           "real"),
    "firmware": (["firmware"], "text"),
    "ext_cal_interval": (["extCalInterval"], "int"),
    "cal_info_size": (["calInfoSize"], "int"),
}
MEMBER_ORDER = [member for members, _ in FIGURES.values() for member in members]

# model.<figure>[.min|.max] as used in the attribute table -> sim::Figure.
FIGURE_REFERENCES = {
    "model.channels": "kChannels",
    "model.frequency.min": "kFrequencyMin",
    "model.frequency.max": "kFrequencyMax",
    "model.amplitude": "kAmplitude",
    "model.peak": "kPeak",
    "model.sample_rate.min": "kSampleRateMin",
    "model.sample_rate.max": "kSampleRateMax",
    "model.memory": "kMemory",
    "model.waveform_quantum": "kWaveformQuantum",
    "model.waveform_size": "kWaveformSize",
    "model.waveforms": "kWaveforms",
    "model.sequences": "kSequences",
    "model.sequence_length.min": "kSequenceLengthMin",
    "model.sequence_length.max": "kSequenceLengthMax",
    "model.loop_count": "kLoopCount",
    "model.freq_lists": "kFreqLists",
    "model.name": "kName",
    "model.firmware": "kFirmware",
}

INT32_MAX = 2**31 - 1


def parse_figure(path, number, text):
    try:
        words = shlex.split(text)
    except ValueError as error:
        fail(path, number, f"cannot read '{text}': {error}")
    if not words or words[0] not in FIGURES:
        fail(path, number, f"unknown figure '{text}'")
    key, values = words[0], words[1:]
    members, kind = FIGURES[key]
    if len(values) != len(members):
        fail(path, number, f"figure '{key}' takes {len(members)} value(s)")
    parsed = []
    for value in values:
        if kind == "text":
            parsed.append(value)
            continue
        try:
            number_value = float(value) if kind == "real" else int(float(value))
        except ValueError:
            fail(path, number, f"figure '{key}': '{value}' is no number")
        if kind == "int" and not 0 < number_value <= INT32_MAX:
            fail(path, number, f"figure '{key}': {value} is not a positive 32-bit count")
        if kind == "real" and not number_value > 0:
            fail(path, number, f"figure '{key}': {value} is not positive")
        parsed.append(number_value)
    if len(parsed) >= 2 and kind != "text" and parsed[0] > parsed[1]:
        fail(path, number, f"figure '{key}': minimum above maximum")
    return dict(zip(members, parsed))


def load_products(path):
    """label -> [buses in table order, plugin family, default flag], in table order."""
    products = {}
    pattern = re.compile(r'^TOVIK_PRODUCT\("([^"]+)",\s*"([^"]+)",\s*\w+,\s*(\w+),\s*\d,\s*\d,\s*(\d)\)')
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            if not line.startswith("TOVIK_PRODUCT("):
                continue
            match = pattern.match(line.strip())
            if not match:
                fail(path, number, "cannot read the product row")
            label, bus, family, default = match.groups()
            row = products.setdefault(label, [[], family, False])
            if row[1] != family:
                fail(path, number, f"model '{label}' belongs to two plugin families")
            row[0].append(bus)
            row[2] = row[2] or default == "1"
    return products


def load_models(path, products):
    defaults, models = None, {}
    for number, fields in rows(path):
        head = fields[0]
        figures = {}
        for text in fields[1:]:
            figures.update(parse_figure(path, number, text))
        if head == "defaults":
            if defaults is not None:
                fail(path, number, "a second defaults row")
            defaults = figures
            continue
        match = re.match(r'^model\s+"([^"]+)"$', head)
        if not match:
            fail(path, number, f"a row starts with defaults or model \"<label>\", not '{head}'")
        label = match.group(1)
        if label in models:
            fail(path, number, f"model '{label}' appears twice")
        if label not in products:
            fail(path, number, f"model '{label}' is not in products.def")
        models[label] = (number, figures)
    if defaults is None:
        fail(path, 0, "no defaults row")
    for label in products:
        if label not in models:
            fail(path, 0, f"products.def model '{label}' has no row")
    result = []
    for label in products:  # the product table's order
        number, figures = models[label]
        merged = dict(defaults)
        merged.update(figures)
        missing = [m for m in MEMBER_ORDER if m not in merged]
        if missing:
            fail(path, number, f"model '{label}' lacks {', '.join(missing)}")
        if merged["minWaveformSize"] % merged["waveformQuantum"]:
            fail(path, number, f"model '{label}': the smallest waveform is no multiple of the quantum")
        if merged["minWaveformSize"] > merged["memory"]:
            fail(path, number, f"model '{label}': the smallest waveform exceeds the memory")
        if merged["amplitude"] > 2 * merged["peak"]:
            fail(path, number, f"model '{label}': the amplitude exceeds twice the peak")
        buses, family, default = products[label]
        result.append((label, buses, family, default, merged))
    return result


# ---------------------------------------------------------------- messages

# The languages of the message table and of the status descriptions, in the
# order of sim::Language.
LANGUAGE_KEYS = ["en", "fr", "de", "ja", "ko", "zh"]
MAX_PLACEHOLDERS = 10
_KEY = re.compile(r"^[a-z][a-z0-9_]*$")
_PLACEHOLDER = re.compile(r"\{([^{}]*)\}")


def camel(key, capital=False):
    words = key.split("_")
    text = words[0] + "".join(word.title() for word in words[1:])
    return text[0].upper() + text[1:] if capital else text


class Messages:
    def __init__(self):
        self.units = []     # (key, {language: text})
        self.messages = []  # (key, [placeholder], {language: text})

    def unit_keys(self):
        return {key for key, _ in self.units}


def record_lines(path):
    """(line number, indented?, text) of every line that is not blank or a
    comment: a record's head, or (indented) a line that belongs to it."""
    with open(path, encoding="utf-8") as source:
        for number, raw in enumerate(source, 1):
            if raw.strip() and not raw.strip().startswith("#"):
                yield number, raw[0].isspace(), raw.strip()


def load_messages(path):
    table = Messages()
    keys = set()
    current = None  # the texts of the record being read
    for number, indented, line in record_lines(path):
        if indented:
            if current is None:
                fail(path, number, "a text before any record")
            language, _, text = line.partition(" ")
            if language not in LANGUAGE_KEYS:
                fail(path, number, f"unknown language '{language}'")
            if language in current:
                fail(path, number, f"a second '{language}' text")
            if not text.strip():
                fail(path, number, f"an empty '{language}' text")
            current[language] = (number, text.strip())
            continue
        kind, _, rest = line.partition(" ")
        key, _, placeholders = [field.strip() for field in rest.partition("|")]
        if kind not in ("unit", "message"):
            fail(path, number, f"unknown record '{kind}'")
        if not _KEY.match(key):
            fail(path, number, f"bad key '{key}'")
        if key in keys:
            fail(path, number, f"'{key}' is defined twice")
        keys.add(key)
        current = {}
        if kind == "unit":
            if placeholders:
                fail(path, number, "a unit takes no placeholders")
            table.units.append((key, current))
            continue
        names = placeholders.split()
        if len(names) > MAX_PLACEHOLDERS:
            fail(path, number, f"more than {MAX_PLACEHOLDERS} placeholders")
        if len(set(names)) != len(names) or not all(re.match(r"^[a-z][a-z0-9_]*$", n) for n in names):
            fail(path, number, f"bad placeholder list '{placeholders}'")
        table.messages.append((key, names, current))

    def check_texts(key, names, texts):
        missing = [language for language in LANGUAGE_KEYS if language not in texts]
        if missing:
            fail(path, 0, f"'{key}' has no text in {', '.join(missing)}")
        for language, (number, line) in texts.items():
            used = _PLACEHOLDER.findall(line)
            if _PLACEHOLDER.sub("", line).count("{") or _PLACEHOLDER.sub("", line).count("}"):
                fail(path, number, "'{' and '}' appear only around placeholders")
            unknown = [name for name in used if name not in names]
            if unknown:
                fail(path, number, f"unknown placeholder {{{unknown[0]}}}")
            unused = [name for name in names if name not in used]
            if unused:
                fail(path, number, f"placeholder {{{unused[0]}}} is not used")

    for key, texts in table.units:
        check_texts(key, [], texts)
    for key, names, texts in table.messages:
        check_texts(key, names, texts)
    return table


def indexed(line, names):
    """A template line with {name} replaced by {index} in the record's order."""
    return _PLACEHOLDER.sub(lambda match: "{%d}" % names.index(match.group(1)), line)


def messages_header(messages):
    out = ["// Generated by tools/codegen/gen_simulator.py from tables/simulator_messages.table.",
           "// The simulator's localized texts: one function per message, whose",
           "// arguments are its placeholders in the table's order.",
           "#pragma once",
           "",
           "#include <cstddef>",
           "#include <cstdint>",
           "",
           '#include "Text.h"',
           "",
           "namespace sim {",
           "",
           "enum class MessageId : uint16_t {"]
    out += [f"  k{camel(key, True)}," for key, _, _ in messages.messages]
    out += ["};", "", "enum class Unit : uint8_t {", "  kNone,"]
    out += [f"  k{camel(key, True)},  // {texts['en'][1]}" for key, texts in messages.units]
    out += ["};",
            "",
            "// Each message's text per language, placeholders numbered {0}, {1}...",
            "extern const char* const kMessageTemplates[][kLanguageCount];",
            "extern const size_t kMessageTemplateCount;",
            "// Each unit's text per language, kNone first (empty).",
            "extern const char* const kUnitTexts[][kLanguageCount];",
            "",
            "namespace msg {",
            ""]
    for key, names, texts in messages.messages:
        params = ", ".join(f"Arg {name}" for name in names)
        args = ", ".join(f"std::move({name}.text)" for name in names)
        out.append(f"// {texts['en'][1]}")
        out.append(f"inline Text {camel(key)}({params}) {{ return Text(MessageId::k{camel(key, True)}, {{{args}}}); }}")
    out += ["", "}  // namespace msg", "}  // namespace sim", ""]
    return "\n".join(out)


def messages_source(messages):
    out = ["const char* const kMessageTemplates[][kLanguageCount] = {"]
    for key, names, texts in messages.messages:
        row = ", ".join(c_string(indexed(texts[language][1], names)) for language in LANGUAGE_KEYS)
        out.append(f"    {{{row}}},  // {key}")
    out += ["};", f"const size_t kMessageTemplateCount = {len(messages.messages)};", "",
            "const char* const kUnitTexts[][kLanguageCount] = {",
            "    {" + ", ".join('""' for _ in LANGUAGE_KEYS) + "},  // none"]
    for key, texts in messages.units:
        row = ", ".join(c_string(texts[language][1]) for language in LANGUAGE_KEYS)
        out.append(f"    {{{row}}},  // {key}")
    out += ["};", ""]
    return out


def model_table_rows(models):
    """The rows of the model table of simulator/README.md, which a test
    keeps equal to these."""
    rows_out = []
    for label, buses, family, default, f in models:
        rows_out.append(
            f"| `{label}`{' (default)' if default else ''} | {', '.join(buses)} | {family} | {f['channels']} | "
            f"{number_text(f['frequency.max'])} | {number_text(f['amplitude'])} | {number_text(f['peak'])} | "
            f"{number_text(f['sampleRate.max'])} | {f['memory']} | {f['waveformQuantum']} | {f['minWaveformSize']} |")
    return rows_out


# -------------------------------------------------------------- attributes

ATTR_TYPES = {"ViInt32": "kInt32", "ViReal64": "kReal64", "ViBoolean": "kBoolean",
              "ViString": "kString"}
HANDLE_KINDS = {"waveform": "kWaveform", "sequence": "kSequence", "freq_list": "kFreqList"}
_INTERVAL = re.compile(r"^([\[(])\s*([^,]+?)\s*,\s*([^,]+?)\s*([\])])$")


class Attributes:
    def __init__(self):
        self.attrs = []      # (number, name, id, type, scope, access, default, check)
        self.values = []     # (set, name, value, meaning)
        self.texts = []      # (set, text, value name or None)
        self.interchange = []  # (number, [(attribute, value name)], [attribute])
        self.statuses = []   # (name, code, [text per language]), from status_codes.table
        self.device_errors = []  # (name, code, message)
        self.engine_attrs = []   # (number, name, what): inherent attributes the IVI engine serves
        self.notes = {}          # attribute name -> [sentence], for the header
        self.groups = []         # the group titles, in the table's order
        self.group_of = {}       # attribute name (attr or engine_attr) -> its group's title


def c_number(value):
    text = repr(float(value))
    return text if ("e" in text or "." in text or "inf" in text) else text + ".0"


def load_attributes(path, unit_keys=frozenset()):
    table = Attributes()
    names = set()

    def unique(number, name):
        if not re.match(r"^[A-Z][A-Z0-9_]*$", name):
            fail(path, number, f"bad constant name '{name}'")
        if name in names:
            fail(path, number, f"'{name}' is defined twice")
        names.add(name)

    def grouped(number, name):
        if not table.groups:
            fail(path, number, f"'{name}' comes before any group row")
        table.group_of[name] = table.groups[-1]

    for number, fields in rows(path):
        kind, _, first = fields[0].partition(" ")
        fields = [first.strip()] + fields[1:]
        if kind == "group":
            title = " | ".join(fields).strip()
            if not title or "|" in title:
                fail(path, number, "a group row is: group <title without '|'>")
            if title in table.groups:
                fail(path, number, f"the group '{title}' is opened twice")
            table.groups.append(title)
        elif kind == "attr":
            if len(fields) not in (7, 8):
                fail(path, number, "an attr row has 7 fields, or 8 with a unit")
            name, ident, type_, scope, access, default, check = fields[:7]
            unit = fields[7] if len(fields) == 8 else ""
            if unit and unit not in unit_keys:
                fail(path, number, f"unknown unit '{unit}'")
            unique(number, name)
            if type_ not in ATTR_TYPES:
                fail(path, number, f"unknown type '{type_}'")
            if scope not in ("channel", "session"):
                fail(path, number, f"unknown scope '{scope}'")
            if access not in ("rw", "ro"):
                fail(path, number, f"unknown access '{access}'")
            if not ident.isdigit():
                fail(path, number, f"bad attribute id '{ident}'")
            table.attrs.append((number, name, int(ident), type_, scope, access, default, check, unit))
            grouped(number, name)
        elif kind == "value":
            if len(fields) != 4:
                fail(path, number, "a value row has 4 fields")
            set_name, name, value, meaning = fields
            unique(number, name)
            try:
                table.values.append((set_name, name, int(value, 0), meaning))
            except ValueError:
                fail(path, number, f"bad value '{value}'")
        elif kind == "text":
            if len(fields) not in (2, 3) or not re.match(r'^"[^"\\]*"$', fields[1]):
                fail(path, number, 'a text row is: text <SET> | "<text>" [| <VALUE NAME>]')
            table.texts.append((fields[0], fields[1][1:-1], fields[2] if len(fields) == 3 else None))
        elif kind == "interchange":
            if len(fields) != 2:
                fail(path, number, "an interchange row is: interchange <condition> | <ATTRIBUTE>...")
            condition, required = fields
            conditions = []
            if condition != "always":
                for part in condition.split(" and "):
                    match = re.match(r"^([A-Z][A-Z0-9_]*)\s*=\s*([A-Z][A-Z0-9_]*)$", part.strip())
                    if not match:
                        fail(path, number, f"a condition is always, or <ATTRIBUTE> = <VALUE> [and ...], not '{part}'")
                    conditions.append(match.groups())
                if len(conditions) > 2:
                    fail(path, number, "an interchange rule has two conditions at most")
            if not required.split():
                fail(path, number, "an interchange rule names the attributes it requires")
            table.interchange.append((number, conditions, required.split()))
        elif kind == "engine_attr":
            if len(fields) != 2:
                fail(path, number, "an engine_attr row is: engine_attr <NAME> | <what it gives>")
            unique(number, fields[0])
            table.engine_attrs.append((number, fields[0], fields[1]))
            grouped(number, fields[0])
        elif kind == "note":
            if len(fields) != 2 or not fields[1]:
                fail(path, number, "a note row is: note <NAME> | <sentence without '|'>")
            table.notes.setdefault(fields[0], []).append((number, fields[1]))
        elif kind == "device_error":
            if len(fields) != 3:
                fail(path, number, f"a {kind} row has 3 fields")
            name, code, message = fields
            unique(number, name)
            try:
                value = int(code, 0)
            except ValueError:
                fail(path, number, f"bad code '{code}'")
            table.device_errors.append((name, value, message))
        else:
            fail(path, number, f"unknown row kind '{kind}'")

    ids = {}
    value_names = {name: (set_name, value) for set_name, name, value, _ in table.values}
    value_sets = {set_name for set_name, *_ in table.values}
    text_sets = {set_name for set_name, _, _ in table.texts}
    for set_name, text, value in table.texts:
        if value is not None and value not in value_names:
            fail(path, 0, f"text \"{text}\" of {set_name} names no value '{value}'")
    for number, name, ident, type_, scope, access, default, check, _ in table.attrs:
        if ident in ids:
            fail(path, number, f"attribute id {ident} is used by {ids[ident]} too")
        ids[ident] = name
        if not (1050000 < ident < 1100000 or 1150000 < ident < 1200000 or 1250000 < ident < 1300000):
            fail(path, number, f"attribute id {ident} is outside the IVI, driver and IviFgen ranges")
        words = check.split()
        if words and words[0] == "enum" and (len(words) != 2 or words[1] not in value_sets):
            fail(path, number, f"check '{check}' names no value set")
        if words and words[0] == "text" and (len(words) != 2 or words[1] not in text_sets):
            fail(path, number, f"check '{check}' names no text set")
        if default in value_names and words[:1] == ["enum"] and value_names[default][0] != words[1]:
            fail(path, number, f"default {default} is not a value of {words[1]}")
    described = {name for _, name, *_ in table.attrs} | {name for _, name, _ in table.engine_attrs}
    for name, notes in table.notes.items():
        if name not in described:
            fail(path, notes[0][0], f"a note on '{name}', which is no attr or engine_attr row")
    table.value_names = value_names
    check_interchange(path, table)
    return table


def check_interchange(path, table):
    """Interchange rules name writable enumerated attributes by their values,
    and require writable attributes."""
    attrs = {name: (access, check) for _, name, _, _, _, access, _, check, _ in table.attrs}
    for number, conditions, required in table.interchange:
        for attribute, value in conditions:
            if attribute not in attrs or not attrs[attribute][1].startswith("enum "):
                fail(path, number, f"'{attribute}' is no enumerated attribute")
            if table.value_names.get(value, (None,))[0] != attrs[attribute][1].split()[1]:
                fail(path, number, f"'{value}' is no value of {attribute}")
        for attribute in required:
            if attribute not in attrs or attrs[attribute][0] != "rw":
                fail(path, number, f"'{attribute}' is no writable attribute")


def load_engine_attributes(path, table, attributes_path):
    """(name, id, type, access) of the engine_attr rows, from ivi_engine.table."""
    engine = {}
    for _, fields in rows(path):
        head = fields[0].split()
        if head[:1] == ["attr"] and len(head) == 2 and len(fields) >= 4:
            engine[head[1]] = (str(int(fields[1], 0)), fields[2], fields[3])  # as gen_ivi_engine prints it
    result = []
    for number, name, what in table.engine_attrs:
        if name not in engine:
            fail(attributes_path, number, f"'{name}' is no attribute of ivi_engine.table")
        result.append((name, *engine[name], what))
    return result


def bound_expression(path, number, text):
    text = text.strip()
    sign = -1.0 if text.startswith("-model.") else 1.0
    reference = text[1:] if sign < 0 else text
    if reference.startswith("model."):
        if reference not in FIGURE_REFERENCES:
            fail(path, number, f"unknown model figure '{reference}'")
        return f"{{0.0, Figure::{FIGURE_REFERENCES[reference]}, true, {c_number(sign)}}}"
    try:
        return f"{{{c_number(float(text))}, Figure::kChannels, false, 1.0}}"
    except ValueError:
        fail(path, number, f"bad bound '{text}'")


def check_expression(path, number, check, type_):
    none = "{CheckKind::kNone, false, false, {}, {}, nullptr, nullptr, 0, HandleKind::kWaveform}"
    if check == "-":
        return none, None
    step = re.match(r"^(.*\S)\s+step\s+(\S+)$", check)
    quantum = None
    if step:
        check = step.group(1)
        try:
            quantum = float(step.group(2))
        except ValueError:
            quantum = -1.0
        if not quantum > 0 or type_ != "ViReal64" or not _INTERVAL.match(check):
            fail(path, number, "a step follows an interval of a ViReal64, and is a positive number")
    interval = _INTERVAL.match(check)
    if interval:
        if type_ not in ("ViInt32", "ViReal64"):
            fail(path, number, "an interval checks numbers only")
        open_low, low, high, open_high = interval.groups()
        return (f"{{CheckKind::kInterval, {'true' if open_low == '[' else 'false'}, "
                f"{'true' if open_high == ']' else 'false'}, {bound_expression(path, number, low)}, "
                f"{bound_expression(path, number, high)}, nullptr, nullptr, 0, HandleKind::kWaveform"
                f"{', ' + c_number(quantum) if quantum else ''}}}"), None
    if check == "channel_list" and type_ == "ViString":
        return "{CheckKind::kChannelList, false, false, {}, {}, nullptr, nullptr, 0, HandleKind::kWaveform}", None
    words = check.split()
    if words[0] == "enum" and type_ == "ViInt32":
        return (f"{{CheckKind::kEnum, false, false, {{}}, {{}}, {c_string(words[1])}, nullptr, 0, "
                f"HandleKind::kWaveform}}"), None
    if words[0] == "text" and type_ == "ViString":
        return (f"{{CheckKind::kText, false, false, {{}}, {{}}, {c_string(words[1])}, nullptr, 0, "
                f"HandleKind::kWaveform}}"), None
    if words[0] == "one_of" and len(words) > 1 and type_ in ("ViInt32", "ViReal64"):
        try:
            values = [float(word) for word in words[1:]]
        except ValueError:
            fail(path, number, f"bad one_of list '{check}'")
        return None, values
    if words[0] == "handle" and len(words) == 2 and words[1] in HANDLE_KINDS and type_ == "ViInt32":
        return (f"{{CheckKind::kHandle, false, false, {{}}, {{}}, nullptr, nullptr, 0, "
                f"HandleKind::{HANDLE_KINDS[words[1]]}}}"), None
    fail(path, number, f"cannot read check '{check}' for a {type_}")


def default_expression(path, number, default, type_, value_names):
    if default == "computed":
        return "{DefaultKind::kComputed, 0.0, nullptr, Figure::kChannels}"
    if default == "first_channel":
        if type_ != "ViBoolean":
            fail(path, number, "first_channel is a boolean default")
        return "{DefaultKind::kFirstChannel, 1.0, nullptr, Figure::kChannels}"
    if default in FIGURE_REFERENCES:
        return f"{{DefaultKind::kFigure, 0.0, nullptr, Figure::{FIGURE_REFERENCES[default]}}}"
    if type_ == "ViString":
        if not re.match(r'^"[^"\\]*"$', default):
            fail(path, number, f"a text default is quoted, not {default}")
        return f"{{DefaultKind::kText, 0.0, {c_string(default[1:-1])}, Figure::kChannels}}"
    if type_ == "ViBoolean":
        if default not in ("TRUE", "FALSE"):
            fail(path, number, f"a boolean default is TRUE or FALSE, not {default}")
        return f"{{DefaultKind::kNumber, {'1.0' if default == 'TRUE' else '0.0'}, nullptr, Figure::kChannels}}"
    if default in value_names:
        return f"{{DefaultKind::kNumber, {c_number(value_names[default][1])}, nullptr, Figure::kChannels}}"
    try:
        return f"{{DefaultKind::kNumber, {c_number(float(default))}, nullptr, Figure::kChannels}}"
    except ValueError:
        fail(path, number, f"cannot read default '{default}'")


# ----------------------------------------------------------------- writers

HEADER_NOTE = "/* Generated by tools/codegen/gen_simulator.py from tables/simulated_attributes.table. */"


def guarded(name, define):
    """IVI's own names (IVI_..., IVIFGEN_...) may come from the IVI headers too."""
    if name.startswith("TOVIK_"):
        return [define]
    return [f"#ifndef {name}", define, "#endif"]


def number_text(value):
    """A number as the simulator's elaborations show it."""
    return "%.10g" % value


def figure_value(reference, label, figures, buses):
    """The value of model.<figure>[.min|.max] for one model."""
    key = reference[len("model."):]
    if key == "name":
        return f"{buses[0]}-{label}"
    end = ""
    if key.endswith((".min", ".max")):
        key, end = key[:-4], key[-3:]
    members, _ = FIGURES[key]
    return figures[members[1] if end == "max" else members[0]]


def bound_text(text, label, figures, buses):
    text = text.strip()
    sign = -1 if text.startswith("-model.") else 1
    reference = text.lstrip("-")
    value = sign * figure_value(reference, label, figures, buses) if reference.startswith("model.") else float(text)
    return number_text(value)


def per_model(models, describe):
    """`describe` of each model, grouped: "A" when every model gives A, else
    "A (models); B (models)"."""
    groups = {}
    for label, buses, _, _, figures in models:
        groups.setdefault(describe(label, figures, buses), []).append(label)
    if len(groups) == 1:
        return next(iter(groups))
    return "; ".join(f"{text} ({', '.join(labels)})" for text, labels in groups.items())


def in_unit(text, unit):
    return f"{text} {unit}" if unit else text


def accepted_text(check, unit, models):
    if check == "-":
        return "any value"
    if check == "channel_list":
        return 'channel names separated by commas, "" for every channel'
    step = re.match(r"^(.*\S)\s+step\s+(\S+)$", check)
    if step:
        return accepted_text(step.group(1), unit, models) + \
            f", coerced to a multiple of {in_unit(number_text(float(step.group(2))), unit)}"
    interval = _INTERVAL.match(check)
    if interval:
        open_low, low, high, open_high = interval.groups()

        def describe(label, figures, buses):
            low_text = bound_text(low, label, figures, buses) + ("" if open_low == "[" else " (excluded)")
            high_text = bound_text(high, label, figures, buses) + ("" if open_high == "]" else " (excluded)")
            return in_unit(f"{low_text} to {high_text}", unit)
        return per_model(models, describe)
    words = check.split()
    if words[0] == "enum":
        return f"the {words[1]} values below"
    if words[0] == "one_of":
        return in_unit(", ".join(number_text(float(w)) for w in words[1:]), unit)
    if words[0] == "handle":
        kind = {"freq_list": "frequency list"}.get(words[1], words[1])
        return f"0 (none) or a {kind} handle the session created"
    return None  # text: listed by the caller


def default_text(default, unit, models):
    if default == "computed":
        return "computed from the session's state"
    if default == "first_channel":
        return 'VI_TRUE on channel "0", VI_FALSE on the others'
    if default in ("TRUE", "FALSE"):
        return "VI_" + default
    if default in FIGURE_REFERENCES:
        def describe(label, figures, buses):
            value = figure_value(default, label, figures, buses)
            return f'"{value}"' if isinstance(value, str) else in_unit(number_text(value), unit)
        return per_model(models, describe)
    if default.startswith('"'):
        return default
    try:
        return in_unit(number_text(float(default)), unit)
    except ValueError:
        return default  # a value name


def comment(sentences):
    lines = textwrap.wrap(" ".join(sentences), 96, break_on_hyphens=False)
    if len(lines) == 1:
        return [f"/* {lines[0]} */"]
    return ["/* " + lines[0]] + [" * " + line for line in lines[1:]] + [" */"]


def ascii_units(messages):
    """unit key -> what the C headers, which stay ASCII, call it: its English
    text, or its key in words for a unit written otherwise (ohms for Ω)."""
    return {key: texts["en"][1] if texts["en"][1].isascii() else key.replace("_", " ")
            for key, texts in messages.units}


def constants_header(table, models, messages, engine_attrs):
    units = ascii_units(messages)
    texts = {}
    for set_name, text, _ in table.texts:
        texts.setdefault(set_name, []).append(f'"{text}"')
    out = [HEADER_NOTE,
           "/* What the simulated generator understands: its attribute identifiers",
           " * (IVI inherent attributes 1050000 + n, IviFgen class attributes",
           " * 1250000 + n, driver-specific 1150000 + n), their enumerated values,",
           " * the values of function parameters, and the instrument's error-queue",
           " * codes. Its status codes are in tovik_status.h.",
           " *",
           " * Each attribute's comment gives its type, whether it holds one value",
           " * per channel or one for the session, whether it can be set, its unit,",
           " * what Check, Set and the Configure... functions accept (one rule for",
           " * all of them; per model where the models differ) and its value at",
           " * start-up and after a reset. */",
           "#ifndef TOVIK_ATTRIBUTES_H",
           "#define TOVIK_ATTRIBUTES_H",
           "",
           '#include "tovik_vitypes.h"',
           "",
           "/* Attributes of the simulated generator, in the groups of their table. */"]
    group = None
    for _, name, ident, type_, scope, access, default, check, unit in table.attrs:
        if table.group_of[name] != group:
            group = table.group_of[name]
            out += ["", f"/* ---- {group}. */"]
        unit_text = units.get(unit, "")
        sentences = [note for _, note in table.notes.get(name, [])]
        sentences.append(f"{type_}, {'one per channel' if scope == 'channel' else 'one for the session'}, "
                         f"{'read/write' if access == 'rw' else 'read-only'}"
                         f"{', in ' + unit_text if unit_text else ''}.")
        if access == "rw":
            accepted = accepted_text(check, unit_text, models)
            if accepted is None:
                accepted = ", ".join(texts[check.split()[1]])
            sentences.append(f"Accepted: {accepted}.")
        sentences.append(f"{'At start-up and after a reset' if access == 'rw' else 'Reads'}: "
                         f"{default_text(default, unit_text, models)}.")
        out += [""] + comment(sentences)
        out += guarded(name, f"#define {name} ((ViAttr){ident}UL)")
    group = None
    for name, ident, type_, access, what in engine_attrs:
        if table.group_of[name] != group:
            group = table.group_of[name]
            out += ["", f"/* ---- {group}, served by the IVI engine for every session. */"]
        sentences = [note for _, note in table.notes.get(name, [])]
        access_text = "read/write" if access == "rw" else "read-only"
        out += [""] + comment([what + "."] + sentences + [f"{type_}, {access_text}."])
        # Spelled as the engine's header spells it, so that the two may
        # meet in either order.
        out += guarded(name, f"#define {name} {ident}")
    current = None
    for set_name, name, value, meaning in table.values:
        if set_name != current:
            out += ["", f"/* Values: {set_name}. */"]
            current = set_name
        out += guarded(name, f"#define {name} ({value}) /* {meaning} */")
    out += ["", "/* Instrument error-queue codes (error_query). */"]
    for name, code, message in table.device_errors:
        out += guarded(name, f"#define {name} ({code}) /* {message} */")
    out += ["", "#endif", ""]
    return "\n".join(out)


def tables_source(models, table, messages, path):
    out = ["// Generated by tools/codegen/gen_simulator.py from tables/simulated_models.table,",
           "// tables/products.def, tables/simulated_attributes.table, tables/status_codes.table",
           "// and tables/simulator_messages.table.",
           '#include "Tables.h"',
           "",
           "namespace sim {",
           "",
           "const Model kModels[] = {"]
    for label, buses, family, default, figures in models:
        def value(member):
            v = figures[member]
            if isinstance(v, str):
                return c_string(v)
            return c_number(v) if isinstance(v, float) else str(v)
        out.append(f"    {{{c_string(label)}, {c_string(','.join(buses))}, {c_string(family)}, "
                   f"{'true' if default else 'false'}, {value('channels')}, {{{value('frequency.min')}, {value('frequency.max')}}}, "
                   f"{value('amplitude')}, {value('peak')}, "
                   f"{{{value('sampleRate.min')}, {value('sampleRate.max')}}}, {value('memory')}, "
                   f"{value('waveformQuantum')}, {value('minWaveformSize')}, {value('maxWaveforms')}, "
                   f"{value('maxSequences')}, {{{value('sequenceLength.min')}, {value('sequenceLength.max')}}}, "
                   f"{value('maxLoopCount')}, {value('maxFreqLists')}, "
                   f"{{{value('freqListLength.min')}, {value('freqListLength.max')}}}, "
                   f"{{{value('freqListDuration.min')}, {value('freqListDuration.max')}}}, "
                   f"{value('freqListDurationQuantum')}, {value('firmware')}, "
                   f"{value('extCalInterval')}, {value('calInfoSize')}}},")
    out += ["};", f"const size_t kModelCount = {len(models)};", ""]

    one_of_lists = []
    attr_rows = []
    for number, name, ident, type_, scope, access, default, check, unit in table.attrs:
        check_text, one_of = check_expression(path, number, check, type_)
        if one_of is not None:
            list_name = f"k{name.title().replace('_', '')}Choices"
            one_of_lists.append(f"const double {list_name}[] = {{{', '.join(c_number(v) for v in one_of)}}};")
            check_text = (f"{{CheckKind::kOneOf, false, false, {{}}, {{}}, nullptr, {list_name}, "
                          f"{len(one_of)}, HandleKind::kWaveform}}")
        attr_rows.append(f"    {{{ident}, {c_string(name)}, Type::{ATTR_TYPES[type_]}, "
                         f"Scope::k{scope.title()}, {'true' if access == 'ro' else 'false'}, "
                         f"{default_expression(path, number, default, type_, table.value_names)}, "
                         f"{check_text}, Unit::k{camel(unit, True) if unit else 'None'}}},")
    if one_of_lists:
        out += ["namespace {", ""] + one_of_lists + ["", "}  // namespace", ""]
    out += ["const AttributeDefinition kAttributes[] = {"] + attr_rows
    out += ["};", f"const size_t kAttributeCount = {len(attr_rows)};", ""]

    out.append("const EnumValue kEnumValues[] = {")
    for set_name, name, value, meaning in table.values:
        out.append(f"    {{{c_string(set_name)}, {c_string(name)}, {value}, {c_string(meaning)}}},")
    out += ["};", f"const size_t kEnumValueCount = {len(table.values)};", ""]

    out.append("const TextValue kTextValues[] = {")
    for set_name, text, value in table.texts:
        mapped = f", true, {table.value_names[value][1]}" if value else ""
        out.append(f"    {{{c_string(set_name)}, {c_string(text)}{mapped}}},")
    out += ["};", f"const size_t kTextValueCount = {len(table.texts)};", ""]

    ids = {name: ident for _, name, ident, *_ in table.attrs}
    rules = []
    for index, (_, conditions, required) in enumerate(table.interchange):
        out.append(f"const ViAttr kInterchangeRequired{index}[] = {{{', '.join(str(ids[a]) for a in required)}}};")
        tests = ", ".join(f"{{{ids[a]}, {table.value_names[v][1]}}}" for a, v in conditions)
        rules.append(f"    {{{{{tests}}}, {len(conditions)}, kInterchangeRequired{index}, {len(required)}}},")
    out += ["const InterchangeRule kInterchangeRules[] = {"] + rules
    out += ["};", f"const size_t kInterchangeRuleCount = {len(rules)};", ""]

    out.append("const StatusText kStatusTexts[] = {")
    for name, code, texts in table.statuses:
        out.append(f"    {{static_cast<ViStatus>(0x{code & 0xFFFFFFFF:08X}u), {c_string(name)}, "
                   f"{{{', '.join(c_string(text) for text in texts)}}}}},")
    out += ["};", f"const size_t kStatusTextCount = {len(table.statuses)};", ""]
    out += messages_source(messages)

    out.append("const DeviceError kDeviceErrors[] = {")
    for name, code, message in table.device_errors:
        out.append(f"    {{{code}, {c_string(name)}, {c_string(message)}}},")
    out += ["};", f"const size_t kDeviceErrorCount = {len(table.device_errors)};", "",
            "}  // namespace sim", ""]
    return "\n".join(out)


def load_statuses(tables):
    """Every status code's description per language, as the library's error
    files give it (the status table's generator requires every language)."""
    engine = gen_status_codes.read_engine_statuses(os.path.join(tables, "ivi_engine.table"))
    records = gen_status_codes.read_table(os.path.join(tables, "status_codes.table"), engine)
    gen_status_codes.check(records, engine)
    return [(r.symbol, r.value, [r.descriptions[language] for language in LANGUAGE_KEYS])
            for r in records]


def load_entries(path, api):
    entries = []
    for number, fields in rows(path):
        for word in " ".join(fields).split():
            try:
                entry = api.entry(word)
            except (KeyError, ValueError):
                fail(path, number, f"'{word}' is no entry of the API table")
            if entry in entries:
                fail(path, number, f"'{word}' is listed twice")
            entries.append(entry)
    if not any(e.qualified == "private.SetCloseFunctionPointer" for e in entries):
        fail(path, 0, "the required entry private.SetCloseFunctionPointer is not listed")
    return entries


def on_session(entry):
    """A session entry: its first parameter is the session handle."""
    params = entry.params
    return bool(params) and params[0].name == "vi" and params[0].shape == "value" \
        and params[0].type == "ViSession"


def function_name(entry, entries):
    """The entry's name, qualified by its table when another listed entry shares it."""
    shared = sum(1 for other in entries if other.name == entry.name) > 1
    return f"{entry.table.key}_{entry.name}" if shared else entry.name


def entries_header(entries):
    out = ["// Generated by tools/codegen/gen_simulator.py from simulator/entries.list.",
           "// The simulator's implementation of each entry it exports. Session",
           "// entries receive the call context in place of the session handle.",
           "#pragma once",
           "",
           '#include "Call.h"',
           "",
           "namespace sim {",
           "namespace entry {",
           ""]
    for entry in entries:
        params = entry.params[1:] if on_session(entry) else entry.params
        decls = ", ".join(p.c_decl() for p in params)
        if on_session(entry):
            decls = "Call& call" + (", " + decls if decls else "")
        out.append(f"ViStatus {function_name(entry, entries)}({decls or 'void'});")
    out += ["", "}  // namespace entry", "}  // namespace sim", ""]
    return "\n".join(out)


def exports_source(entries):
    out = ["// Generated by tools/codegen/gen_simulator.py from simulator/entries.list and",
           "// tables/tovik_api.table: the simulator's exported entry points.",
           '#include "SimulatorEntries.h"',
           "",
           "#ifndef SIM_PREFIX",
           "#error SIM_PREFIX (the symbol prefix of the family) must be defined",
           "#endif",
           "#ifndef SIM_YM_PREFIX",
           "#error SIM_YM_PREFIX (the Ymber prefix of the family) must be defined",
           "#endif",
           "#define SIM_CAT_(a, b) a##b",
           "#define SIM_CAT(a, b) SIM_CAT_(a, b)",
           "#define SIM_EXPORT extern \"C\" __attribute__((visibility(\"default\")))",
           ""]
    for entry in entries:
        kind = entry.table.prefix_kind
        symbol = entry.name if kind == "none" else \
            f"SIM_CAT({'SIM_YM_PREFIX' if kind == 'ym' else 'SIM_PREFIX'}, {entry.name})"
        name = function_name(entry, entries)
        out.append(f"/* {entry.qualified} */")
        out.append(f"SIM_EXPORT ViStatus {symbol}({entry.c_params()}) {{")
        if on_session(entry):
            args = ", ".join(["call"] + [p.name for p in entry.params[1:]])
            out.append(f'  return sim::onSession("{entry.name}", vi, [&](sim::Call& call) {{ '
                       f"return sim::entry::{name}({args}); }});")
        else:
            args = ", ".join(p.name for p in entry.params)
            out.append(f'  return sim::withoutSession("{entry.name}", [&] {{ '
                       f"return sim::entry::{name}({args}); }});")
        out += ["}", ""]
    return "\n".join(out)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tables", required=True)
    parser.add_argument("--entries", required=True)
    parser.add_argument("--output-dir", required=True)
    parser.add_argument("--public-dir", required=True,
                        help="the public headers' folder, for tovik_attributes.h")
    args = parser.parse_args(argv[1:])
    try:
        products = load_products(os.path.join(args.tables, "products.def"))
        models = load_models(os.path.join(args.tables, "simulated_models.table"), products)
        messages = load_messages(os.path.join(args.tables, "simulator_messages.table"))
        attributes_path = os.path.join(args.tables, "simulated_attributes.table")
        table = load_attributes(attributes_path, messages.unit_keys())
        table.statuses = load_statuses(args.tables)
        engine_attrs = load_engine_attributes(os.path.join(args.tables, "ivi_engine.table"), table,
                                              attributes_path)
        api = apitable.load(os.path.join(args.tables, "tovik_api.table"))
        entries = load_entries(args.entries, api)
        tables_text = tables_source(models, table, messages, attributes_path)  # checks every row
        header_text = constants_header(table, models, messages, engine_attrs)
    except (TableError, gen_status_codes.TableError, apitable.ApiTableError, OSError) as error:
        print(error, file=sys.stderr)
        return 1
    # Unchanged files keep their timestamps, so the build redoes nothing.
    write_if_changed(os.path.join(args.public_dir, "tovik_attributes.h"), header_text)
    write_if_changed(os.path.join(args.output_dir, "SimulatorTables.cc"), tables_text)
    write_if_changed(os.path.join(args.output_dir, "SimulatorMessages.h"), messages_header(messages))
    write_if_changed(os.path.join(args.output_dir, "SimulatorEntries.h"), entries_header(entries))
    write_if_changed(os.path.join(args.output_dir, "SimulatorExports.cc"), exports_source(entries))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
