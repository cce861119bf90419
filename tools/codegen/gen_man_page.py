#!/usr/bin/env python3
"""Fills the tables of a manual page's scdoc source from the tables they
come from, so that a page never lists what the driver does not do.

  @MODELS@   the device models: buses, channels, frequency, amplitude, sample
             rate and waveform memory (tables/products.def and
             tables/simulated_models.table)

usage: gen_man_page.py TEMPLATE OUTPUT TABLES_DIR
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_ivi_engine import write_if_changed  # noqa: E402
from gen_simulator import TableError, load_models, load_products  # noqa: E402

PREFIXES = [(1e9, "G"), (1e6, "M"), (1e3, "k"), (1, ""), (1e-3, "m"), (1e-6, "u")]


def si(value, unit):
    """12e6 Hz -> "12 MHz"."""
    for scale, prefix in PREFIXES:
        if abs(value) >= scale:
            return f"{value / scale:g} {prefix}{unit}"
    return f"{value:g} {unit}"


def models_table(tables):
    """A borderless table of the models, narrow enough for 80 columns, then
    what its columns mean and the figures every model shares."""
    products = load_products(os.path.join(tables, "products.def"))
    models = load_models(os.path.join(tables, "simulated_models.table"), products)
    columns = ["Model", "Bus", "Ch", "Frequency", "Vpp", "Peak", "Rate", "Memory"]
    rows = ["|[ *" + columns[0] + "*"] + [":[ *" + column + "*" for column in columns[1:]]
    for label, buses, _, default, figures in models:
        cells = [label + ("\\*" if default else ""), " ".join(buses), str(figures["channels"]),
                 si(figures["frequency.max"], "Hz"), f"{figures['amplitude']:g} V",
                 f"{figures['peak']:g} V", si(figures["sampleRate.max"], "S/s"),
                 f"{figures['memory'] / 2**20:g} Mi"]
        rows.append("|  " + cells[0])
        rows += [":  " + cell for cell in cells[1:]]
    lows = {(figures["frequency.min"], figures["sampleRate.min"]) for *_, figures in models}
    if len(lows) != 1:
        raise TableError(f"{tables}/simulated_models.table: the page says every model starts at the "
                         f"same frequency and sample rate")
    frequency, rate = lows.pop()
    return ("\n".join(rows) + "\n\n" +
            "\\* the model of a simulated session whose DriverSetup names none. Ch: the output "
            "channels. Frequency: the highest of standard waveforms and frequency lists, from "
            f"{si(frequency, 'Hz')}. Vpp: the largest amplitude, peak to peak. Peak: the voltage "
            "that amplitude/2 plus the DC offset, or the arbitrary gain plus its offset, stays "
            "within. Rate: the highest sample rate of arbitrary waveforms and sequences, from "
            f"{si(rate, 'S/s')}. Memory: the waveform memory in samples (Mi: 1048576), shared by "
            "all waveforms.")


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    template, output, tables = argv[1:]
    with open(template, encoding="utf-8") as source:
        text = source.read()
    try:
        text = text.replace("@MODELS@", models_table(tables))
    except TableError as error:
        print(error, file=sys.stderr)
        return 1
    write_if_changed(output, text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
