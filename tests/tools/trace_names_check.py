#!/usr/bin/env python3
"""Checks that a readable I/O trace names every enumerated value.

trace_names_check.py TRACE TABLES_DIR [MINIMUM]

For each line, every argument whose parameter the API table gives a value
set (enum=, attr= of an enumerated attribute, or attr_of= the attribute id
the call passed) must read NAME /* n */, NAME being the constant of
simulated_attributes.table with value n in that set; a value outside the
set stays a number. The check reads the tables with the generators' own
readers, independently of the trace logger's generated tables. It fails
unless at least MINIMUM (default 1) arguments were checked, so a trace
without enumerated values does not pass by saying nothing.
"""

import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "codegen"))
import apitable  # noqa: E402
import gen_simulator  # noqa: E402

TEXT = re.compile(r'"(?:[^"\\]|\\.)*"')
CALL = re.compile(r"^\d\d:\d\d:\d\d\.\d{6} (\w+)\((.*)\) = ")
NAMED = re.compile(r"(?:^|, )(\*?\w+)=([A-Z][A-Z0-9_]*) /\* (-?\d+) \*/")
PLAIN = re.compile(r"(?:^|, )(\*?\w+)=(-?\d+)(?=,|$| /\*)")


def value_sets(tables):
    units = gen_simulator.load_messages(os.path.join(tables, "simulator_messages.table")).unit_keys()
    attributes = gen_simulator.load_attributes(os.path.join(tables, "simulated_attributes.table"), units)
    sets = {}
    for set_name, name, value, _ in attributes.values:
        sets.setdefault(set_name, {})[value] = name
    of_attribute, of_id = {}, {}
    for _, name, ident, _, _, _, _, check, _ in attributes.attrs:
        words = check.split()
        if words[:1] == ["enum"]:
            of_attribute[name] = words[1]
            of_id[ident] = words[1]
    return sets, of_attribute, of_id


def expected_set(export, param, arguments, of_attribute, of_id):
    notes = param.notes
    if "enum" in notes:
        return notes["enum"]
    if "attr" in notes:
        return of_attribute.get(notes["attr"])
    if "attr_of" in notes:
        ident = arguments.get(notes["attr_of"])
        return of_id.get(int(ident)) if ident is not None and ident.lstrip("-").isdigit() else None
    return None


def main(argv):
    trace, tables = argv[1], argv[2]
    minimum = int(argv[3]) if len(argv) > 3 else 1
    api = apitable.load(os.path.join(tables, "tovik_api.table"))
    by_trace_name = {export.trace_name: export for export in api.exports if export.traced}
    sets, of_attribute, of_id = value_sets(tables)
    checked, problems = 0, []
    with open(trace, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            match = CALL.match(TEXT.sub('""', line.rstrip("\n")))
            if not match or match.group(1) not in by_trace_name:
                continue
            export, text = by_trace_name[match.group(1)], match.group(2)
            named = {m.group(1).lstrip("*"): (m.group(2), int(m.group(3))) for m in NAMED.finditer(text)}
            plain = {m.group(1).lstrip("*"): m.group(2) for m in PLAIN.finditer(text)}
            arguments = dict(plain, **{name: str(value) for name, (_, value) in named.items()})
            for param in export.params:
                value_set = expected_set(export, param, arguments, of_attribute, of_id)
                if value_set is None or param.name not in arguments:
                    continue
                checked += 1
                value = int(arguments[param.name])
                constant = sets[value_set].get(value)
                shown = named.get(param.name, (None, value))[0]
                if shown != constant:
                    problems.append(f"{trace}:{number}: {export.symbol} {param.name}={value} shows "
                                    f"{shown or 'no name'}, not {constant or 'the number alone'} "
                                    f"({value_set})")
    for problem in problems:
        print(problem, file=sys.stderr)
    if checked < minimum:
        print(f"{trace}: only {checked} enumerated arguments, not {minimum}", file=sys.stderr)
        return 1
    if problems:
        return 1
    print(f"ok: {checked} enumerated arguments, each named as the headers name it")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
