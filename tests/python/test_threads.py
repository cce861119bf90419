"""Threads: ctypes lets go of the interpreter lock during every call, so the
package must keep nothing per call that two threads could share."""

import os
import signal
import subprocess
import sys
import threading
import time

import pytest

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


def start_waiting(generator, max_time):
    """A thread in wait_until_done(max_time); what it ended with, and after
    how long, are in the returned dict once it is done."""
    outcome = {}

    def wait():
        started = time.monotonic()
        try:
            generator.wait_until_done(max_time)
            outcome["ended"] = "done"
        except tovik.Error as error:
            outcome["ended"] = error.name
        outcome["seconds"] = time.monotonic() - started

    thread = threading.Thread(target=wait, daemon=True)
    thread.start()
    time.sleep(0.3)  # well inside the wait
    assert thread.is_alive()
    return thread, outcome


def software_triggered(generator):
    """A single pass that waits for its software start trigger."""
    generator.configure_software_edge_start_trigger()
    generator.channels["0"].trigger_mode = tovik.TriggerMode.SINGLE


@pytest.mark.parametrize("prepare, act, ended", [
    (None, lambda g: g.abort_generation(), "done"),
    (software_triggered,
     lambda g: g.send_software_edge_trigger(tovik.SoftwareTrigger.START_TRIGGER, ""), "done"),
    (None, lambda g: g.close(), "TOVIK_ERROR_INVALID_SESSION_HANDLE"),
    (None, lambda g: g.channels["1"].func_frequency, None),
])
def test_a_call_from_another_thread_goes_through_while_one_waits(generator, prepare, act, ended):
    """As in C: the wait holds nothing of the package, so the other thread's
    call returns at once, and an abort, a trigger or a close ends the wait."""
    if prepare:
        prepare(generator)
    generator.initiate_generation()
    waiter, outcome = start_waiting(generator, 3000)
    started = time.monotonic()
    act(generator)
    # Held behind the wait the call would take its 3 s; the margins leave
    # room for a loaded machine.
    assert time.monotonic() - started < 1.0
    waiter.join(timeout=5)
    if ended is None:  # a read leaves the generation running: the wait times out
        assert outcome["ended"] == "TOVIK_ERROR_MAX_TIME_EXCEEDED"
        return
    assert outcome["ended"] == ended and outcome["seconds"] < 2.0, outcome


def test_a_wait_that_runs_out_says_so_and_leaves_nothing_pending(generator):
    generator.initiate_generation()
    started = time.monotonic()
    with pytest.raises(tovik.Error) as raised:
        generator.wait_until_done(450)
    assert 0.45 <= time.monotonic() - started < 2.0
    # The code's own description: the device's would name a slice's time.
    assert raised.value.name == "TOVIK_ERROR_MAX_TIME_EXCEEDED"
    assert raised.value.description == tovik.describe(tovik.TOVIK_ERROR_MAX_TIME_EXCEEDED)
    assert generator.get_error() == (0, "")


def test_ctrl_c_ends_a_wait_at_once_and_leaves_the_session_usable():
    # Both processes read the same monotonic clock: the child says when the
    # interrupt reached Python.
    program = """
import sys, time, tovik
with tovik.Session("Dev1", simulate=True, model="GH") as generator:
    generator.initiate_generation()
    print("waiting", flush=True)
    try:
        generator.wait_until_done(int(sys.argv[1]))
    except KeyboardInterrupt:
        print("interrupted at", time.monotonic())
    print(generator.get_error(), generator.get_hardware_state().name)
    generator.abort_generation()
    print(generator.get_hardware_state().name)
"""
    package_path = os.path.dirname(os.path.dirname(tovik.__file__))
    for max_time in ("-1", "20000"):  # without limit, and a long limit
        child = subprocess.Popen([sys.executable, "-c", program, max_time], stdout=subprocess.PIPE,
                                 text=True, env=dict(os.environ, PYTHONPATH=package_path))
        try:
            assert child.stdout.readline() == "waiting\n"
            time.sleep(0.3)
            sent = time.monotonic()
            child.send_signal(signal.SIGINT)
            output, _ = child.communicate(timeout=10)
        finally:
            child.kill()
            child.wait()
        interrupted, state, after = output.split("\n")[:3]
        assert interrupted.startswith("interrupted at ") and \
            float(interrupted.split()[-1]) - sent < 2.0, output  # not the 20 s limit
        assert (state, after, child.returncode) == ("(0, '') RUNNING", "IDLE", 0)


def test_a_thread_waiting_for_the_session_lock_lets_its_holder_go_on():
    """lock_session waits on the device; the holder's calls and its unlock
    must not wait behind that wait (a deadlock here: the child is killed)."""
    program = """
import threading, time, tovik
with tovik.Session("Dev1", simulate=True, model="GH") as generator:
    generator.lock_session()
    acquired = threading.Event()
    def take_turn():
        generator.lock_session()
        acquired.set()
        generator.unlock_session()
    threading.Thread(target=take_turn, daemon=True).start()
    time.sleep(0.2)
    generator.channels["0"].func_frequency = 1234.0
    print(acquired.is_set(), end=" ")
    generator.unlock_session()
    print(acquired.wait(timeout=5))
"""
    package_path = os.path.dirname(os.path.dirname(tovik.__file__))
    result = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                            timeout=30, env=dict(os.environ, PYTHONPATH=package_path))
    assert (result.returncode, result.stdout) == (0, "False True\n"), result.stderr


def test_close_waits_for_another_threads_unlock_and_never_hangs():
    """Another thread holds the session's lock when the session closes: the
    close waits for its unlock, which still reaches the session (closed
    first, the handle would be gone and the device's close would wait for
    ever)."""
    program = """
import threading, time, tovik
generator = tovik.Session("Dev1", simulate=True, model="GH")
holding = threading.Event()
def hold_a_while():
    generator.lock_session()
    holding.set()
    time.sleep(0.3)
    print(generator.unlock_session(), end=" ")
holder = threading.Thread(target=hold_a_while)
holder.start()
holding.wait(timeout=5)
started = time.monotonic()
generator.close()
holder.join(timeout=5)
print(generator.closed, 0.2 < time.monotonic() - started < 5)
"""
    package_path = os.path.dirname(os.path.dirname(tovik.__file__))
    result = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                            timeout=30, env=dict(os.environ, PYTHONPATH=package_path))
    assert (result.returncode, result.stdout) == (0, "False True True\n"), result.stderr
