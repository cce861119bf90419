"""tovik-panel: a front panel of a waveform generator in the browser.

The server (aiohttp) holds one session at a time on behalf of every browser
that views the panel: a local session of the simulated generator or of a
configured device, or a session a tovik-server holds (opened there, joined
with control, or watched read-only as a debug session). main.py reads the
command line, device.py makes every call on the session, output.py turns the
simulator's captures into plots, trace.py reads the calls back as the trace
logger wrote them, layout.py says what the page shows of each attribute and
server.py serves the page and its WebSocket.
"""
