#!/usr/bin/env python3
"""Expands tables/report_labels.table (its header documents the format) into
translator/ReportLabels.h: the labels, in six languages, of the readable
lines that describe a report no translator renders.

Usage: gen_report_labels.py --table TABLE --output HEADER
"""

import argparse
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from gen_ivi_engine import c_string, write_if_changed  # noqa: E402
from gen_status_codes import IDENTIFIER, LANGUAGES, table_lines  # noqa: E402

SHOWN = {"": "kAlways", "debug": "kDebug", "fallback": "kFallback"}


class TableError(Exception):
    pass


class Row:
    def __init__(self, places, api, shown):
        self.places = places  # (object or None, member)
        self.api = api
        self.shown = shown
        self.texts = {}


def parse_row(words):
    places, api, shown = [], None, ""
    while words:
        word = words.pop(0)
        if word == "api":
            if not words or not IDENTIFIER.match(words[0]):
                raise TableError("'api' needs a name")
            api = words.pop(0)
        elif word in ("debug", "fallback"):
            if shown:
                raise TableError("one of 'debug' and 'fallback' only")
            shown = word
        else:
            parts = word.split(".")
            if len(parts) > 2 or not all(IDENTIFIER.match(part) for part in parts):
                raise TableError("'%s' is neither <object>.<member> nor <member>" % word)
            places.append((parts[0], parts[1]) if len(parts) == 2 else (None, parts[0]))
    if not places:
        raise TableError("a label row names where its value is")
    if api and any(obj is None for obj, _ in places):
        raise TableError("'api' needs an object")
    return Row(places, api, shown)


def read_table(path):
    rows = []
    for number, text, stripped in table_lines(path):
        try:
            keyword, _, rest = stripped.partition(" ")
            if not text[0].isspace():
                if keyword != "label":
                    raise TableError("unknown record '%s'" % keyword)
                rows.append(parse_row(rest.split()))
                rows[-1].line = number
                continue
            if not rows:
                raise TableError("an indented line before any row")
            if keyword not in dict(LANGUAGES):
                raise TableError("unknown line '%s'" % keyword)
            if keyword in rows[-1].texts or not rest.strip():
                raise TableError("one non-empty '%s' label per row" % keyword)
            rows[-1].texts[keyword] = rest.strip()
        except TableError as error:
            raise TableError("%s:%d: %s" % (path, number, error))
    for row in rows:
        missing = [code for code, _ in LANGUAGES if code not in row.texts]
        if missing:
            raise TableError("%s:%d: no label in %s" % (path, row.line, ", ".join(missing)))
    return rows


def header(rows):
    lines = ["// Generated from tables/report_labels.table by tools/codegen/gen_report_labels.py;"
             " do not edit.",
             "// The labels of the readable lines that describe a report no translator",
             "// renders, in the order the lines are shown.",
             "#pragma once", "", "namespace voxlator {", "",
             "enum class LabelShown {",
             "  kAlways,    // to every reader",
             "  kDebug,     // only with the debug data",
             "  kFallback,  // when no kAlways row gave a line, else with the debug data",
             "};", "",
             "struct ReportLabel {",
             "  const char* object;  // the top-level object holding `member`; null: top level",
             "  const char* member;",
             "  const char* api;     // the object's \"api\" this row needs; null: any",
             "  LabelShown shown;",
             "  const char* text[6];  // languages 0-5",
             "};", "",
             "inline constexpr ReportLabel kReportLabels[] = {"]
    for row in rows:
        texts = ", ".join(c_string(row.texts[code]) for code, _ in LANGUAGES)
        for obj, member in row.places:
            lines.append("    {%s, %s, %s, LabelShown::%s, {%s}}," % (
                c_string(obj) if obj else "nullptr", c_string(member),
                c_string(row.api) if row.api else "nullptr", SHOWN[row.shown], texts))
    lines += ["};", "", "}  // namespace voxlator", ""]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--table", required=True)
    parser.add_argument("--output", required=True)
    arguments = parser.parse_args()
    try:
        rows = read_table(arguments.table)
    except TableError as error:
        sys.exit("gen_report_labels: %s" % error)
    write_if_changed(arguments.output, header(rows))


if __name__ == "__main__":
    main()
