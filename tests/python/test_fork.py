"""A Python program that has loaded the module can fork: the child goes on using the library and
ends normally, its exit handlers and the library's static destructors run."""

import subprocess
import sys
import textwrap

# The parent gives its child a few seconds and kills it after them, so a child that hangs fails
# the test instead of outliving it.
PROGRAM = textwrap.dedent(
    """
    import atexit, os, sys, time
    import pyLentaraSDK as sdk

    pid = os.fork()
    if pid == 0:
        atexit.register(lambda: print("child-exit-handlers-ran", flush=True))
        sdk.LxSetLogLevel(sdk.LX_LOG_LEVEL_INFO)
        sdk.HelloLentaraSDK()
        sys.exit(0)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        ended, status = os.waitpid(pid, os.WNOHANG)
        if ended == pid:
            sys.exit(os.waitstatus_to_exitcode(status))
        time.sleep(0.01)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    print("the child did not end within 5 s", flush=True)
    sys.exit(3)
    """
)


def test_a_child_of_os_fork_uses_the_library_and_ends():
    result = subprocess.run(
        [sys.executable, "-c", PROGRAM], capture_output=True, text=True, timeout=60
    )
    assert result.returncode == 0, result.stdout + result.stderr
    assert "child-exit-handlers-ran" in result.stdout
