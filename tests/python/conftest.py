"""The tovik package's tests run through the shipped library on the simulated
generator: CTest (tests/python/CMakeLists.txt) puts the build's package on
PYTHONPATH, the simulator on LD_LIBRARY_PATH, binds the build's error files
as the shared directory, and names the source and build trees in
TOVIK_SOURCE_DIR and TOVIK_BUILD_DIR."""

import ctypes
import os
import sys

import pytest

SOURCE_DIR = os.environ["TOVIK_SOURCE_DIR"]
BUILD_DIR = os.environ["TOVIK_BUILD_DIR"]
TABLES = os.path.join(SOURCE_DIR, "tables")

# The tables are read with the generators' own parsers.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "codegen"))
import gen_simulator  # noqa: E402
import gen_status_codes  # noqa: E402

import tovik  # noqa: E402


def load_models():
    """label -> (buses, figures) of tables/simulated_models.table."""
    products = gen_simulator.load_products(os.path.join(TABLES, "products.def"))
    models = gen_simulator.load_models(os.path.join(TABLES, "simulated_models.table"), products)
    return {label: (buses, figures) for label, buses, _family, _default, figures in models}


def status_descriptions():
    """symbol -> {language -> description} of tables/status_codes.table."""
    engine = gen_status_codes.read_engine_statuses(os.path.join(TABLES, "ivi_engine.table"))
    records = gen_status_codes.read_table(os.path.join(TABLES, "status_codes.table"), engine)
    return {record.symbol: record.descriptions for record in records}


@pytest.fixture
def open_session():
    """Opens simulated sessions (model GH unless told) and closes what the
    test left open."""
    opened = []

    def opener(model="GH", **keywords):
        keywords.setdefault("reset", True)
        session = tovik.Session("Dev1", simulate=True, model=model, **keywords)
        opened.append(session)
        return session

    yield opener
    for session in opened:
        session.close()


@pytest.fixture
def generator(open_session):
    return open_session()


def raw_status(symbol, *arguments):
    """A call of an export through ctypes alone, as a C program makes it; the
    pending error it leaves is read, so that none is left behind."""
    library = ctypes.CDLL(tovik.library_path())
    status = getattr(library, symbol)(*arguments)
    if status < 0:
        code = ctypes.c_int32()
        buffer = ctypes.create_string_buffer(4096)
        library.tovik_GetError(0, ctypes.byref(code), len(buffer), buffer)
    return status
