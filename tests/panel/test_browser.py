"""tovik-panel in a real browser: headless Chromium driven by Selenium,
against a panel on 127.0.0.1, as a person uses it."""

import os
import statistics
import subprocess
import time

import pytest
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

from conftest import DEVICE, DRIVER, REMOTE_LIBRARY_PATH, WAIT

SCREENSHOT = os.path.join(os.environ["TOVIK_BUILD_DIR"], "panel", "tovik-panel.png")


def wait(driver, condition, timeout=WAIT):
    return WebDriverWait(driver, timeout, poll_frequency=0.05).until(condition)


def page(driver, script, *arguments):
    return driver.execute_script("return " + script, *arguments)


def load(driver, panel):
    driver.get(panel.url)
    wait(driver, lambda d: page(d, "window.tovikPanel.connected()"))


def open_session(driver, kind="local", **fields):
    """Fills the opening form as a person does, and waits for the session."""
    form = driver.find_element(By.ID, "open-form")
    form.find_element(By.CSS_SELECTOR, f"input[name=kind][value={kind}]").click()
    for name, value in fields.items():
        field = form.find_element(By.NAME, name)
        if field.tag_name == "select":
            driver.execute_script("arguments[0].value = arguments[1];"
                                  "arguments[0].dispatchEvent(new Event('change', {bubbles: true}))",
                                  field, value)
        else:
            field.clear()
            field.send_keys(value)
    form.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
    wait(driver, lambda d: page(d, "window.tovikPanel.session() !== null"))


def field(driver, name, channel=None):
    where = f'[data-channel="{channel}"]' if channel is not None else ":not([data-channel])"
    return driver.find_element(By.CSS_SELECTOR, f'#attributes [data-attr="{name}"]{where}')


def field_error(driver, name, channel):
    return driver.find_element(By.CSS_SELECTOR, f'#attributes .field-error[data-error="{channel}/{name}"]').text


def type_value(driver, name, channel, value):
    box = field(driver, name, channel)
    box.clear()
    box.send_keys(value, Keys.ENTER)


def shown(driver, name, channel):
    return field(driver, name, channel).get_attribute("value")


def plot(driver, channel, newer_than=0):
    """The plot data of a channel once a capture newer than run `newer_than` is shown."""
    wait(driver, lambda d: (page(d, "window.tovikPanel.plotData(arguments[0])", channel) or {"run": 0})["run"]
         > newer_than)
    return page(driver, "window.tovikPanel.plotData(arguments[0])", channel)


def period_and_peak_to_peak(data):
    """From the plot's own points: the mean time between rising crossings of
    the middle (both directions counted), and the peak-to-peak voltage."""
    times, volts = data["time"], data["volts"]
    middle = (max(volts) + min(volts)) / 2
    crossings = {True: [], False: []}
    for i in range(1, len(volts)):
        rising = volts[i - 1] < middle <= volts[i]
        if rising or volts[i - 1] >= middle > volts[i]:
            fraction = (middle - volts[i - 1]) / (volts[i] - volts[i - 1])
            crossings[rising].append(times[i - 1] + fraction * (times[i] - times[i - 1]))
    periods = [(c[-1] - c[0]) / (len(c) - 1) for c in crossings.values() if len(c) > 1]
    return statistics.mean(periods), max(volts) - min(volts)


def test_a_sine_set_in_the_page_is_plotted_with_its_period_and_amplitude(panel, browser):
    driver = browser()
    load(driver, panel)
    open_session(driver, model="GH")
    assert page(driver, "window.tovikPanel.session().channels") == ["0", "1"]  # side by side
    form = driver.find_element(By.CSS_SELECTOR, 'form[data-form=standard_waveform][data-channel="0"]')
    for name, value in (("amplitude", "2"), ("frequency", "1000")):
        form.find_element(By.NAME, name).clear()
        form.find_element(By.NAME, name).send_keys(value)
    form.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
    wait(driver, lambda d: shown(d, "func_amplitude", "0") == "2")
    assert plot_run(driver, "0") == 0  # nothing generated yet: no plot
    driver.find_element(By.CSS_SELECTOR, "[data-action=initiate]").click()
    data = plot(driver, "0")
    period, peak_to_peak = period_and_peak_to_peak(data)
    assert period == pytest.approx(1e-3, rel=1e-3)
    assert peak_to_peak == pytest.approx(2.0, rel=1e-3)
    assert page(driver, "window.tovikPanel.state().hardware_state") == "RUNNING"
    # A change while it runs: the plot follows (a new run, twice the frequency).
    type_value(driver, "func_frequency", "0", "2000")
    data = plot(driver, "0", newer_than=data["run"])
    assert period_and_peak_to_peak(data)[0] == pytest.approx(0.5e-3, rel=1e-3)
    # The calls the panel made, as the trace logger's readable lines.
    log = driver.find_element(By.ID, "log").text
    assert 'tovik_ConfigureStandardWaveform(vi=' in log and "amplitude=2" in log and "frequency=1000" in log
    assert "tovik_InitiateGeneration(vi=" in log
    # The reads that only refresh the page are not the user's calls.
    assert "tovik_GetAttributeViReal64" not in log
    # The header's groups, with units, ranges for the GH and start-up values.
    groups = [e.text for e in driver.find_elements(By.CSS_SELECTOR, "#attributes summary")]
    assert groups[1].startswith("IviFgen attributes")
    row = driver.find_element(By.CSS_SELECTOR, '#attributes tr[data-attribute="func_frequency"]').text
    assert "Hz" in row and "1e-06 to 50000000 Hz" in row and "1000 Hz" in row
    choices = [o.text for o in field(driver, "func_waveform", "1").find_elements(By.TAG_NAME, "option")]
    assert choices[:3] == ["SINE", "SQUARE", "TRIANGLE"]
    driver.execute_script("window.scrollTo(0, 0)")
    driver.save_screenshot(SCREENSHOT)


def plot_run(driver, channel):
    return (page(driver, "window.tovikPanel.plotData(arguments[0])", channel) or {"run": 0})["run"]


def test_a_refused_value_shows_the_french_description_and_the_generators_value(panel, browser):
    driver = browser()
    load(driver, panel)
    open_session(driver, model="GH", language="fr")
    type_value(driver, "func_frequency", "0", "1e9")
    wait(driver, lambda d: field_error(d, "func_frequency", "0"))
    error = field_error(driver, "func_frequency", "0")
    assert "La valeur n'est pas valide" in error and "hors plage" in error, error
    assert "0xBFFA0010" in error
    assert shown(driver, "func_frequency", "0") == "1000"
    assert field_error(driver, "func_frequency", "1") == ""
    # A value the generator takes clears the description.
    type_value(driver, "func_frequency", "0", "1500")
    wait(driver, lambda d: field_error(d, "func_frequency", "0") == "")
    assert shown(driver, "func_frequency", "0") == "1500"


def test_a_second_browser_sees_the_first_ones_change(panel, browser):
    first, second = browser(), browser()
    load(first, panel)
    open_session(first, model="GH")
    load(second, panel)
    wait(second, lambda d: page(d, "window.tovikPanel.session() !== null"))
    type_value(first, "func_frequency", "1", "2500")
    wait(second, lambda d: shown(d, "func_frequency", "1") == "2500")
    field(second, "output_mode").find_element(By.CSS_SELECTOR, "option[value=ARB]").click()
    wait(first, lambda d: shown(d, "output_mode", None) == "ARB")
    # Closing from one browser closes for both.
    second.find_element(By.CSS_SELECTOR, "[data-action=close]").click()
    wait(first, lambda d: page(d, "window.tovikPanel.session() === null"))


@pytest.mark.skipif(not DRIVER, reason="no remote sessions in this build")
def test_a_read_only_watch_follows_a_c_program_and_refuses_an_edit(start_panel, tovik_server, browser,
                                                                   devices):
    port, captures = tovik_server
    program = subprocess.Popen([DRIVER, str(port), DEVICE], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               text=True, env=dict(os.environ, VOSYSAPI_STANDIN_CONFIG=devices,
                                                        LD_LIBRARY_PATH=REMOTE_LIBRARY_PATH))

    def tell(command):
        program.stdin.write(command + "\n")
        program.stdin.flush()
        return program.stdout.readline().strip()

    try:
        assert program.stdout.readline().strip() == "ready"
        assert tell("frequency 1234") == "0"
        panel = start_panel("--remote-captures", captures)
        driver = browser()
        load(driver, panel)
        open_session(driver, kind="watch", resource=DEVICE, port=str(port), language="de")
        assert page(driver, "window.tovikPanel.session().read_only") is True
        wait(driver, lambda d: shown(d, "func_frequency", "0") == "1234")
        # The program changes it: the page follows within a second.
        assert tell("frequency 4321") == "0"
        changed = time.monotonic()
        wait(driver, lambda d: shown(d, "func_frequency", "0") == "4321", timeout=3)
        assert time.monotonic() - changed < 1.0
        # Its output too, from the server's capture.
        assert tell("initiate") == "0"
        period, _ = period_and_peak_to_peak(plot(driver, "0"))
        assert period == pytest.approx(1 / 4321, rel=1e-3)
        # An edit is refused with the debug session's status, in German, and
        # the field keeps the program's value, which stays as it was.
        type_value(driver, "func_frequency", "0", "99")
        wait(driver, lambda d: field_error(d, "func_frequency", "0"))
        error = field_error(driver, "func_frequency", "0")
        assert "TOVIK_ERROR_REMOTE_READ_ONLY" in error, error
        assert shown(driver, "func_frequency", "0") == "4321"
        assert tell("get") == "4321"
    finally:
        program.stdin.close()
        assert program.wait(timeout=WAIT) == 0


def test_a_page_of_another_site_cannot_drive_the_panel(panel, browser, tmp_path):
    """A page served from another origin tries the panel's WebSocket and an
    upload: both are refused, and nothing reaches the generator."""
    (tmp_path / "index.html").write_text(
        "<script>\n"
        f"window.results = {{}};\n"
        f"const ws = new WebSocket('ws://127.0.0.1:{panel.port}/ws');\n"
        "ws.onopen = () => { window.results.socket = 'open';"
        " ws.send(JSON.stringify({id: 1, action: 'open', kind: 'local', model: 'GH'})); };\n"
        "ws.onerror = () => { window.results.socket = 'refused'; };\n"
        f"fetch('http://127.0.0.1:{panel.port}/api/import', {{method: 'POST', mode: 'no-cors', body: 'x'}})\n"
        "  .then(() => { window.results.post = 'sent'; }, () => { window.results.post = 'failed'; });\n"
        "</script>\n")
    other = subprocess.Popen(["/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", "0"],
                             cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        line = other.stdout.readline()
        site_port = int(line.split("port ")[1].split()[0])
        driver = browser()
        try:
            driver.get(f"http://127.0.0.1:{site_port}/")
        except WebDriverException:
            pytest.fail("the other site's page did not load")
        wait(driver, lambda d: page(d, "window.results.socket && window.results.post"))
        assert page(driver, "window.results.socket") == "refused"
        log = panel.log()
        assert "refused GET /ws" in log and "refused POST /api/import" in log, log
        # The panel's own page still opens no session: nothing was opened.
        viewer = browser()
        load(viewer, panel)
        assert page(viewer, "window.tovikPanel.session()") is None
    finally:
        other.terminate()
        other.wait(timeout=WAIT)
