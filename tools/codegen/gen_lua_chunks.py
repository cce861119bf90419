#!/usr/bin/env python3
"""Embed the translator's Lua modules into a C++ source.

Each module is given as CHUNK=FILE, where CHUNK is the chunk name the host
loads it under ("mxlator.lua"). With --variant source the file's text is
embedded as it is; with --variant bytecode the file is precompiled with the
packaged luac and embedded under the chunk name ending in ".luac". Either
way luac has compiled the text ("luac -p" for source), so every embedded chunk
is marked as checked by the build: the host may compile it when it is first
required instead of when a state is created.

Bytecode keeps its debug information (no "luac -s"): without line info every
script error and traceback would read "?:-1:" instead of naming the line.
Only the chunks named with --strip lose it: dependency texts whose lines no
message of ours names (the JSON module only decodes the registration text,
and reports what it rejects as a value), so that a translation does not pay
for loading their local and line tables.
luac records the source as "@FILE"; it is rewritten to the chunk name, so a
message from a precompiled chunk reads exactly like one from its source text
('[string "mxlator.lua"]:42: ...') and no build path ends up in the library.

Usage-term modules ("commonTerms_<lng>.lua", any language) are not embedded
as Lua at all: the packaged interpreter runs each one (dump_usage_terms.lua)
and its rows become one immutable table, sorted by key, that the host serves
to every state (luatranslator/UsageTerms.h). A state then builds a table of
three members where it would run hundreds of rows.

Usage: gen_lua_chunks.py --variant source|bytecode --luac LUAC --lua LUA
                         --function NAME [--strip CHUNK]... --output OUT.cc
                         CHUNK=FILE...
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

USAGE_TERMS = re.compile(r"^commonTerms_([a-z]+)\.lua$")
DUMP_USAGE_TERMS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dump_usage_terms.lua")
LUA_SIGNATURE = b"\x1bLua"
LUA_VERSION = 0x51
HEADER_SIZE = 12


def read(path):
    with open(path, "rb") as source:
        return source.read()


def compile_chunk(luac, chunk_name, path, strip):
    with tempfile.TemporaryDirectory() as scratch:
        output = os.path.join(scratch, "chunk.luac")
        options = ["-s"] if strip else []
        result = subprocess.run([luac, *options, "-o", output, "--", path],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            raise SystemExit(f"{path}: luac failed: {result.stderr.strip()}")
        return rename_source(read(output), chunk_name, path)


def check_syntax(luac, path):
    result = subprocess.run([luac, "-p", "--", path],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise SystemExit(f"{path}: luac failed: {result.stderr.strip()}")


def rename_source(dump, chunk_name, path):
    """Replace the main function's source name in a Lua 5.1 dump.

    Header: signature, version, format, endianness, sizeof int, size_t,
    Instruction, lua_Number, integral flag. The main function follows and
    opens with its source: a size_t length (counting the terminating zero)
    and the bytes, or a length of 0 when stripped. Nested functions store no
    source of their own.
    """
    if len(dump) < HEADER_SIZE or dump[:4] != LUA_SIGNATURE or dump[4] != LUA_VERSION:
        raise SystemExit(f"{path}: luac did not write a Lua 5.1 chunk")
    little_endian = dump[6] == 1
    size_t_width = dump[8]
    order = "little" if little_endian else "big"
    length_end = HEADER_SIZE + size_t_width
    length = int.from_bytes(dump[HEADER_SIZE:length_end], order)
    source = dump[length_end:length_end + length]
    # A stripped chunk ("luac -s") records no source at all.
    if length != 0 and (not source.startswith(b"@") or not source.endswith(b"\0")):
        raise SystemExit(f"{path}: unexpected source name in the compiled chunk")
    name = chunk_name.encode() + b"\0"
    return (dump[:HEADER_SIZE] + len(name).to_bytes(size_t_width, order) + name
            + dump[length_end + length:])


def usage_terms(lua, path, language):
    """(encoding, rows sorted by key) of a usage-term module, as bytes."""
    result = subprocess.run([lua, DUMP_USAGE_TERMS, path, language],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise SystemExit(f"{path}: not a usage-term module: {result.stderr.decode(errors='replace').strip()}")
    lines = result.stdout.decode("ascii").splitlines()
    if not lines or not lines[0].startswith("encoding "):
        raise SystemExit(f"{path}: the usage-term dump has no encoding")
    encoding = bytes.fromhex(lines[0][len("encoding "):])
    rows = []
    for line in lines[1:]:
        key, text = line.split(" ")
        rows.append((bytes.fromhex(key), bytes.fromhex(text)))
    rows.sort()
    return encoding, rows


def c_bytes(data):
    """A C++ string_view literal of any bytes: printable ASCII as it is, the
    rest in three-digit octal escapes (which no following digit extends)."""
    out = []
    for byte in data:
        char = chr(byte)
        if 0x20 <= byte < 0x7F and char not in '"\\?':
            out.append(char)
        else:
            out.append(f"\\{byte:03o}")
    return '"' + "".join(out) + '"sv'


def render_terms(index, name, language, encoding, rows):
    out = [f"// {name}: {len(rows)} rows, sorted by key",
           f"const UsageTerm kTerms{index}[] = {{"]
    out += [f"    {{{c_bytes(key)}, {c_bytes(text)}}}," for key, text in rows]
    out.append("};")
    out.append(f'const UsageTermTable kTable{index}{{"usageTypes_{language}", {c_bytes(encoding)}, '
               f"kTerms{index}, sizeof kTerms{index} / sizeof kTerms{index}[0]}};")
    out.append("")
    return out


def render_bytes(data):
    lines = []
    for start in range(0, len(data), 20):
        lines.append("    " + ", ".join(f"0x{byte:02x}" for byte in data[start:start + 20]) + ",")
    return "\n".join(lines)


def render(variant, function, chunks):
    out = [
        f"// Generated by tools/codegen/gen_lua_chunks.py ({variant}); do not edit.",
        '#include "luatranslator/EmbeddedChunks.h"',
        "",
        "#include <string_view>",
        "",
        '#include "luatranslator/UsageTerms.h"',
        "",
        "namespace voxlatorlua {",
        "namespace {",
        "",
        "using namespace std::string_view_literals;",
        "",
    ]
    for index, (name, source_path, data) in enumerate(chunks):
        if isinstance(data, tuple):
            out += render_terms(index, name, *data)
            continue
        out.append(f"// {name}: {os.path.basename(source_path)}, {len(data)} bytes")
        out.append(f"const unsigned char kChunk{index}[] = {{")
        out.append(render_bytes(data))
        out.append("};")
        out.append("")
    out.append("const EmbeddedChunk kChunks[] = {")
    bytecode = "true" if variant == "bytecode" else "false"
    for index, (name, _, data) in enumerate(chunks):
        if isinstance(data, tuple):
            out.append(f'    {{"{name}", nullptr, 0, false, true, &kTable{index}}},')
        else:
            out.append(f'    {{"{name}", kChunk{index}, sizeof kChunk{index}, {bytecode}, true}},')
    out.append("};")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append(f"EmbeddedChunks {function}() {{")
    out.append("  return EmbeddedChunks{kChunks, sizeof kChunks / sizeof kChunks[0]};")
    out.append("}")
    out.append("")
    out.append("}  // namespace voxlatorlua")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--variant", choices=("source", "bytecode"), required=True)
    parser.add_argument("--luac")
    parser.add_argument("--lua", help="the interpreter that reads the usage-term modules")
    parser.add_argument("--function", required=True)
    parser.add_argument("--strip", action="append", default=[], metavar="CHUNK",
                        help="compile CHUNK without debug information")
    parser.add_argument("--output", required=True)
    parser.add_argument("chunks", nargs="+", metavar="CHUNK=FILE")
    args = parser.parse_args()
    if not args.luac:
        parser.error("--luac is needed to check or compile the modules")

    chunks = []
    for argument in args.chunks:
        name, separator, path = argument.partition("=")
        if not separator or not name.endswith(".lua") or '"' in name or "\\" in name:
            parser.error(f"{argument}: expected NAME.lua=FILE")
        terms = USAGE_TERMS.match(name)
        if terms:
            if not args.lua:
                parser.error("--lua is needed to read the usage-term modules")
            check_syntax(args.luac, path)
            language = terms.group(1)
            chunks.append((name, path, (language, *usage_terms(args.lua, path, language))))
        elif args.variant == "source":
            check_syntax(args.luac, path)
            chunks.append((name, path, read(path)))
        else:
            chunks.append((name + "c", path,
                           compile_chunk(args.luac, name, path, name in args.strip)))

    text = render(args.variant, args.function, chunks)
    os.makedirs(os.path.dirname(args.output) or ".", exist_ok=True)
    with open(args.output, "w", encoding="utf-8") as output:
        output.write(text)


if __name__ == "__main__":
    sys.exit(main())
