"""Children made while a thread of the parent streams: by os.fork and multiprocessing's 'fork'
start method each opens, streams, grabs from and closes a camera of its own and ends (on a GLib
whose shared pool a forked child cannot use, its start is refused at once instead); 'spawn' and
'forkserver' children stream; a forked child's grab from the camera it inherited fails at once,
and a forked child that ends normally lets go of that camera without stopping it, and the parent
streams on."""

import subprocess
import sys
import textwrap

import pytest

# Runs in a process of its own, on the board of the test run (its testbed is inherited through
# the environment). The parent gives every child 10 s and kills it after them.
PROGRAM = textwrap.dedent(
    """
    import ctypes, multiprocessing, os, sys, threading, time
    import lentara_test_camera as testcam
    import pyLentaraSDK as sdk

    source = None  # the parent's redirect, inherited by forked children; a spawned child makes its own
    OK = (0, 0, 0, 0, 0)

    def vga():
        return testcam.make_format(640, 480, 30, sdk.LX_IMAGE_FORMAT_YUY2)

    def open_camera():
        _, names = sdk.LxDiscoverCameraDevices()
        index = next(i for i, name in enumerate(names) if "Lentara UVC A" in name)
        camera = sdk.LxInitialCameraDevice(index)
        assert sdk.LxOpen(camera) == 0
        return camera

    def stream_once():
        camera = open_camera()
        return (sdk.LxSetFormat(camera, vga()), sdk.LxStartStreaming(camera),
                int(sdk.LxGetImage(camera, 1000, vga())[0]), sdk.LxStopStreaming(camera),
                sdk.LxClose(camera))

    def glib_pool_needs_its_spawner():
        # From 2.75.3 on GLib makes its shared pool's threads in a thread a forked child lacks.
        glib = ctypes.CDLL("libglib-2.0.so.0")
        glib.glib_check_version.restype = ctypes.c_char_p
        return glib.glib_check_version(2, 75, 3) is None

    def child(forked):
        global source
        if source is None:
            source = testcam.TestSource()
        if forked and glib_pool_needs_its_spawner():
            camera = open_camera()
            begun = time.monotonic()
            refused = sdk.LxSetFormat(camera, vga()) == 0 and sdk.LxStartStreaming(camera) != 0
            took = time.monotonic() - begun
            sdk.LxClose(camera)
            print("child", os.getpid(), "refused", refused, "in", took, flush=True)
            os._exit(0 if refused and took < 1 else 5)
        streamed = stream_once()
        print("child", os.getpid(), streamed, flush=True)
        os._exit(0 if streamed == OK else 4)

    def wait_for(pid):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            ended, status = os.waitpid(pid, os.WNOHANG)
            if ended == pid:
                return os.waitstatus_to_exitcode(status)
            time.sleep(0.01)
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        return "did not end within 10 s"

    def run_child(method):
        if method == "os.fork":
            pid = os.fork()
            if pid == 0:
                child(True)
            return wait_for(pid)
        process = multiprocessing.get_context(method).Process(target=child,
                                                              args=(method == "fork",))
        process.start()
        process.join(10)
        if process.is_alive():
            process.kill()
            process.join()
            return "did not end within 10 s"
        return process.exitcode

    def inherited_child_ends():
        # A grab from the parent's camera fails at once; the child then ends normally, and the
        # interpreter's end frees the parent's camera in it.
        pid = os.fork()
        if pid == 0:
            begun = time.monotonic()
            refused = int(sdk.LxGetImage(parent, 1000, vga())[0]) == int(sdk.LX_OTHER_ERROR)
            sys.exit(0 if refused and time.monotonic() - begun < 0.1 else 6)
        return wait_for(pid)

    if __name__ == "__main__":
        method, rounds = sys.argv[1], int(sys.argv[2])
        sdk.LxSetLogLevel(sdk.LX_LOG_LEVEL_OFF)
        source = testcam.TestSource()
        parent = open_camera()
        assert sdk.LxSetFormat(parent, vga()) == 0 and sdk.LxStartStreaming(parent) == 0
        stop = threading.Event()
        frames = [0]
        def grab():
            while not stop.is_set():
                if sdk.LxGetImage(parent, 1000, vga())[0] == sdk.LX_SUCCESS:
                    frames[0] += 1
        # Two threads grab the parent's camera, taking turns at it: at a fork one of them is
        # inside a grab and the other waits for it.
        threads = [threading.Thread(target=grab) for _ in range(2)]
        for thread in threads:
            thread.start()
        ends = []
        for _ in range(rounds):
            if method == "inherited":
                ends.append(inherited_child_ends())
                continue
            # A stream of the parent's own first: GStreamer's threads then sit idle in GLib's
            # shared pool, which a forked child inherits without the threads. The fork comes
            # after GLib's half second in which such a thread still waits on its last pool.
            assert stream_once() == OK
            time.sleep(0.8)
            ends.append(run_child(method))
        before = frames[0]
        time.sleep(0.3)
        streams_on = frames[0] > before
        stop.set()
        for thread in threads:
            thread.join()
        sdk.LxStopStreaming(parent)
        sdk.LxClose(parent)
        print("ends", ends, "parent streams on", streams_on, flush=True)
        sys.exit(0 if all(end == 0 for end in ends) and streams_on else 3)
    """
)


def run(tmp_path, method, rounds):
    # A file, not -c: a spawned child imports the parent's main module from it.
    program = tmp_path / "fork_streaming.py"
    program.write_text(PROGRAM)
    return subprocess.run([sys.executable, str(program), method, str(rounds)],
                          capture_output=True, text=True, timeout=180)


@pytest.mark.parametrize("method,rounds", [("os.fork", 3), ("fork", 3), ("spawn", 2),
                                           ("forkserver", 2)])
def test_children_made_while_a_thread_streams_stream_their_own_camera(tmp_path, method, rounds):
    result = run(tmp_path, method, rounds)
    assert result.returncode == 0, result.stdout + result.stderr


def test_a_forked_child_that_ends_normally_leaves_the_parents_camera_streaming(tmp_path):
    result = run(tmp_path, "inherited", 2)
    assert result.returncode == 0, result.stdout + result.stderr
