"""The option string of an opening call, built from keywords.

    Simulate=1, RangeCheck=0, DriverSetup=Model:GH;Language:fr

The engine's options (their names and types come from the engine table)
come first; DriverSetup, whose value runs to the end of the string, last.
Every value is checked here, as the driver would check it, so a mistake is
named before anything is opened.
"""

import operator
from typing import Callable, Dict, Iterable, Mapping, Optional, Sequence

from . import _constants

# Language tags of DriverSetup, and the other names users know them by.
LANGUAGES = ("en", "fr", "de", "jp", "ko", "ch")
LANGUAGE_ALIASES = {"ja": "jp", "zh": "ch"}
AUTO_CLOSE_BEHAVIORS = ("Never", "SameProcess", "AnyProcess")
TRUTH_VALUES = {"1": True, "true": True, "vi_true": True, "0": False, "false": False,
                "vi_false": False}


def language_tag(language: object) -> str:
    """The DriverSetup value of a language: en, fr, de, jp, ko or ch (ja and
    zh are accepted for jp and ch), compared without regard to case."""
    if not isinstance(language, str):
        raise TypeError(f"language must be a text such as 'fr', not {language!r}")
    tag = LANGUAGE_ALIASES.get(language.lower(), language.lower())
    if tag not in LANGUAGES:
        raise ValueError(f"unknown language {language!r}: use one of {', '.join(LANGUAGES)}")
    return tag


Check = Callable[[str, object], str]


def _one_of(choices: Sequence[str]) -> Check:
    def check(tag: str, value: object) -> str:
        for choice in choices:
            if isinstance(value, str) and value.lower() == choice.lower():
                return choice
        raise ValueError(f"{tag}: {value!r} is not one of {', '.join(choices)}")
    return check


def _truth(tag: str, value: object) -> str:
    if isinstance(value, str):
        if value.lower() in TRUTH_VALUES:
            return "1" if TRUTH_VALUES[value.lower()] else "0"
        raise ValueError(f"{tag}: {value!r} is not a truth value (1, 0, true, false)")
    try:
        return "1" if operator.index(value) else "0"  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{tag}: {value!r} is not a truth value") from None


def _integer(low: int, high: int) -> Check:
    def check(tag: str, value: object) -> str:
        try:
            number = operator.index(int(value) if isinstance(value, str)
                                    else value)  # type: ignore[arg-type]
        except (TypeError, ValueError):
            raise ValueError(f"{tag}: {value!r} is not an integer") from None
        if not low <= number <= high:
            raise ValueError(f"{tag}: {number} is outside {low} to {high}")
        return str(number)
    return check


def _text(tag: str, value: object) -> str:
    if not isinstance(value, str) or not value.strip():
        raise ValueError(f"{tag}: a non-empty text is expected, not {value!r}")
    return value.strip()


# The DriverSetup tags and the check of each.
DRIVER_SETUP_TAGS: Dict[str, Check] = {
    "Model": _one_of(_constants.MODELS),
    "BoardType": _one_of(_constants.BUSES),
    "Language": lambda tag, value: language_tag(value),
    "DebugSession": _truth,
    "ResourceName": _text,
    "SlaveServer": _truth,
    "AutoCloseBehavior": _one_of(AUTO_CLOSE_BEHAVIORS),
    "Priority": _integer(-2**31, 2**31 - 1),
    **{f"Token{n}": _integer(0, 2**32 - 1) for n in range(4)},
}


def _engine_value(name: str, type_: str, value: object) -> str:
    if type_ == "ViBoolean":
        return _truth(name, value)
    raise ValueError(f"{name} is set through its own keyword or the DriverSetup tags")


def _canonical(name: str, names: Iterable[str]) -> Optional[str]:
    for known in names:
        if known.lower() == name.lower():
            return known
    return None


def _plain(tag: str, value: str) -> str:
    """A value goes into the string as it is: it must not split it."""
    for separator in ",;&=" if tag in _constants.ENGINE_OPTIONS else ";&":
        if separator in value:
            raise ValueError(f"{tag}: {value!r} must not contain {separator!r}")
    return value


def option_string(simulate: bool = False, model: Optional[str] = None,
                  language: Optional[str] = None,
                  options: Optional[Mapping[str, object]] = None) -> str:
    """The option string for the keywords of tovik.Session."""
    engine: Dict[str, str] = {}
    driver_setup: Dict[str, object] = {}
    if simulate:
        engine["Simulate"] = "1"
    if options is not None and not hasattr(options, "items"):
        raise TypeError("options is a mapping of option names or DriverSetup tags to values")
    for name, value in (options or {}).items():
        known = _canonical(name, _constants.ENGINE_OPTIONS)
        if known and known != "DriverSetup":
            if known in engine:
                raise ValueError(f"{known} is given twice")
            engine[known] = _plain(known, _engine_value(known, _constants.ENGINE_OPTIONS[known], value))
            continue
        tag = _canonical(name, DRIVER_SETUP_TAGS)
        if tag is None:
            known_names = [n for n in _constants.ENGINE_OPTIONS if n != "DriverSetup"]
            raise ValueError(f"unknown option {name!r}: the options are {', '.join(known_names)} "
                             f"and the DriverSetup tags {', '.join(DRIVER_SETUP_TAGS)}")
        driver_setup[tag] = value
    for tag, value in (("Model", model), ("Language", language)):
        if value is not None:
            if tag in driver_setup:
                raise ValueError(f"{tag} is given both as a keyword and in options")
            driver_setup[tag] = value
    entries = [f"{name}={value}" for name, value in engine.items()]
    setup = ";".join(f"{tag}:{_plain(tag, DRIVER_SETUP_TAGS[tag](tag, value))}"
                     for tag, value in driver_setup.items())
    if setup:
        entries.append(f"DriverSetup={setup}")
    return ", ".join(entries)
