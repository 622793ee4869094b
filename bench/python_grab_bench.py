#!/usr/bin/env python3
"""Frames per second of pyLentaraSDK.LxGetImage at 1920x1080 YUY2, beside OpenCV's
cv2.VideoCapture reading an equivalent GStreamer appsink pipeline, in alternating blocks of one
run (separate runs swing with the machine's load by more than the difference sought).

Both read the same non-live test source through a caps filter into an appsink that keeps two
frames and drops older ones (the library's capture pipeline); the library's camera source is
redirected to it by the test companion module, on the emulated board. Needs a build (with the
Python module) and Debian's python3-opencv. Run by hand from the repository root:

    umockdev-wrapper /usr/bin/python3 bench/python_grab_bench.py [--build build]
        [--seconds 5] [--blocks 10] [--source lentaratestsrc|videotestsrc]

lentaratestsrc (the default) hands out frames it filled once, so what is measured is the pull and
the copy into the array; videotestsrc draws every frame, which both readers then wait for.
"""

import argparse
import contextlib
import os
import sys
import time

WIDTH, HEIGHT, FPS = 1920, 1080, 30
FRAME_BYTES = WIDTH * HEIGHT * 2

# Non-live, at most two frames alive downstream: a frame is always waiting and no producer
# spins against the reader.
SOURCE_PROPERTIES = {
    "lentaratestsrc": {"is-live": "false", "max-outstanding": "2"},
    "videotestsrc": {"is-live": "false"},
}


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the CMake build folder")
    parser.add_argument("--seconds", type=float, default=5.0, help="measuring time per reader")
    parser.add_argument("--blocks", type=int, default=10, help="blocks each reader is timed in")
    parser.add_argument("--source", choices=sorted(SOURCE_PROPERTIES), default="lentaratestsrc")
    return parser.parse_args()


def import_modules(build):
    sys.path[:0] = [os.path.join(build, "python"), os.path.join(build, "tests", "python")]
    import lentara_test_camera  # noqa: E402  (registers the test elements on first use)
    import pyLentaraSDK  # noqa: E402
    return pyLentaraSDK, lentara_test_camera


def measure(grab, seconds):
    """Frames per second of `grab` (which returns a frame's byte count) over `seconds`."""
    frames = 0
    start = time.perf_counter()
    while time.perf_counter() - start < seconds:
        size = grab()
        if size != FRAME_BYTES:
            raise RuntimeError(f"frame of {size} bytes, expected {FRAME_BYTES}")
        frames += 1
    return frames / (time.perf_counter() - start)


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2]


def open_sdk(sdk, testcam, stack):
    """A streaming LxCamera on the emulated board's UVC camera, and its grab."""
    _, names = sdk.LxDiscoverCameraDevices()
    index = next((i for i, name in enumerate(names) if "Lentara UVC A" in name), None)
    if index is None:
        raise RuntimeError("no UVC camera on the emulated board")
    camera = sdk.LxInitialCameraDevice(index)
    fmt = testcam.make_format(WIDTH, HEIGHT, FPS, sdk.LX_IMAGE_FORMAT_YUY2)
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


def open_opencv(source, stack):
    """OpenCV reading the same source through an equivalent appsink pipeline, and its grab."""
    import cv2  # noqa: E402

    properties = " ".join(f"{name}={value}" for name, value in SOURCE_PROPERTIES[source].items())
    pipeline = (f"{source} {properties} ! "
                f"video/x-raw,format=YUY2,width={WIDTH},height={HEIGHT},framerate={FPS}/1 ! "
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


def main():
    arguments = parse_arguments()
    sdk, testcam = import_modules(arguments.build)
    sdk.LxSetLogLevel(sdk.LX_LOG_LEVEL_WARN)
    board = testcam.TestBoard()
    with contextlib.ExitStack() as stack, testcam.TestSource(arguments.source) as redirect:
        # The same settings for every source compared: the library's and OpenCV's.
        redirect.configure(SOURCE_PROPERTIES[arguments.source])
        readers = {"LxGetImage": open_sdk(sdk, testcam, stack),
                   "OpenCV": open_opencv(arguments.source, stack)}
        for grab in readers.values():
            for _ in range(10):
                grab()
        # Both readers in turn, in blocks, the first of each pair changing every time (each
        # reader leads in half the pairs): a change of the machine's load then falls on both
        # alike, and each pair gives one ratio.
        block = arguments.seconds / arguments.blocks
        rates = {name: [] for name in readers}
        ratios = []
        order = list(readers)
        for _ in range(arguments.blocks):
            pair = {name: measure(readers[name], block) for name in order}
            for name, rate in pair.items():
                rates[name].append(rate)
            ratios.append(pair["LxGetImage"] / pair["OpenCV"])
            order.reverse()
    del board
    print(f"source {arguments.source}, {WIDTH}x{HEIGHT} YUY2, {arguments.blocks} blocks of "
          f"{block:g} s per reader, alternating")
    print(f"pyLentaraSDK.LxGetImage    {median(rates['LxGetImage']):8.1f} frames/s (median block)")
    print(f"cv2.VideoCapture.read      {median(rates['OpenCV']):8.1f} frames/s (median block)")
    print(f"ratio LxGetImage / OpenCV  {median(ratios):8.2f} (median of the paired blocks), "
          f"min {min(ratios):.2f}, max {max(ratios):.2f}")


if __name__ == "__main__":
    main()
