#!/usr/bin/env python3
"""The names of enumerated values, for the readable I/O trace.

Reads the parameter annotations of tables/tovik_api.table (enum=<SET>,
attr=<ATTRIBUTE>, attr_of=<parameter>) and the value sets of
tables/simulated_attributes.table, the tables tovik_attributes.h is made
from, and writes TraceValueNames.inc: the value sets, which parameter of
which traced function takes values of which set, and the set of each
enumerated attribute (for the attribute functions, whose attributeId names
the set of attributeValue). standins/snoopr/TraceNames.cc includes it.

usage: gen_trace_names.py OUTPUT TABLES_DIR
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import apitable  # noqa: E402
from gen_ivi_engine import c_string, write_if_changed  # noqa: E402
from gen_simulator import TableError, load_attributes, load_messages  # noqa: E402

# attr_of=: the set comes from the attribute id the call passed.
BY_ATTRIBUTE_ID = "kByAttributeId"


def enumerated_attributes(table):
    """attribute name -> (id, value set) of every attribute checked by a set."""
    found = {}
    for _, name, ident, _, _, _, _, check, _ in table.attrs:
        words = check.split()
        found[name] = (ident, words[1] if words[:1] == ["enum"] else None)
    return found


def parameter_sets(api, attributes, sets):
    """(trace name, parameter, set or BY_ATTRIBUTE_ID) of every traced
    parameter whose values are named."""
    rows = []
    for export in api.exports:
        if not export.traced:
            continue
        for p in export.params:
            value_set = None
            if "enum" in p.notes:
                value_set = p.notes["enum"]
                if value_set not in sets:
                    raise TableError(f"{api.path}:{export.line}: enum={value_set} of '{p.name}' "
                                     f"names no value set")
            elif "attr" in p.notes:
                if p.notes["attr"] not in attributes:
                    raise TableError(f"{api.path}:{export.line}: attr={p.notes['attr']} of "
                                     f"'{p.name}' names no attribute")
                value_set = attributes[p.notes["attr"]][1]
            elif "attr_of" in p.notes:
                value_set = BY_ATTRIBUTE_ID
            if value_set:
                rows.append((export.trace_name, p.name, value_set))
    return sorted(set(rows))


def source(api, table):
    sets = {}
    for set_name, name, value, _ in table.values:
        sets.setdefault(set_name, []).append((value, name))
    set_names = sorted(sets)
    index = {name: i for i, name in enumerate(set_names)}
    attributes = enumerated_attributes(table)
    out = ["// Generated from tables/tovik_api.table and tables/simulated_attributes.table\n"
           "// by tools/codegen/gen_trace_names.py.\n\n"]
    for i, set_name in enumerate(set_names):
        values = ", ".join(f"{{{value}, {c_string(name)}}}" for value, name in sorted(sets[set_name]))
        out.append(f"const ValueName kSet{i}[] = {{{values}}};  // {set_name}\n")
    out.append("\nconst ValueSet kSets[] = {\n")
    for i, set_name in enumerate(set_names):
        out.append(f"    {{kSet{i}, {len(sets[set_name])}}},\n")
    out.append("};\n\n// Sorted by function, then parameter.\nconst ParameterSet kParameters[] = {\n")
    for function, param, value_set in parameter_sets(api, attributes, sets):
        set_index = BY_ATTRIBUTE_ID if value_set == BY_ATTRIBUTE_ID else index[value_set]
        out.append(f"    {{{c_string(function)}, {c_string(param)}, {set_index}}},\n")
    out.append("};\n\n// Sorted by id.\nconst AttributeSet kAttributes[] = {\n")
    for ident, value_set in sorted(v for v in attributes.values() if v[1]):
        out.append(f"    {{{ident}u, {index[value_set]}}},  // {value_set}\n")
    out.append("};\n")
    return "".join(out)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    output, tables = argv[1:]
    try:
        units = load_messages(os.path.join(tables, "simulator_messages.table")).unit_keys()
        text = source(apitable.load(os.path.join(tables, "tovik_api.table")),
                      load_attributes(os.path.join(tables, "simulated_attributes.table"), units))
    except (TableError, apitable.ApiTableError) as error:
        print(error, file=sys.stderr)
        return 1
    os.makedirs(os.path.dirname(output), exist_ok=True)
    write_if_changed(output, text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
