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
    """A daemon thread still calling when the program ends, and a session
    left open: the process exits normally."""
    program = """
import threading, time, tovik
generator = tovik.Session("Dev1", simulate=True, model="GH")
channel = generator.channels["0"]
def spin():
    while True:
        channel.func_frequency = 1234.0
        channel.func_frequency
threading.Thread(target=spin, daemon=True).start()
time.sleep(0.2)
print("leaving")
"""
    package_path = os.path.dirname(os.path.dirname(tovik.__file__))
    for _ in range(3):
        result = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                                timeout=60, env=dict(os.environ, PYTHONPATH=package_path))
        assert (result.returncode, result.stdout) == (0, "leaving\n"), result.stderr
