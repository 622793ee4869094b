"""Threads of a program that grab at the same time, the first grabs of the process included;
Python threads beside grabs: the interpreter lock is let go while a call waits or copies, and the
calls on one camera object take turns, in a forked child too."""

import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import pyLentaraSDK as sdk
from frames import drain, pattern


def streaming_program(stall_after, body):
    """A program that streams the board's UVC camera (`camera`, format `fmt`) from a test source
    that falls silent after `stall_after` frames (-1: never), then runs `body`."""
    return textwrap.dedent(
        f"""
        import os, sys, threading, time
        import lentara_test_camera as testcam
        import pyLentaraSDK as sdk

        source = testcam.TestSource()
        source.stall_after({stall_after})
        fmt = testcam.make_format(640, 480, 30, sdk.LX_IMAGE_FORMAT_YUY2)
        _, names = sdk.LxDiscoverCameraDevices()
        camera = sdk.LxInitialCameraDevice(
            next(i for i, name in enumerate(names) if "Lentara UVC A" in name))
        assert sdk.LxOpen(camera) == 0
        assert sdk.LxSetFormat(camera, fmt) == 0 and sdk.LxStartStreaming(camera) == 0
        """) + textwrap.dedent(body)


# In a fresh interpreter (numpy not imported by anyone else): four threads make their first
# grab at once. A thread that is left waiting after 10 s fails the program.
PROGRAM = streaming_program(-1, """
    start = threading.Barrier(4)
    results = []
    def grab():
        start.wait()
        results.append(sdk.LxGetImage(camera, 1000, fmt)[0])
    threads = [threading.Thread(target=grab, daemon=True) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(10)
    if any(thread.is_alive() for thread in threads):
        print("a grab did not end within 10 s", flush=True)
        os._exit(3)
    sdk.LxStopStreaming(camera)
    sdk.LxClose(camera)
    print(results, flush=True)
    sys.exit(0 if results == [sdk.LX_SUCCESS] * 4 else 4)
    """
)


def test_the_first_grabs_of_several_threads_at_once_all_end():
    result = subprocess.run([sys.executable, "-c", PROGRAM], capture_output=True, text=True,
                            timeout=60)
    assert result.returncode == 0, result.stdout + result.stderr


class Ticker:
    """A pure-Python thread that ticks every millisecond: its ticks and longest gap show how much
    of the interpreter the other threads leave it."""

    def __init__(self):
        self.ticks = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run)

    def _run(self):
        while not self._stop.is_set():
            self.ticks.append(time.monotonic())
            time.sleep(0.001)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *_):
        self._stop.set()
        self._thread.join()

    def longest_gap(self, began, ended):
        inside = [began] + [t for t in self.ticks if began < t < ended] + [ended]
        return max(b - a for a, b in zip(inside, inside[1:]))


def beside(work, seconds):
    """Ticks a ticker gets in `seconds` while another thread runs `work(stop)`."""
    stop = threading.Event()
    worker = threading.Thread(target=work, args=(stop,))
    with Ticker() as ticker:
        worker.start()
        time.sleep(seconds)
        stop.set()
        worker.join()
    return len(ticker.ticks)


def open_camera(card):
    _, names = sdk.LxDiscoverCameraDevices()
    camera = sdk.LxInitialCameraDevice(next(i for i, name in enumerate(names) if card in name))
    assert sdk.LxOpen(camera) == 0
    return camera


@pytest.fixture
def cameras(source, yuy2_vga):
    """The board's two cameras, both streaming 640x480 YUY2 from the test source; a factory, so
    that a test can set the source up before the streams start."""
    opened = []

    def start(*cards):
        for card in cards:
            camera = open_camera(card)
            opened.append(camera)
            assert sdk.LxSetFormat(camera, yuy2_vga) == 0
            assert sdk.LxStartStreaming(camera) == 0
        return opened[-len(cards):]

    yield start
    for camera in opened:
        sdk.LxStopStreaming(camera)
        sdk.LxClose(camera)


def test_a_ticker_keeps_most_of_its_ticks_beside_a_thread_grabbing_at_30_fps(cameras, yuy2_vga):
    (camera,) = cameras("Lentara UVC A")
    grabbed = []

    def grab(stop):
        while not stop.is_set():
            result, frame = sdk.LxGetImage(camera, 1000, yuy2_vga)
            grabbed.append(result == sdk.LX_SUCCESS and frame.size == 640 * 480 * 2)

    asleep = beside(lambda stop: stop.wait(), 1.5)
    grabbing = beside(grab, 1.5)
    # About 45 frames in the 1.5 s, every one whole; the ticker barely notices them.
    assert len(grabbed) >= 30 and all(grabbed)
    assert grabbing >= 0.7 * asleep, (grabbing, asleep)


def test_a_ticker_runs_on_while_another_thread_waits_for_a_silent_camera(source, cameras,
                                                                         yuy2_vga):
    source.stall_after(2)
    (camera,) = cameras("Lentara UVC A")
    drain(camera, yuy2_vga)
    with Ticker() as ticker:
        time.sleep(0.05)
        began = time.monotonic()
        result, frame = sdk.LxGetImage(camera, 1000, yuy2_vga)
        ended = time.monotonic()
        time.sleep(0.05)
    assert result == sdk.LX_TIMEOUT and frame.shape == (0,)
    assert ended - began >= 0.95
    assert ticker.longest_gap(began, ended) < 0.1


def grab_whole_frames(camera, fmt, count, results):
    for _ in range(count):
        result, frame = sdk.LxGetImage(camera, 1000, fmt)
        results.append(result == sdk.LX_SUCCESS and np.array_equal(frame, pattern(640 * 480 * 2)))


@pytest.mark.parametrize("cards", [("Lentara UVC A", "VUR Camera"), ("Lentara UVC A",)])
def test_two_threads_get_whole_frames(cameras, yuy2_vga, cards):
    streaming = cameras(*cards)
    targets = [streaming[0], streaming[-1]]
    results = [[], []]
    threads = [threading.Thread(target=grab_whole_frames, args=(camera, yuy2_vga, 20, out))
               for camera, out in zip(targets, results)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(30)
    assert results == [[True] * 20, [True] * 20]


@pytest.mark.parametrize("cards,least,most", [
    # Two cameras: the two waits overlap.
    (("Lentara UVC A", "VUR Camera"), 0.45, 0.85),
    # One camera: the second grab waits for the first to end.
    (("Lentara UVC A",), 0.95, 2.0),
])
def test_waits_overlap_on_two_cameras_and_take_turns_on_one(source, cameras, yuy2_vga, cards,
                                                           least, most):
    source.stall_after(2)
    streaming = cameras(*cards)
    for camera in streaming:
        drain(camera, yuy2_vga)
    targets = [streaming[0], streaming[-1]]
    results = []
    start = threading.Barrier(2)

    def wait(camera):
        start.wait()
        results.append(sdk.LxGetImage(camera, 500, yuy2_vga)[0])

    threads = [threading.Thread(target=wait, args=(camera,)) for camera in targets]
    began = time.monotonic()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(10)
    elapsed = time.monotonic() - began
    assert results == [sdk.LX_TIMEOUT] * 2
    assert least <= elapsed <= most, elapsed


def test_grabs_beside_stream_restarts_on_one_camera_get_whole_frames_or_a_result(cameras,
                                                                                 yuy2_vga):
    (camera,) = cameras("Lentara UVC A")
    stop = threading.Event()
    seen = []

    def grab():
        while not stop.is_set():
            result, frame = sdk.LxGetImage(camera, 200, yuy2_vga)
            if result == sdk.LX_SUCCESS:
                seen.append(np.array_equal(frame, pattern(640 * 480 * 2)))
            else:
                seen.append(frame.shape == (0,))

    grabber = threading.Thread(target=grab)
    grabber.start()
    restarts = []
    for _ in range(3):
        restarts.append((sdk.LxStopStreaming(camera), sdk.LxSetFormat(camera, yuy2_vga),
                         sdk.LxStartStreaming(camera)))
        time.sleep(0.1)
    stop.set()
    grabber.join(10)
    assert restarts == [(0, 0, 0)] * 3
    assert seen and all(seen)


# A thread of the parent waits in a grab of a silent camera, holding that camera's call lock,
# when the main thread forks. The child has no such thread: its calls on the camera must not wait
# for it. It logs (the grab's time-out), lets go of the camera and ends normally.
FORK_PROGRAM = streaming_program(2, """
    while sdk.LxGetImage(camera, 50, fmt)[0] == sdk.LX_SUCCESS:
        pass
    waiting = threading.Thread(target=lambda: sdk.LxGetImage(camera, 2000, fmt))
    waiting.start()
    time.sleep(0.2)
    pid = os.fork()
    if pid == 0:
        print("child", sdk.LxGetDeviceName(camera), int(sdk.LxGetImage(camera, 100, fmt)[0]),
              sdk.LxClose(camera), flush=True)
        del camera
        sys.exit(0)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        ended, status = os.waitpid(pid, os.WNOHANG)
        if ended == pid:
            break
        time.sleep(0.01)
    else:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        print("the child did not end within 10 s", flush=True)
        os._exit(3)
    waiting.join()
    sdk.LxStopStreaming(camera)
    sdk.LxClose(camera)
    sys.exit(os.waitstatus_to_exitcode(status))
    """
)


def test_a_forked_child_does_not_wait_for_a_call_of_a_parent_thread():
    result = subprocess.run([sys.executable, "-c", FORK_PROGRAM], capture_output=True, text=True,
                            timeout=60)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "child (0, 'Lentara UVC A')" in result.stdout, result.stdout
