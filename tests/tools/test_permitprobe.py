"""permitprobe against a private system bus with a mock authority; the machine's buses are
never touched."""
import os
import subprocess

import dbus
import dbusmock
import pytest

PERMITPROBE = os.environ["PERMITPROBE"]
AUTHORITY = ("org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
             "org.freedesktop.PolicyKit1.Authority")
ACTION = "org.freedesktop.policykit.exec"


@pytest.fixture(scope="module", autouse=True)
def system_bus():
    saved = os.environ.get("DBUS_SYSTEM_BUS_ADDRESS")
    dbusmock.DBusTestCase.start_system_bus()
    yield
    dbusmock.DBusTestCase.stop_dbus(dbusmock.DBusTestCase.system_bus_pid)
    if saved is None:
        os.environ.pop("DBUS_SYSTEM_BUS_ADDRESS", None)
    else:
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = saved


def stop(server):
    server.terminate()
    server.wait(timeout=10)


@pytest.fixture
def polkitd():
    server, mock = dbusmock.DBusTestCase.spawn_server_template("polkitd", {}, subprocess.DEVNULL)
    yield mock
    stop(server)


@pytest.fixture
def authority():
    """A bare authority whose CheckAuthorization answers with the code a test gives it."""
    server = dbusmock.DBusTestCase.spawn_server(*AUTHORITY, system_bus=True,
                                                stdout=subprocess.DEVNULL)
    mock = dbus.Interface(dbusmock.DBusTestCase.get_dbus(True).get_object(*AUTHORITY[:2]),
                          dbusmock.MOCK_IFACE)

    def answer(out_signature, code):
        mock.AddMethod(AUTHORITY[2], "CheckAuthorization", "(sa{sv})sa{ss}us", out_signature,
                       code)
        return mock

    yield answer
    stop(server)


def probe():
    return subprocess.run([PERMITPROBE], capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize("allowed, line", [
    ([ACTION], "Authorized 1 (Challenge 0)\n"),
    ([], "Authorized 0 (Challenge 0)\n"),
])
def test_authority_answer_is_printed(polkitd, allowed, line):
    polkitd.SetAllowed(dbus.Array(allowed, signature="s"))
    result = probe()
    assert (result.returncode, result.stdout, result.stderr) == (0, line, "")


def test_request_names_own_connection_and_exec_action(authority):
    mock = authority("(bba{ss})", "ret = (False, True, {})")
    result = probe()
    # The challenge flag is printed as given, independent of the first.
    assert (result.returncode, result.stdout) == (0, "Authorized 0 (Challenge 1)\n")
    [(_, method, args)] = mock.GetCalls()
    assert method == "CheckAuthorization"
    (kind, details), action, extra, flags, cancellation = args
    assert kind == "system-bus-name"
    assert list(details) == ["name"] and details["name"].startswith(":")
    assert (action, dict(extra), flags, cancellation) == (ACTION, {}, 1, "")


def test_error_reply_is_reported_with_success_status(authority):
    authority("(bba{ss})", "raise dbus.exceptions.DBusException('Action is not registered', "
                           "name='org.freedesktop.PolicyKit1.Error.Failed')")
    result = probe()
    assert (result.returncode, result.stdout, result.stderr) == (0, "", "Action is not registered\n")


def test_reply_of_another_shape_is_ignored(authority):
    authority("b", "ret = True")
    result = probe()
    assert (result.returncode, result.stdout, result.stderr) == (0, "", "")


def test_no_system_bus(tmp_path):
    env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={tmp_path}/no-bus")
    result = subprocess.run([PERMITPROBE], env=env, capture_output=True, text=True, timeout=60)
    assert (result.returncode, result.stdout, result.stderr) == (1, "", "Can't get on system bus")
