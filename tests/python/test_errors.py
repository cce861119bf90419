"""Statuses as exceptions and warnings, and descriptions of codes."""

import ctypes
import os
import warnings

import pytest
from conftest import raw_status, status_descriptions

import tovik
from tovik import _errors

DESCRIPTIONS = status_descriptions()
LANGUAGE_COLUMNS = {"en": "en", "fr": "fr", "de": "de", "jp": "ja"}


def test_an_error_carries_code_name_description_and_function(generator):
    with pytest.raises(tovik.Error) as raised:
        generator.channels["0"].configure_frequency(-5.0)
    error = raised.value
    assert isinstance(error, ValueError)  # the family of refused values
    assert (error.code, error.name, error.function) == (
        tovik.IVI_ERROR_INVALID_VALUE, "IVI_ERROR_INVALID_VALUE", "tovik_ConfigureFrequency")
    assert "-5" in error.description
    assert str(error).startswith("IVI_ERROR_INVALID_VALUE (-1074135024, 0xBFFA0010) from "
                                 "tovik_ConfigureFrequency: ")
    # The description was the pending error: reading it cleared it.
    assert generator.get_error() == (0, "")


def test_get_error_reads_and_clears_what_a_plain_c_call_left_pending(generator):
    assert raw_status("tovik_ConfigureFrequency", generator.vi, b"0",
                      ctypes.c_double(-5.0)) == tovik.IVI_ERROR_INVALID_VALUE
    code, description = generator.get_error()
    assert code == tovik.IVI_ERROR_INVALID_VALUE
    assert description.startswith(DESCRIPTIONS["IVI_ERROR_INVALID_VALUE"]["en"]) and "-5" in description
    assert generator.get_error() == (0, "")


@pytest.mark.parametrize("language", ["fr", "de"])
def test_errors_without_a_session_are_described_in_the_language_of_the_last_open(
        open_session, language):
    generator = open_session(language=language)
    generator.close()
    with pytest.raises(tovik.InvalidSessionError) as raised:
        generator.reset()
    assert raised.value.description == \
        DESCRIPTIONS["TOVIK_ERROR_INVALID_SESSION_HANDLE"][language]


def test_a_positive_status_is_a_warning_unless_made_an_error(generator, monkeypatch, tmp_path):
    # The simulator warns when it cannot write the capture of a generation.
    monkeypatch.setenv("TOVIK_SIM_CAPTURE_DIR", os.path.join(tmp_path, "missing"))
    with pytest.warns(tovik.Warning) as caught:
        generator.initiate_generation()
    warning = caught[0].message
    assert (warning.code, warning.name, warning.function) == (
        tovik.TOVIK_WARN_CAPTURE_NOT_WRITTEN, "TOVIK_WARN_CAPTURE_NOT_WRITTEN",
        "tovik_InitiateGeneration")
    assert "missing" in warning.description
    assert caught[0].filename == __file__  # pointed at the caller, not the package
    assert generator.get_hardware_state() == tovik.HardwareState.RUNNING
    generator.abort_generation()

    with warnings.catch_warnings():
        warnings.simplefilter("error", tovik.Warning)
        with pytest.raises(tovik.Warning) as raised:
            generator.initiate_generation()
    assert raised.value.code == tovik.TOVIK_WARN_CAPTURE_NOT_WRITTEN


@pytest.mark.parametrize("symbol", ["TOVIK_ERROR_INVALID_SESSION_HANDLE", "IVI_ERROR_INVALID_VALUE",
                                    "TOVIK_ERROR_RESOURCE_NOT_FOUND",
                                    "TOVIK_ERROR_INTERNAL_SOFTWARE_ERROR"])
@pytest.mark.parametrize("language", ["en", "fr", "de", "jp"])
def test_describe_gives_the_table_text_in_full(symbol, language):
    code = getattr(tovik, symbol)
    assert tovik.describe(code, language) == DESCRIPTIONS[symbol][LANGUAGE_COLUMNS[language]]
    # The same code as its unsigned 32-bit pattern.
    assert tovik.describe(code & 0xFFFFFFFF, language.upper()) == \
        DESCRIPTIONS[symbol][LANGUAGE_COLUMNS[language]]


def test_describe_refuses_what_is_no_status():
    assert tovik.describe(0) == ""
    for code, error in ((2**32, OverflowError), (1.5, TypeError)):
        with pytest.raises(error):
            tovik.describe(code)
    with pytest.raises(ValueError):
        tovik.describe(-1, "klingon")


def test_status_names_cover_library_engine_and_simulator_codes():
    assert tovik.status_name(tovik.IVI_ERROR_INVALID_SESSION_HANDLE) == \
        "TOVIK_ERROR_INVALID_SESSION_HANDLE"
    assert tovik.status_name(tovik.VI_ERROR_PARAMETER3) == "VI_ERROR_PARAMETER3"
    assert tovik.status_name(tovik.TOVIK_ERROR_GENERATION_IN_PROGRESS) == \
        "TOVIK_ERROR_GENERATION_IN_PROGRESS"
    assert tovik.status_name(-1) is None
    # The unsigned pattern a C header or a manual prints is the same code.
    assert tovik.status_name(0xBFFA0010) == tovik.status_name(-1074135024) == \
        "IVI_ERROR_INVALID_VALUE"
    assert tovik.status_name(0xFFFFFFFF) is None and tovik.status_name(2**32) is None


def test_each_remote_status_has_its_exception_class():
    remote = {name: code for name, code in tovik.STATUS.items()
              if name.startswith("TOVIK_ERROR_REMOTE_")}
    assert remote
    classes = set()
    for name, code in remote.items():
        error = _errors.error(code, "", "YM_tovik_AttachGrpcSession")
        assert isinstance(error, tovik.RemoteError) and error.name == name
        classes.add(type(error))
        assert getattr(tovik, type(error).__name__) is type(error)
    assert len(classes) == len(remote)
    assert tovik.RemoteTimeoutError.__doc__.startswith("TOVIK_ERROR_REMOTE_TIMEOUT: ")
