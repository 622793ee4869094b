#!/usr/bin/env python3
"""Frames per second of pyLentaraSDK.LxGetImage beside OpenCV's cv2.VideoCapture reading an
equivalent GStreamer appsink pipeline, at 640x480, 1280x720 and 1920x1080 YUY2, in interleaved
blocks of one run (separate runs swing with the machine's load by more than the difference
sought), with a control: a second, identical OpenCV reader (A/A) whose ratio to the first shows
how far the machine alone moves a ratio.

All read the same non-live test source through a caps filter into an appsink that keeps two
frames and drops older ones (the library's capture pipeline); the library's camera source is
redirected to it by the test companion module, on the emulated board. Needs a build (with the
Python module) and Debian's python3-opencv. Run by hand from the repository root:

    umockdev-wrapper /usr/bin/python3 bench/python_grab_bench.py [--build build]
        [--seconds 6] [--blocks 12] [--source lentaratestsrc|videotestsrc]

lentaratestsrc (the default) hands out frames it filled once, so what is measured is the pull and
the copy into the array; videotestsrc draws every frame, which the readers then wait for (and
every pipeline not being read keeps drawing and dropping frames meanwhile, which loads the
machine).
"""

import argparse
import contextlib
import os
import random
import sys
import time

SIZES = ((640, 480), (1280, 720), (1920, 1080))
FPS = 30
READERS = ("LxGetImage", "OpenCV", "OpenCV'")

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
                        help="measuring time per reader and size")
    parser.add_argument("--blocks", type=int, default=12,
                        help="blocks each reader is timed in, per size")
    parser.add_argument("--source", choices=sorted(SOURCE_PROPERTIES), default="lentaratestsrc")
    return parser.parse_args()


def import_modules(build):
    sys.path[:0] = [os.path.join(build, "python"), os.path.join(build, "tests", "python")]
    import lentara_test_camera  # noqa: E402  (registers the test elements on first use)
    import pyLentaraSDK  # noqa: E402
    return pyLentaraSDK, lentara_test_camera


def frame_bytes(size):
    width, height = size
    return width * height * 2


def measure(grab, expected, seconds):
    """Frames per second of `grab` (which returns a frame's byte count) over `seconds`."""
    frames = 0
    start = time.perf_counter()
    while time.perf_counter() - start < seconds:
        size = grab()
        if size != expected:
            raise RuntimeError(f"frame of {size} bytes, expected {expected}")
        frames += 1
    return frames / (time.perf_counter() - start)


def median(values):
    ordered = sorted(values)
    count = len(ordered)
    middle = count // 2
    return ordered[middle] if count % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def open_sdk(sdk, testcam, size, stack):
    """A streaming LxCamera at `size` on the emulated board's UVC camera, and its grab (each
    size its own camera object, all streaming at once)."""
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

    def grab():
        result, frame = sdk.LxGetImage(camera, 1000, fmt)
        if result != sdk.LX_SUCCESS:
            raise RuntimeError(f"grab failed: {result}")
        return frame.size

    return grab


def open_opencv(source, size, stack):
    """OpenCV reading the same source at `size` through an equivalent appsink pipeline, and its
    grab."""
    import cv2  # noqa: E402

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

    def grab():
        ok, frame = capture.read()
        if not ok:
            raise RuntimeError("OpenCV read failed")
        return frame.nbytes

    return grab


def spread(values):
    return f"{median(values):5.2f} [{min(values):4.2f}, {max(values):4.2f}]"


def main():
    arguments = parse_arguments()
    sdk, testcam = import_modules(arguments.build)
    sdk.LxSetLogLevel(sdk.LX_LOG_LEVEL_WARN)
    board = testcam.TestBoard()
    block = arguments.seconds / arguments.blocks
    rates = {(size, name): [] for size in SIZES for name in READERS}
    ratios = {size: [] for size in SIZES}
    controls = {size: [] for size in SIZES}
    with contextlib.ExitStack() as stack, testcam.TestSource(arguments.source) as redirect:
        # The same settings for every source compared: the library's and OpenCV's.
        redirect.configure(SOURCE_PROPERTIES[arguments.source])
        readers = {}
        for size in SIZES:
            readers[size, "LxGetImage"] = open_sdk(sdk, testcam, size, stack)
            readers[size, "OpenCV"] = open_opencv(arguments.source, size, stack)
            readers[size, "OpenCV'"] = open_opencv(arguments.source, size, stack)
        for (size, _), grab in readers.items():
            for _ in range(10):
                grab()
        # Every block times each reader of every size once, the sizes and, within a size, the
        # readers in an order drawn anew for each block (with a fixed seed, so runs are alike):
        # a change of the machine's load then falls on every reader alike, and each block gives
        # one ratio and one control per size.
        shuffle = random.Random(20261216)
        sizes = list(SIZES)
        for _ in range(arguments.blocks):
            shuffle.shuffle(sizes)
            for size in sizes:
                order = list(READERS)
                shuffle.shuffle(order)
                rate = {name: measure(readers[size, name], frame_bytes(size), block)
                        for name in order}
                for name in READERS:
                    rates[size, name].append(rate[name])
                ratios[size].append(rate["LxGetImage"] / rate["OpenCV"])
                controls[size].append(rate["OpenCV'"] / rate["OpenCV"])
    del board
    print(f"source {arguments.source}, YUY2, {arguments.blocks} blocks of {block:g} s per reader "
          f"and size, interleaved")
    columns = ("size",) + READERS
    print(("{:>10}" + " {:>11}" * 3 + "   {:>22}" * 2).format(
        *columns, "LxGetImage / OpenCV", "A/A: OpenCV' / OpenCV"))
    print(("{:>10} {:>35}" + "   {:>22}" * 2).format(
        "", "frames/s (median block)", "median [min, max]", "median [min, max]"))
    for size in SIZES:
        figures = [f"{median(rates[size, name]):11.1f}" for name in READERS]
        name = f"{size[0]}x{size[1]}"
        print(f"{name:>10} " + " ".join(figures) +
              f"   {spread(ratios[size]):>22}   {spread(controls[size]):>22}")


if __name__ == "__main__":
    main()
