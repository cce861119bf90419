#!/usr/bin/env python3
"""Writes what the browser panel (tovik-panel) shows of each attribute.

Reads the tables the public headers are made from:
  tables/simulated_attributes.table  the attributes, their groups, values and notes
  tables/simulated_models.table      the models' figures (ranges and start-up values)
  tables/products.def                the model labels and buses
  tables/simulator_messages.table    the units
  tables/ivi_engine.table            the engine's attributes the header names
and writes one JSON file: the groups in the header's order, the models
with their channel counts, and every attribute with its Python name (the
tovik package's property), type, scope, whether it can be set, unit, notes,
choices by name, and per model the accepted range (as text, as the header
words it, and as numbers for the input field) and the start-up value. The
panel sends a session's page only its model's part.

usage: gen_panel.py --tables DIR --output FILE
"""

import argparse
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_python  # noqa: E402
import gen_simulator  # noqa: E402
from gen_ivi_engine import write_if_changed  # noqa: E402

# DriverSetup's Language tags, as the session's descriptions speak them.
LANGUAGES = [("en", "English"), ("fr", "Français"), ("de", "Deutsch"), ("jp", "日本語"),
             ("ko", "한국어"), ("ch", "简体中文")]


def model_row(tables, label):
    return [row for row in tables.models if row[0] == label]


def interval(check, model):
    """min, max and whether each end is excluded, of an interval check for one
    model; None for any other check."""
    step = re.match(r"^(.*\S)\s+step\s+(\S+)$", check)
    body = step.group(1) if step else check
    match = gen_simulator._INTERVAL.match(body)
    if not match:
        return None
    open_low, low, high, open_high = match.groups()
    label, buses, _family, _default, figures = model
    return {"min": float(gen_simulator.bound_text(low, label, figures, buses)),
            "max": float(gen_simulator.bound_text(high, label, figures, buses)),
            "min_excluded": open_low == "(", "max_excluded": open_high == ")",
            "step": float(step.group(2)) if step else None}


def choices(tables, check):
    """The values a field offers by name: an enumerated set's members (with the
    number the driver takes), a text set's texts, or one_of's numbers."""
    words = check.split()
    if words[:1] == ["enum"]:
        members = tables.value_sets[words[1]]
        stems = gen_python.member_names([name for name, _value, _meaning in members])
        return {"kind": "enum", "class": gen_python.enum_class_name(words[1]),
                "values": [{"name": stem, "value": value, "c_name": name, "meaning": meaning}
                           for stem, (name, value, meaning) in zip(stems, members)]}
    if words[:1] == ["text"]:
        texts = [text for set_name, text, *_ in tables.attributes.texts if set_name == words[1]]
        return {"kind": "text", "values": [{"name": text or "(none)", "value": text} for text in texts]}
    if words[:1] == ["one_of"]:
        return {"kind": "number",
                "values": [{"name": w, "value": float(w)} for w in words[1:]]}
    return None


def shown_default(tables, default, unit, model, options):
    """The start-up value as the header words it for this model, with a value's
    member name in place of its constant."""
    text = gen_simulator.default_text(default, unit, model)
    if options and options["kind"] == "enum":
        for value in options["values"]:
            if value["c_name"] == text:
                return value["name"]
    return text


def per_model(values):
    """{label: fact} as {"*": fact} when every model has the same fact."""
    facts = list(values.values())
    if all(fact == facts[0] for fact in facts):
        return {"*": facts[0]}
    return values


def simulator_attribute(tables, units, row):
    number, name, ident, type_, scope, access, default, check, unit_key = row
    unit = units.get(unit_key, "")
    options = choices(tables, check)
    facts = {}
    for model in tables.models:
        one = [model]
        fact = {"default": shown_default(tables, default, unit, one, options)}
        if access == "rw":
            accepted = gen_simulator.accepted_text(check, unit, one)
            if accepted is None or (options and options["kind"] == "enum"):
                accepted = ", ".join(value["name"] for value in options["values"])
            fact["accepted"] = accepted
            bounds = interval(check, model)
            if bounds:
                fact.update(bounds)
        facts[model[0]] = fact
    return {"name": gen_python.attribute_name(name), "c_name": name, "id": ident, "type": type_,
            "scope": scope, "writable": access == "rw", "group": tables.attributes.group_of[name],
            "unit": unit, "notes": " ".join(note for _, note in tables.attributes.notes.get(name, [])),
            "choices": options, "models": per_model(facts)}


def engine_attribute(tables, name, what):
    engine = {row[0]: row for row in tables.engine.attributes}
    _name, ident, type_, access, option, _default = engine[name]
    notes = [what + "."] + [note for _, note in tables.attributes.notes.get(name, [])]
    if option != "-":
        notes.append(f"Set when the session opens, by the option {option}.")
    return {"name": gen_python.attribute_name(name), "c_name": name, "id": int(ident),
            "type": type_, "scope": "session", "writable": False,
            "group": tables.attributes.group_of[name], "unit": "", "notes": " ".join(notes),
            "choices": None, "models": {"*": {"default": "read from the session"}}}


def panel_attributes(tables):
    units = {key: text for key, text in tables.units.items()}
    attributes = [simulator_attribute(tables, units, row) for row in tables.attributes.attrs]
    attributes += [engine_attribute(tables, name, what)
                   for _number, name, what in tables.attributes.engine_attrs]
    order = {title: index for index, title in enumerate(tables.attributes.groups)}
    attributes.sort(key=lambda attribute: order[attribute["group"]])  # stable: table order within
    models = {label: {"channels": int(figures["channels"]), "product": f"{buses[0]}-{label}"}
              for label, buses, _family, _default, figures in tables.models}
    return {"groups": tables.attributes.groups, "models": models,
            "languages": [{"tag": tag, "name": name} for tag, name in LANGUAGES],
            "attributes": attributes}


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tables", required=True)
    parser.add_argument("--output", required=True)
    args = parser.parse_args(argv[1:])
    try:
        text = json.dumps(panel_attributes(gen_python.Tables(args.tables)), ensure_ascii=False,
                          indent=0, sort_keys=True) + "\n"
    except (gen_python.GeneratorError, gen_simulator.TableError, KeyError, OSError) as error:
        print(f"gen_panel: {error}", file=sys.stderr)
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    write_if_changed(args.output, text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
