"""signalwatch and its watch layer, each on a private bus daemon started here; the machine's
buses are never touched."""
import os
import signal
import subprocess
import time

import dbus
import dbusmock
import pytest

SIGNALWATCH = os.environ["SIGNALWATCH"]
WATCH_LAYER_TEST = os.environ["WATCH_LAYER_TEST"]
DISCONNECT_RULE = "interface='org.freedesktop.DBus.Local',member='Disconnected'"


class PrivateBus:
    def __init__(self):
        self.pid, self.address = dbusmock.DBusTestCase.start_dbus()


@pytest.fixture
def private_bus():
    daemon = PrivateBus()
    yield daemon
    dbusmock.DBusTestCase.stop_dbus(daemon.pid)  # already gone is fine


@pytest.fixture
def bus(private_bus):
    return private_bus.address


def start(address):
    env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address)
    return subprocess.Popen([SIGNALWATCH], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def wait_until_watching(address, program):
    """The disconnect watch is the last step before the signal handlers and the loop."""
    connection = dbus.bus.BusConnection(address)
    stats = dbus.Interface(connection.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                           "org.freedesktop.DBus.Debug.Stats")
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and program.poll() is None:
        rules = stats.GetAllMatchRules()
        if any(DISCONNECT_RULE in rule for owner in rules.values() for rule in owner):
            time.sleep(0.2)
            connection.close()
            return
        time.sleep(0.05)
    connection.close()
    pytest.fail("signalwatch did not start watching")


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGINT])
def test_quit_signal_ends_quietly(bus, signum):
    program = start(bus)
    wait_until_watching(bus, program)
    program.send_signal(signum)
    out, err = program.communicate(timeout=10)
    assert (program.returncode, out, err) == (0, "", "")


def test_lost_bus_is_reported(private_bus):
    program = start(private_bus.address)
    wait_until_watching(private_bus.address, program)
    os.kill(private_bus.pid, signal.SIGTERM)
    out, err = program.communicate(timeout=10)
    assert (program.returncode, out, err) == (0, "D-Bus disconnect\n", "")


def test_no_system_bus(tmp_path):
    env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={tmp_path}/no")
    result = subprocess.run([SIGNALWATCH], capture_output=True, text=True, timeout=30, env=env)
    assert result.returncode == 1
    assert result.stdout == ""
    assert result.stderr.endswith("\n") and f"{tmp_path}/no" in result.stderr


def test_watch_layer(bus):
    result = subprocess.run([WATCH_LAYER_TEST], capture_output=True, text=True, timeout=60,
                            env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus))
    assert result.returncode == 0, result.stderr
