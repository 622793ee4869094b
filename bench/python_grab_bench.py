#!/usr/bin/env python3
"""Frame grabs of pyLentaraSDK.LxGetImage beside OpenCV's cv2.VideoCapture reading an equivalent
GStreamer appsink pipeline, at 640x480, 1280x720 and 1920x1080 YUY2, frame by frame in one run,
two readers of each kind: the ratio compares the kinds, and each kind's second reader is its
control (A/A), whose ratio to the first shows how far the machine alone moves a ratio. Then a
threaded case: two cameras grabbed from two Python threads at once, against two OpenCV readers
in two threads (and the A/A of two more).

All read the same non-live test source through a caps filter into an appsink that keeps two
frames and drops older ones (the library's capture pipeline); the library's camera source is
redirected to it by the test companion module, on the emulated board. Needs a build (with the
Python module); the OpenCV readers need Debian's python3-opencv, and without it only the
library's figures are printed. Run by hand from the repository root:

    umockdev-wrapper /usr/bin/python3 bench/python_grab_bench.py [--build build]
        [--seconds 6] [--threaded-seconds 6] [--source lentaratestsrc|videotestsrc]

Separate runs, and even blocks of one reader after another, swing with the machine's load by
more than the difference sought; so each size's readers take one grab each in turn, in an order
drawn anew for every round (with a fixed seed, so runs are alike), and only the grab itself is
timed. Each kind has two readers, so that every reader follows one of its own kind equally
often: a grab that follows one of its kind finds its code and data still in the caches, and with
one library reader beside two OpenCV readers only OpenCV's had that (at 640x480 it took about
0.04 off the ratio). The rounds are summed in slices of a quarter second; each slice gives the
ratio of the kinds' times (both readers of each) and each kind's A/A, printed as the median over
the slices with the smallest and the largest slice. Beside them: each reader's time, waits
(voluntary context switches of the calling thread), page faults and CPU time per grab. The
threaded case times its three pairs of readers in turns of a quarter second each, in shuffled
order, and compares their frames per second.

lentaratestsrc (the default) hands out frames it filled once, so what is measured is the pull and
the copy into the array; videotestsrc draws every frame, which the readers then wait for (and
every pipeline not being read keeps drawing and dropping frames meanwhile, which loads the
machine).
"""

import argparse
import contextlib
import os
import random
import resource
import sys
import threading
import time

SIZES = ((640, 480), (1280, 720), (1920, 1080))
FPS = 30
SLICE = 0.25

# Non-live, at most two frames alive downstream: a frame is always waiting and no producer
# spins against the reader (or, idle, while the other readers take their turn).
SOURCE_PROPERTIES = {
    "lentaratestsrc": {"is-live": "false", "max-outstanding": "2"},
    "videotestsrc": {"is-live": "false"},
}


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the CMake build folder")
    parser.add_argument("--seconds", type=float, default=6.0,
                        help="time the readers of one size take turns for")
    parser.add_argument("--threaded-seconds", type=float, default=6.0,
                        help="time of the threaded case (0: none)")
    parser.add_argument("--threaded-size", default="640x480",
                        help="frame size of the threaded case")
    parser.add_argument("--source", choices=sorted(SOURCE_PROPERTIES), default="lentaratestsrc")
    return parser.parse_args()


def import_modules(build):
    sys.path[:0] = [os.path.join(build, "python"), os.path.join(build, "tests", "python")]
    import lentara_test_camera  # noqa: E402  (registers the test elements on first use)
    import pyLentaraSDK  # noqa: E402
    return pyLentaraSDK, lentara_test_camera


def import_opencv():
    try:
        import cv2  # noqa: E402
    except ImportError:
        return None
    return cv2


def frame_bytes(size):
    width, height = size
    return width * height * 2


def median(values):
    ordered = sorted(values)
    count = len(ordered)
    middle = count // 2
    return ordered[middle] if count % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def spread(values):
    if not values:
        return "-"
    return f"{median(values):5.3f} [{min(values):5.3f}, {max(values):5.3f}]"


def open_sdk(sdk, testcam, size, stack):
    """A streaming LxCamera at `size` on the emulated board's UVC camera, and its grab (each
    reader its own camera object, all streaming at once)."""
    _, names = sdk.LxDiscoverCameraDevices()
    index = next((i for i, name in enumerate(names) if "Lentara UVC A" in name), None)
    if index is None:
        raise RuntimeError("no UVC camera on the emulated board")
    camera = sdk.LxInitialCameraDevice(index)
    fmt = testcam.make_format(size[0], size[1], FPS, sdk.LX_IMAGE_FORMAT_YUY2)
    if sdk.LxOpen(camera) != 0 or sdk.LxSetFormat(camera, fmt) != 0 or \
            sdk.LxStartStreaming(camera) != 0:
        raise RuntimeError("the camera did not start streaming")
    stack.callback(sdk.LxClose, camera)
    stack.callback(sdk.LxStopStreaming, camera)
    expected = frame_bytes(size)

    def grab():
        result, frame = sdk.LxGetImage(camera, 1000, fmt)
        if result != sdk.LX_SUCCESS or frame.size != expected:
            raise RuntimeError(f"grab failed: {result}, {frame.size} bytes")

    return grab


def open_opencv(cv2, source, size, stack):
    """OpenCV reading the same source at `size` through an equivalent appsink pipeline, and its
    grab."""
    width, height = size
    properties = " ".join(f"{name}={value}" for name, value in SOURCE_PROPERTIES[source].items())
    pipeline = (f"{source} {properties} ! "
                f"video/x-raw,format=YUY2,width={width},height={height},framerate={FPS}/1 ! "
                "appsink max-buffers=2 drop=true sync=false")
    capture = cv2.VideoCapture(pipeline, cv2.CAP_GSTREAMER)
    if not capture.isOpened():
        raise RuntimeError(f"OpenCV could not open: {pipeline}")
    stack.callback(capture.release)
    # The frame as it arrives (two bytes a pixel), as LxGetImage gives it.
    capture.set(cv2.CAP_PROP_CONVERT_RGB, 0)
    expected = frame_bytes(size)

    def grab():
        ok, frame = capture.read()
        if not ok or frame.nbytes != expected:
            raise RuntimeError("OpenCV read failed")

    return grab


class Tally:
    """What one reader's grabs took: wall time, voluntary context switches and CPU time of the
    calling thread."""

    def __init__(self):
        self.grabs = 0
        self.seconds = 0.0
        self.waits = 0
        self.faults = 0
        self.cpu = 0.0

    def per_grab(self):
        count = max(self.grabs, 1)
        return (self.seconds / count * 1e6, self.waits / count, self.faults / count,
                self.cpu / count * 1e6)


def timed_grab(grab, tally, slice_tally):
    """One grab, timed alone; the waits and CPU time are read around it, outside the timing."""
    usage = resource.getrusage(resource.RUSAGE_THREAD)
    cpu = time.thread_time()
    start = time.perf_counter()
    grab()
    seconds = time.perf_counter() - start
    cpu = time.thread_time() - cpu
    after = resource.getrusage(resource.RUSAGE_THREAD)
    for record in (tally, slice_tally):
        record.grabs += 1
        record.seconds += seconds
        record.waits += after.ru_nvcsw - usage.ru_nvcsw
        record.faults += after.ru_minflt - usage.ru_minflt
        record.cpu += cpu


def interleaved(readers, seconds, shuffle):
    """Every round one grab of each reader, in shuffled order, for `seconds`. Returns each
    reader's tally and, per slice, each reader's time."""
    names = list(readers)
    tallies = {name: Tally() for name in names}
    slices = []
    for _ in range(3):  # warm up: every queue full, every allocation made once
        for name in names:
            readers[name]()
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        current = {name: Tally() for name in names}
        slice_end = time.perf_counter() + SLICE
        while time.perf_counter() < slice_end:
            shuffle.shuffle(names)
            for name in names:
                timed_grab(readers[name], tallies[name], current[name])
        slices.append({name: tally.seconds for name, tally in current.items()})
    return tallies, slices


def threaded(pairs, seconds, shuffle):
    """Frames per second of each pair of readers, each reader grabbing in a thread of its own,
    the pairs in turns of a slice in shuffled order. Returns per pair the rate of every turn."""
    names = list(pairs)
    rates = {name: [] for name in names}
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        shuffle.shuffle(names)
        for name in names:
            counts = [0, 0]
            stop = threading.Event()

            def run(grab, slot):
                while not stop.is_set():
                    grab()
                    counts[slot] += 1

            threads = [threading.Thread(target=run, args=(grab, slot))
                       for slot, grab in enumerate(pairs[name])]
            start = time.perf_counter()
            for thread in threads:
                thread.start()
            time.sleep(SLICE)
            stop.set()
            for thread in threads:
                thread.join()
            rates[name].append(sum(counts) / (time.perf_counter() - start))
    return rates


def report_interleaved(size, tallies, slices):
    name = f"{size[0]}x{size[1]}"
    for reader, tally in tallies.items():
        us, waits, faults, cpu = tally.per_grab()
        print(f"{name:>10} {reader:>11} {us:10.1f} {waits:10.3f} {faults:10.1f} {cpu:10.1f} "
              f"{tally.grabs:8d}")
    def ratio(times, reference, reader):
        return times[reference] / times[reader] if times[reader] > 0 else None

    def both(times, kind):
        return times[kind] + times[kind + "'"]

    def per_slice(measure):
        return [value for value in map(measure, slices) if value is not None]

    whole = {name: tally.seconds for name, tally in tallies.items()}
    sdk_control = per_slice(lambda s: ratio(s, "LxGetImage", "LxGetImage'"))
    sdk_whole = ratio(whole, "LxGetImage", "LxGetImage'")
    print(f"{'':>10} A/A LxGetImage'/LxGetImage {sdk_whole:5.3f}, per slice "
          f"{spread(sdk_control)}; {len(slices)} slices")
    if "OpenCV" in tallies:
        kinds = {name: both(whole, name) for name in ("LxGetImage", "OpenCV")}
        ratios = per_slice(lambda s: both(s, "OpenCV") / both(s, "LxGetImage"))
        controls = per_slice(lambda s: ratio(s, "OpenCV", "OpenCV'"))
        opencv_whole = ratio(whole, "OpenCV", "OpenCV'")
        print(f"{'':>10} LxGetImage/OpenCV {kinds['OpenCV'] / kinds['LxGetImage']:5.3f}, per "
              f"slice {spread(ratios)}; A/A OpenCV'/OpenCV {opencv_whole:5.3f}, per slice "
              f"{spread(controls)}")


def main():
    arguments = parse_arguments()
    sdk, testcam = import_modules(arguments.build)
    cv2 = import_opencv()
    if cv2 is None:
        print("cv2 (python3-opencv) is not installed: the OpenCV readers are left out")
    sdk.LxSetLogLevel(sdk.LX_LOG_LEVEL_WARN)
    board = testcam.TestBoard()
    shuffle = random.Random(20261216)
    with contextlib.ExitStack() as stack, testcam.TestSource(arguments.source) as redirect:
        # The same settings for every source compared: the library's and OpenCV's.
        redirect.configure(SOURCE_PROPERTIES[arguments.source])
        print(f"source {arguments.source}, YUY2, each size {arguments.seconds:g} s of rounds of "
              f"one grab per reader, shuffled; slices of {SLICE:g} s")
        print(f"{'size':>10} {'reader':>11} {'us/grab':>10} {'waits':>10} {'faults':>10} "
              f"{'CPU us':>10} {'grabs':>8}")
        for size in SIZES:
            with contextlib.ExitStack() as pipelines:
                readers = {name: open_sdk(sdk, testcam, size, pipelines)
                           for name in ("LxGetImage", "LxGetImage'")}
                if cv2 is not None:
                    for name in ("OpenCV", "OpenCV'"):
                        readers[name] = open_opencv(cv2, arguments.source, size, pipelines)
                tallies, slices = interleaved(readers, arguments.seconds, shuffle)
            report_interleaved(size, tallies, slices)

        if arguments.threaded_seconds > 0:
            size = tuple(int(n) for n in arguments.threaded_size.split("x"))
            pairs = {"LxGetImage": [open_sdk(sdk, testcam, size, stack) for _ in range(2)]}
            if cv2 is not None:
                for name in ("OpenCV", "OpenCV'"):
                    pairs[name] = [open_opencv(cv2, arguments.source, size, stack)
                                   for _ in range(2)]
            for grabs in pairs.values():
                for grab in grabs:
                    grab()
            rates = threaded(pairs, arguments.threaded_seconds, shuffle)
            print(f"\nthreaded, {size[0]}x{size[1]}: two cameras from two Python threads, "
                  f"turns of {SLICE:g} s per pair, frames/s of both (median [min, max])")
            for name, values in rates.items():
                print(f"{name:>11} {median(values):10.1f} [{min(values):.1f}, {max(values):.1f}]")
            if cv2 is not None:
                turns = len(rates["OpenCV"])
                ratios = [rates["LxGetImage"][i] / rates["OpenCV"][i] for i in range(turns)]
                controls = [rates["OpenCV'"][i] / rates["OpenCV"][i] for i in range(turns)]
                print(f"LxGetImage/OpenCV {spread(ratios)}; A/A OpenCV'/OpenCV "
                      f"{spread(controls)}; {turns} turns")
    del board


if __name__ == "__main__":
    main()
