#!/usr/bin/python3
"""tovik-panel, measured from the browser (headless Chromium, Selenium):

- a settings change to the updated plot: the channel's frequency typed into
  its field while a 1 kHz sine runs on a GH, until the page has drawn the
  new capture (the panel sets it, restarts the generation, reads the
  capture, reduces it and sends it); median of 20, goal 100 ms. Its floor,
  in the same run: a round trip of an action that changes nothing (the
  WebSocket, the panel's worker and the settings it reads after any
  action), median of 20;
- the panel's idle cost with one viewer: the CPU seconds its process uses
  in a minute while the generation runs (the panel looks at it twice a
  second), and in a minute with the generation stopped.

    build/bin/tovik-panel must exist; scripts/run-benchmarks.sh (make bench) runs it.
    PANEL_IDLE_SECONDS shortens each idle measure (default 60; the figure is per minute).

Exit status 1 when the median misses the goal.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

ROUNDS = 20
GOAL_MS = 100.0
IDLE_SECONDS = float(os.environ.get("PANEL_IDLE_SECONDS", 60))
FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync"]

# One change from the page, as a person makes it: the frequency typed into
# its field and Enter; done when a newer plot of the channel is drawn.
CHANGE = """
const [frequency, done] = [arguments[0], arguments[arguments.length - 1]];
const input = document.querySelector('#attributes [data-attr="func_frequency"][data-channel="0"]');
const before = window.tovikPanel.plotData("0").run;
const start = performance.now();
input.value = String(frequency);
input.dispatchEvent(new KeyboardEvent("keydown", {key: "Enter", bubbles: true}));
(function look() {
  const plot = window.tovikPanel.plotData("0");
  if (plot && plot.run > before) done(performance.now() - start); else setTimeout(look, 0);
})();
"""
NOTHING = """
const done = arguments[arguments.length - 1];
const start = performance.now();
window.tovikPanel.send("refresh", {}).then(() => done(performance.now() - start));
"""


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main(build):
    panel = subprocess.Popen([os.path.join(build, "bin", "tovik-panel"), "--port", "0"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    url = panel.stdout.readline().split()[-1]
    options = webdriver.ChromeOptions()
    for flag in FLAGS + ["--user-data-dir=" + tempfile.mkdtemp(prefix="tovik-panel-bench-")]:
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_script_timeout(10)
    try:
        driver.get(url)
        WebDriverWait(driver, 10).until(lambda d: d.execute_script("return window.tovikPanel.connected()"))
        driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            (async () => {
              await window.tovikPanel.send("open", {kind: "local", model: "GH"});
              await window.tovikPanel.send("standard_waveform", {channel: "0", waveform: "SINE", amplitude: "2",
                                            dc_offset: "0", frequency: "1000", start_phase: "0"});
              await window.tovikPanel.send("initiate", {});
            })().then(done);""")
        WebDriverWait(driver, 10).until(lambda d: d.execute_script("return window.tovikPanel.plotData('0')"))
        changes, floors = [], []
        for round_ in range(ROUNDS):
            changes.append(driver.execute_async_script(CHANGE, 1000 + round_ + 1))
            floors.append(driver.execute_async_script(NOTHING))
        change, floor = statistics.median(changes), statistics.median(floors)
        print(f"settings change to updated plot: median {change:.1f} ms of {ROUNDS} "
              f"(min {min(changes):.1f}, max {max(changes):.1f}), goal {GOAL_MS:.0f} ms")
        print(f"  floor, an action that changes nothing: median {floor:.1f} ms")
        start = cpu_seconds(panel.pid)
        time.sleep(IDLE_SECONDS)
        running = (cpu_seconds(panel.pid) - start) * 60.0 / IDLE_SECONDS
        driver.execute_async_script("window.tovikPanel.send('abort', {}).then(arguments[arguments.length - 1])")
        start = cpu_seconds(panel.pid)
        time.sleep(IDLE_SECONDS)
        stopped = (cpu_seconds(panel.pid) - start) * 60.0 / IDLE_SECONDS
        print(f"idle with one viewer: {running:.2f} CPU s per minute while generating, "
              f"{stopped:.2f} CPU s per minute stopped")
        return 0 if change <= GOAL_MS else 1
    finally:
        driver.quit()
        panel.terminate()
        panel.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "build"))
