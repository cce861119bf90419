"""Threads: ctypes lets go of the interpreter lock during every call, so the
package must keep nothing per call that two threads could share."""

import os
import subprocess
import sys
import threading

import tovik


def test_two_threads_on_one_session_each_read_back_their_own_values(generator):
    failures = []
    start = threading.Barrier(2)

    def work(name, base, bad):
        channel = generator.channels[name]
        start.wait()
        for step in range(300):
            frequency = base + step
            channel.func_frequency = frequency
            read = channel.func_frequency
            model = generator.instrument_model  # a text output, sized per call
            if read != frequency or model != "PXI-GH":
                failures.append((name, frequency, read, model))
        start.wait()
        for _ in range(20):
            try:
                channel.configure_frequency(bad)
            except tovik.InvalidValueError as error:
                # Each thread reads the description of its own failure.
                if f"= {bad:g} " not in error.description:
                    failures.append((name, error.description))

    threads = [threading.Thread(target=work, args=arguments)
               for arguments in (("0", 1000.0, -1.0), ("1", 5000.0, -2.0))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=120)
    assert not any(thread.is_alive() for thread in threads)
    assert failures == []


def test_calls_in_flight_while_the_interpreter_exits():
    """Daemon threads still calling when the program ends, and a session
    left open: the exit waits for the calls in flight, lets no other start
    (the exit handlers that follow tear down what a call uses), closes the
    session, and the process exits normally."""
    program = """
import atexit, threading, time
calls = [0]
def after_the_package():  # registered first, so it runs after the package's handler
    before = calls[0]
    time.sleep(0.2)
    print(calls[0] - before, generator.closed)
atexit.register(after_the_package)
import tovik
generator = tovik.Session("Dev1", simulate=True, model="GH")
def spin(channel):
    while True:
        channel.func_frequency = 1234.0
        channel.func_frequency
        calls[0] += 1
for name in ("0", "1", "0"):
    threading.Thread(target=spin, args=(generator.channels[name],), daemon=True).start()
time.sleep(0.05)
"""
    package_path = os.path.dirname(os.path.dirname(tovik.__file__))
    for _ in range(10):
        result = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                                timeout=60, env=dict(os.environ, PYTHONPATH=package_path))
        assert result.returncode == 0, result.stderr
        late_calls, closed = result.stdout.split()
        # A thread that had just returned from its call may count it late.
        assert int(late_calls) <= 3 and closed == "True", result.stdout
