#!/usr/bin/env python3
"""Expands tables/tovik_api.table into both ends of the remote sessions.

A remote session forwards each call of a served entry to tovik-server, which
makes the same call on the session it hosts. Writes into the output
directory:

  tovik_remote.proto          the service (SERVICE_PROTO, the hand-written
                              remote/proto/tovik_remote.proto) completed with
                              one typed message per function (its arguments,
                              and its results when it has outputs) inside
                              its call envelope
  RemoteFunctions.h           the served functions as data (field number,
                              entry, export, read-only), for both ends and
                              the tests
  RemoteClientEntries.inc     the plugins' exported entries that forward a
                              call; compiled per family with RC_PREFIX and
                              RC_YM_PREFIX (the symbol prefixes)
  RemoteServerDispatch.cc     the server's side: checks the arguments of one
                              request and calls the export on the hosted
                              session
  RemoteStatus.h              the remote families' status codes with their
                              English texts (from tables/status_codes.table)

The wire form of a call: an envelope (CallRequest) carries the client's
attachment, the typed arguments of the function in a oneof whose field
number is the function's, a mask of the pointer arguments that are null,
and the arrays as raw little-endian bytes in the order of the parameters
(`bulk`). The reply (CallReply) carries the status, the session's pending
error with its description, the typed results and the output arrays. The
session handle `vi` is never sent: the attachment names the session.

Which entries are served: every entry of the main, obsolete and Ymber
tables whose parameters have a wire form, except the ones that open or end
a session (the plugins do those themselves) and the error accessors the
plugins answer locally (annotated @lifecycle and @client_side in the
table). A function added to the table is served without other work, unless
it takes an array without a count, which needs its element count (the
parameter's elements=N) in the table.

usage: gen_remote.py API_TABLE STATUS_TABLE SERVICE_PROTO OUTPUT_DIR

The status table's engine codes are read from ivi_engine.table beside it.
"""

import os
import re
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import apitable  # noqa: E402
import gen_status_codes  # noqa: E402
from gen_ivi_engine import c_string, write_if_changed  # noqa: E402

BANNER = "Generated from tables/tovik_api.table by tools/codegen/gen_remote.py."
SERVICE_PROTO = "remote/proto/tovik_remote.proto"

# The first field number of each table's functions in the envelope's oneof:
# the function's field is this plus its entry index, so numbers never move.
FIELD_BASE = {"main": 16, "obsolete": 200, "ym": 240}
# Per-function facts are annotations of the API table (apitable.EXPORT_NOTES
# and PARAM_NOTES): @lifecycle entries open or end a session and the plugins
# implement them; @client_side ones the plugins answer from the pending
# error every reply brings (@client_side=fallback: forwarded all the same
# when the device plugin would refuse the arguments, so that it describes
# the refusal as locally; their forwarders are not exported but kept as
# tovik_remote::client::served::<table>_<entry>); @thread_bound ones make
# the server run a session's later calls on its own thread; @readonly ones a
# debug session may call. An input array without a count carries
# elements=N, the number of elements the remote families send; the server
# lends the device plugin a zero-padded copy of kUnsizedArrayElements
# (remote/server/RemoteDispatch.h).


def notes_of(entry):
    return canonical_export(entry).notes


# Wire types of the scalar IVI types: (proto type, the server's Arguments check).
SCALARS = {
    "ViInt16": ("sint32", "int16"),
    "ViInt32": ("sint32", None),
    "ViStatus": ("sint32", None),
    "ViInt64": ("sint64", None),
    "ViUInt32": ("uint32", None),
    "ViAttr": ("uint32", None),
    "ViSession": ("uint32", None),
    "ViBoolean": ("uint32", "boolean"),
    "ViReal64": ("double", None),
}
ARRAY_ELEMENTS = {"ViInt8", "ViInt16", "ViInt32", "ViReal64", "ComplexF64", "ComplexI16"}
CPP_KEYWORDS = {"and", "auto", "bool", "break", "case", "char", "class", "const", "default",
                "delete", "do", "double", "else", "enum", "export", "float", "for", "int",
                "long", "new", "not", "or", "private", "public", "register", "return", "short",
                "signed", "sizeof", "static", "struct", "switch", "this", "union",
                "unsigned", "void", "while"}


# A text parameter whose name says it names a file.
FILE_NAMES = re.compile(r"file|path", re.IGNORECASE)

# Parameters that travel as an array of the request, and of the reply.
BULK_KINDS = ("inarray", "outarray", "filein", "fileout")
REPLY_BULK_KINDS = ("outarray", "fileout")


class Unservable(Exception):
    pass


class Param:
    """One parameter with its wire form."""

    def __init__(self, entry, index, param):
        self.index = index  # position in the entry, vi included: its null-mask bit
        self.p = param
        self.name = param.name
        self.field = param.name.lower()
        self.bulk = None  # request bulk slot of an array
        self.reply_bulk = None  # reply bulk slot of an output array
        self.count = None  # C expression of an input array's element count
        if self.field in CPP_KEYWORDS:
            raise SystemExit(f"{entry.qualified}: parameter '{param.name}' is a C++ keyword")
        t, shape = param.type, param.shape
        file = param.notes.get("file", "-")
        if file != "-" and (shape, t, file) not in (("value", "ViConstString", "in"),
                                                     ("value", "ViConstString", "out")):
            raise SystemExit(f"{entry.qualified}: file= marks a ViConstString, as file=in or file=out")
        if file != "-":
            # The name of a file on the client's machine: its bytes travel
            # as an array, the name only for the descriptions.
            self.kind = "file" + file
        elif shape == "value" and t == "ViConstString":
            if FILE_NAMES.search(param.name):
                # Unmarked, the server would open the client's name itself.
                raise SystemExit(f"{entry.qualified}: parameter '{param.name}' names a file: mark it "
                                 f"file=in or file=out in the API table")
            self.kind = "text"
        elif shape == "value" and t in SCALARS:
            self.kind = "scalar"
        elif shape == "pointer" and t in SCALARS:
            self.kind = "pointer"
        elif param.is_text_buffer:
            self.kind = "textbuffer"
        elif shape == "array" and t in ARRAY_ELEMENTS:
            if param.is_const_array:
                self.kind = "inarray"
                if param.count:
                    self.count = param.count
                elif param.notes.get("elements"):
                    self.count = param.notes["elements"]
                else:
                    raise Unservable(f"array '{param.name}' has no count")
            else:
                self.kind = "outarray"
                if not param.size:
                    raise Unservable(f"output array '{param.name}' has no size")
        else:
            raise Unservable(f"parameter '{param.name}' ({param.spelled()}) has no wire form")

    @property
    def proto_type(self):
        return SCALARS[self.p.type][0]

    def wire_value(self):
        """The server's expression of the value the request carries, checked
        by the Arguments method SCALARS names when the type is narrower than
        its wire type."""
        read = f"a.{self.field}()"
        check = SCALARS[self.p.type][1]
        return f"args.{check}({self.index}, {read})" if check else read

    @property
    def c_base(self):
        return self.p.c_base


class Function:
    def __init__(self, entry):
        self.entry = entry
        self.name = entry.name
        self.qualified = entry.qualified
        self.field = FIELD_BASE[entry.table.key] + entry.index
        self.export = canonical_export(entry)
        names = [p.name for p in entry.params]
        if "vi" not in names or entry.params[names.index("vi")].spelled() != "ViSession":
            raise Unservable("no session parameter 'vi'")
        self.vi_index = names.index("vi")
        self.params = []
        for index, param in enumerate(entry.params):
            if index != self.vi_index:
                self.params.append(Param(entry, index, param))
        bulk = reply_bulk = 0
        for p in self.params:
            if p.kind in BULK_KINDS:
                p.bulk, bulk = bulk, bulk + 1
            if p.kind in REPLY_BULK_KINDS:
                p.reply_bulk, reply_bulk = reply_bulk, reply_bulk + 1
        self.arrays = bulk
        notes = notes_of(entry)
        self.read_only = "readonly" in notes
        self.thread_bound = "thread_bound" in notes
        self.client_fallback = notes.get("client_side", "") == "fallback"
        # @waits: the call may wait on the device, and @waits=<param> names
        # its longest wait in milliseconds (forever=-1: without end): the
        # client's deadline grows by it, and the server bounds it by what is
        # left of that deadline and waits in slices (Arguments::waitInSlices).
        self.waits = "waits" in notes
        self.deadline_extension = notes.get("waits")
        if self.deadline_extension is not None and not any(
                p.name == self.deadline_extension and p.kind == "scalar" and p.c_base == "ViInt32"
                and p.p.notes.get("forever") == "-1" for p in self.params):
            raise SystemExit(f"{entry.qualified}: @waits names no ViInt32 value parameter "
                             f"'{self.deadline_extension}' whose forever is -1")

    # The names of the main table's functions are their own; the other
    # tables' carry the table's name, as ym.GetError and main.GetError differ.
    @property
    def message_base(self):
        key = self.entry.table.key
        return self.name if key == "main" else key.capitalize() + self.name

    @property
    def args_message(self):
        return f"{self.message_base}Args"

    @property
    def results_message(self):
        return f"{self.message_base}Results"

    @property
    def oneof_field(self):
        key = self.entry.table.key
        return self.name.lower() if key == "main" else f"{key}_{self.name.lower()}"

    @property
    def scalar_fields(self):
        return [p for p in self.params if p.kind in ("scalar", "text", "pointer", "filein", "fileout")]

    @property
    def results(self):
        return [p for p in self.params if p.kind in ("pointer", "textbuffer")]

    def c_params(self):
        return self.entry.c_params()


def canonical_export(entry):
    symbol = ("YM_tovik_" if entry.table.prefix_kind == "ym" else "tovik_") + entry.name
    for export in entry.exports:
        if export.symbol == symbol:
            return export
    raise Unservable(f"no export named {symbol}")


def served(api):
    """The served functions; the entries not forwarded, with why; the
    entries the plugins answer themselves, with why."""
    functions, unserved, local = [], [], []
    for key in FIELD_BASE:
        for entry in api.table(key).entries:
            try:
                notes = notes_of(entry)
            except Unservable as why:
                unserved.append((entry, str(why)))
                continue
            if "lifecycle" in notes:
                local.append((entry.qualified, "opens or ends a session"))
                continue
            if "client_side" in notes:
                local.append((entry.qualified, "the pending error lives with the client"))
                if notes["client_side"] is None:
                    continue
            try:
                functions.append(Function(entry))
            except Unservable as why:
                unserved.append((entry, str(why)))
    return functions, unserved, local


# ---------------------------------------------------------------- proto

def proto(functions, service):
    """The service definition: the hand-written `service` file with one
    field per function in the envelopes' oneofs (after their lines ending
    in "functions follow."), then the functions' messages."""
    args = [f"    {f.args_message if f.scalar_fields else 'NoArgs'} {f.oneof_field} = {f.field};"
            for f in functions]
    results = [f"    {f.results_message} {f.oneof_field} = {f.field};" for f in functions if f.results]
    out = [f"// {BANNER}", f"// Completed from {SERVICE_PROTO}."]
    fills = [args, results]
    lines = service.splitlines()
    index = 0
    while index < len(lines):
        line = lines[index]
        out.append(line)
        index += 1
        if line.strip().endswith("functions follow."):
            # The comment's message: its field line, then the functions.
            out.append(lines[index])
            index += 1
            if not fills:
                raise SystemExit(f"{SERVICE_PROTO}: more than two places for the functions")
            out += fills.pop(0)
    if fills:
        raise SystemExit(f"{SERVICE_PROTO}: the envelopes' oneofs must each say where the functions follow")
    out.append("")
    for f in functions:
        fields = f.scalar_fields
        if fields:
            out.append(f"// {f.export.symbol}")
            out.append(f"message {f.args_message} {{")
            for number, p in enumerate(fields, 1):
                ptype = "bytes" if p.kind in ("text", "filein", "fileout") else p.proto_type
                out.append(f"  {ptype} {p.field} = {number};")
            out += ["}", ""]
        if f.results:
            out.append(f"message {f.results_message} {{")
            for number, p in enumerate(f.results, 1):
                ptype = "optional bytes" if p.kind == "textbuffer" else p.proto_type
                out.append(f"  {ptype} {p.field} = {number};")
            out += ["}", ""]
    return "\n".join(out)


# ------------------------------------------------------------ catalogue

def calibration_points(functions):
    """The element count of the calibration adjustments' arrays (elements=N):
    one per calibration point, the same for all of them."""
    counts = {p.count for f in functions if f.name.startswith("CalAdjust")
              for p in f.params if p.kind == "inarray" and p.p.count is None}
    if len(counts) != 1:
        raise SystemExit(f"gen_remote: the calibration adjustments read {sorted(counts)} points")
    return counts.pop()


def functions_header(functions, unserved, local):
    out = [f"// {BANNER}",
           "// The functions a remote session serves: both ends and the tests read",
           "// this list.",
           "#pragma once",
           "",
           "#include <cstddef>",
           "",
           "namespace tovik_remote {",
           "",
           "struct FunctionInfo {",
           "  int field;            // its number in the call envelope",
           "  const char* entry;    // <table>.<entry>",
           "  const char* symbol;   // the export the server calls",
           "  bool readOnly;        // a debug (read-only) session may call it",
           "  bool waits;           // it may wait on the device",
           "  bool threadBound;     // it leaves the engine's session lock with its thread",
           "  int arrays;           // the arrays (files included) its request carries",
           "};",
           "",
           "inline constexpr FunctionInfo kFunctions[] = {"]
    for f in functions:
        flags = [f.read_only, f.waits, f.thread_bound]
        out.append(f'    {{{f.field}, "{f.qualified}", "{f.export.symbol}", '
                   f'{", ".join("true" if flag else "false" for flag in flags)}, {f.arrays}}},')
    out += ["};",
            "inline constexpr std::size_t kFunctionCount = sizeof kFunctions / sizeof kFunctions[0];",
            "",
            "// The values a remote session sends of each array a calibration",
            "// adjustment takes without a count: one per calibration point.",
            f"inline constexpr int kCalibrationPoints = {calibration_points(functions)};",
            "",
            "// Entries of those tables a remote session answers itself, and why.",
            "struct LocalEntry {",
            "  const char* entry;",
            "  const char* why;",
            "};",
            "inline constexpr LocalEntry kLocalEntries[] = {"]
    for name, why in sorted(local):
        out.append(f'    {{"{name}", "{why}"}},')
    for entry, why in unserved:
        out.append(f'    {{"{entry.qualified}", {c_string("not forwarded: " + why)}}},')
    out += ["};", "",
            "// The function at `field`, or null.",
            "inline const FunctionInfo* findFunction(int field) {",
            "  for (const FunctionInfo& f : kFunctions)",
            "    if (f.field == field) return &f;",
            "  return nullptr;",
            "}",
            "",
            "}  // namespace tovik_remote",
            ""]
    return "\n".join(out)


# --------------------------------------------------------------- client

def client_entries(functions):
    out = [f"// {BANNER}",
           "// The plugins' forwarding entries: each packs its arguments, lets the",
           "// client core make the call, and unpacks the results under the IVI",
           "// buffer rules. Included by a family's source after it defines",
           "// RC_PREFIX and RC_YM_PREFIX.",
           "#ifndef RC_PREFIX",
           "#error RC_PREFIX (the symbol prefix of the family) must be defined",
           "#endif",
           "#ifndef RC_YM_PREFIX",
           "#error RC_YM_PREFIX (the Ymber prefix of the family) must be defined",
           "#endif",
           "#define RC_CAT_(a, b) a##b",
           "#define RC_CAT(a, b) RC_CAT_(a, b)",
           "#define RC_EXPORT extern \"C\" __attribute__((visibility(\"default\")))",
           ""]
    for f in functions:
        prefix = "RC_YM_PREFIX" if f.entry.table.prefix_kind == "ym" else "RC_PREFIX"
        out.append(f"/* {f.qualified} */")
        if f.client_fallback:
            out.append("namespace tovik_remote { namespace client { namespace served {")
            out.append(f"inline ViStatus {f.entry.table.key}_{f.name}({f.c_params()}) {{")
        else:
            out.append(f"RC_EXPORT ViStatus RC_CAT({prefix}, {f.name})({f.c_params()}) {{")
        # A call that waits on the device (maxTime, in milliseconds) gets that
        # much longer before its deadline.
        extension = f"static_cast<int64_t>({f.deadline_extension})" if f.deadline_extension else "0"
        out.append("  return tovik_remote::client::forward(")
        out.append(f'      vi, {{{f.field}, "{f.export.symbol}"}}, {extension},')
        out.append("      [&](tovik_remote::client::Outgoing& out) {")
        if f.scalar_fields:
            out.append(f"        auto& a = *out.request().mutable_{f.oneof_field}();")
        else:
            out.append(f"        out.request().mutable_{f.oneof_field}();")
        for p in f.params:
            if p.kind == "scalar":
                out.append(f"        a.set_{p.field}({p.name});")
            elif p.kind == "text":
                out.append(f"        out.text({p.index}, {p.name}, a.mutable_{p.field}());")
            elif p.kind == "pointer":
                out.append(f"        a.set_{p.field}(out.pointer({p.index}, {p.name}));")
            elif p.kind == "textbuffer":
                out.append(f"        out.buffer({p.index}, {p.name});")
            elif p.kind == "filein":
                out.append(f"        out.fileIn({p.index}, {p.name}, a.mutable_{p.field}());")
            elif p.kind == "fileout":
                out.append(f"        out.fileOut({p.index}, {p.name}, a.mutable_{p.field}());")
            elif p.kind == "inarray":
                out.append(f"        out.array({p.index}, {p.name}, static_cast<int64_t>({p.count}), "
                           f"sizeof *{p.name});")
            elif p.kind == "outarray":
                out.append(f"        out.array({p.index}, {p.name}, static_cast<int64_t>({p.p.size}), "
                           f"sizeof *{p.name});")
        out.append("      },")
        if f.results or any(p.kind in REPLY_BULK_KINDS for p in f.params):
            out.append("      [&](tovik_remote::client::Incoming& in) {")
            for p in f.params:
                if p.kind == "outarray":
                    out.append(f"        in.array({p.reply_bulk}, {p.name}, "
                               f"static_cast<int64_t>({p.p.size}), sizeof *{p.name});")
                elif p.kind == "fileout":
                    out.append(f"        in.file({p.reply_bulk}, {p.index});")
            if f.results:
                out.append(f"        if (!in.reply().has_{f.oneof_field}()) return;")
                out.append(f"        const auto& r = in.reply().{f.oneof_field}();")
            for p in f.params:
                if p.kind == "pointer":
                    out.append(f"        if ({p.name}) *{p.name} = in.value<{p.c_base}>(r.{p.field}());")
                elif p.kind == "textbuffer":
                    bound = (f"static_cast<int64_t>({p.p.size})" if p.p.size
                             else "tovik_remote::kUnsized")
                    out.append(f"        if (r.has_{p.field}()) in.text({p.name}, {bound}, "
                               f"r.{p.field}());")
            out.append("      });")
        else:
            out.append("      nullptr);")
        out.append("}")
        if f.client_fallback:
            out.append("}}}  // namespace tovik_remote::client::served")
        out.append("")
    return "\n".join(out)


# --------------------------------------------------------------- server

def server_dispatch(functions):
    out = [f"// {BANNER}",
           "// The server's end of every served function: the request's arguments",
           "// checked (Arguments throws BadRequest), the export called on the hosted",
           "// session, the results packed into the reply.",
           '#include "RemoteDispatch.h"',
           "",
           '#include "tovik/tovik_internal.h"',
           "",
           "namespace tovik_remote {",
           "namespace server {",
           "",
           "namespace {",
           ""]
    for f in functions:
        out.append(f"// {f.qualified}")
        out.append(f"ViStatus serve_{f.message_base}(ViSession vi, Arguments& args, CallReply& reply) {{")
        out.append(f"  args.expectArrays({f.arrays});")
        if f.scalar_fields:
            out.append(f"  const auto& a = args.request().{f.oneof_field}();")
        call_args = {"vi": "vi"}
        after = []
        # Values first: the arrays' counts and sizes name them.
        ordered = sorted(f.params, key=lambda x: x.kind in ("inarray", "outarray", "textbuffer",
                                                             "filein", "fileout"))
        for w in ordered:
            if w.kind == "scalar" and w.name == f.deadline_extension:
                # Each slice of the wait gets its own time (below).
                call_args[w.name] = w.name + "_"
            elif w.kind == "scalar":
                out.append(f"  const {w.c_base} {w.name}_ = {w.wire_value()};")
                call_args[w.name] = w.name + "_"
            elif w.kind == "text":
                out.append(f"  const ViConstString {w.name}_ = args.text({w.index}, a.{w.field}());")
                call_args[w.name] = w.name + "_"
            elif w.kind in ("filein", "fileout"):
                # A file of the server's own, never the client's name.
                what = "fileIn" if w.kind == "filein" else "fileOut"
                out.append(f"  const ViConstString {w.name}_ = args.{what}({w.index}, {w.bulk}, "
                           f"a.{w.field}());")
                call_args[w.name] = w.name + "_"
            elif w.kind == "pointer":
                out.append(f"  {w.c_base} {w.name}Value = {w.wire_value()};")
                call_args[w.name] = f"args.pointer({w.index}, &{w.name}Value)"
                after.append(f"  results.set_{w.field}({w.name}Value);")
            elif w.kind == "textbuffer":
                size = w.p.size if w.p.size else None
                out.append(f"  TextBuffer {w.name}Buffer = args.textBuffer({w.index}, "
                           f"{'static_cast<int64_t>(' + size + '_)' if size else 'kUnsized'});")
                call_args[w.name] = f"{w.name}Buffer.data()"
                after.append(f"  if (!{w.name}Buffer.emit(results.mutable_{w.field}())) "
                             f"results.clear_{w.field}();")
            elif w.kind == "inarray" and w.p.count is None:
                # The plugin reads as many values as it decides: it gets
                # them in a padded copy, so that more reads stay in memory.
                out.append(f"  const auto* {w.name}_ = args.unsizedArray<{w.c_base}>({w.index}, {w.bulk}, "
                           f"static_cast<int64_t>({w.count}));")
                call_args[w.name] = w.name + "_"
            elif w.kind == "inarray":
                out.append(f"  const auto* {w.name}_ = args.array<{w.c_base}>({w.index}, {w.bulk}, "
                           f"static_cast<int64_t>({w.count}_));")
                call_args[w.name] = w.name + "_"
            elif w.kind == "outarray":
                out.append(f"  auto* {w.name}_ = args.outputArray<{w.c_base}>({w.index}, {w.bulk}, "
                           f"static_cast<int64_t>({w.p.size}_));")
                call_args[w.name] = w.name + "_"
        # A text buffer's size argument goes to the export as the buffer allows.
        for w in f.params:
            if w.kind == "textbuffer" and w.p.size:
                call_args[w.p.size] = f"{w.name}Buffer.sizeArgument({w.p.size}_)"
        arguments = ", ".join(call_args[p.name] for p in f.entry.params)
        if f.deadline_extension:
            # The device waits no longer than the client does, and a slice
            # at a time.
            w = next(p for p in f.params if p.name == f.deadline_extension)
            out.append(f"  const ViStatus status = args.waitInSlices(vi, {w.wire_value()}, "
                       f"[&](ViInt32 {w.name}_) {{")
            out.append(f"    return {f.export.symbol}({arguments});")
            out.append("  });")
        else:
            out.append(f"  const ViStatus status = {f.export.symbol}({arguments});")
        if f.results:
            out.append(f"  auto& results = *reply.mutable_{f.oneof_field}();")
            out += after
        for w in f.params:
            if w.kind == "outarray":
                out.append(f"  args.returnArray({w.bulk}, reply);")
            elif w.kind == "fileout":
                out.append(f"  args.returnFile({w.bulk}, reply);")
        out.append("  return status;")
        out.append("}")
        out.append("")
    out += ["}  // namespace", "",
            "ViStatus dispatch(int field, ViSession vi, Arguments& args, CallReply& reply) {",
            "  switch (field) {"]
    for f in functions:
        out.append(f"    case {f.field}: return serve_{f.message_base}(vi, args, reply);")
    out += ["    default: throw BadRequest(\"the request names no function this server serves\");",
            "  }",
            "}",
            "",
            "}  // namespace server",
            "}  // namespace tovik_remote",
            ""]
    return "\n".join(out)


# --------------------------------------------------------------- status

def status_header(path):
    engine = gen_status_codes.read_engine_statuses(
        os.path.join(os.path.dirname(path), "ivi_engine.table"))
    # The reader gives every value as a signed 32-bit number already.
    records = [r for r in gen_status_codes.read_table(path, engine) if r.plugin]
    out = ["// Generated from tables/status_codes.table by tools/codegen/gen_remote.py.",
           "// The status codes of the remote families with their English texts.",
           "#pragma once",
           "",
           '#include "tovik/tovik_vitypes.h"',
           "",
           "namespace tovik_remote {",
           ""]
    for r in records:
        name = "k" + "".join(w.capitalize() for w in r.symbol.replace("TOVIK_ERROR_", "").split("_"))
        out.append(f"constexpr ViStatus {name} = static_cast<ViStatus>({r.value});  // {r.symbol}")
    out += ["",
            "// The English text of one of those codes, or null.",
            "inline const char* statusText(ViStatus code) {",
            "  switch (code) {"]
    for r in records:
        first = r.descriptions["en"].split(". ")[0].rstrip(".") + "."
        out.append(f"    case {r.value}: return {c_string(first)};")
    out += ["    default: return nullptr;", "  }", "}", "", "}  // namespace tovik_remote", ""]
    return "\n".join(out)


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        api = apitable.load(argv[1])
    except apitable.ApiTableError as error:
        print(error, file=sys.stderr)
        return 1
    try:
        functions, unserved, local = served(api)
    except SystemExit as refusal:  # a fact the table states wrongly
        print(refusal, file=sys.stderr)
        return 1
    unserved_main = [e.qualified for e, _ in unserved if e.table.key == "main"]
    if unserved_main:
        print(f"gen_remote: main-table entries without a wire form: {', '.join(unserved_main)}",
              file=sys.stderr)
        return 1
    with open(argv[3], encoding="utf-8") as source:
        service = source.read()
    outdir = argv[4]
    write_if_changed(os.path.join(outdir, "tovik_remote.proto"), proto(functions, service))
    write_if_changed(os.path.join(outdir, "RemoteFunctions.h"), functions_header(functions, unserved, local))
    write_if_changed(os.path.join(outdir, "RemoteClientEntries.inc"), client_entries(functions))
    write_if_changed(os.path.join(outdir, "RemoteServerDispatch.cc"), server_dispatch(functions))
    write_if_changed(os.path.join(outdir, "RemoteStatus.h"), status_header(argv[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
