"""Threads of a program that grab at the same time, the first grabs of the process included."""

import subprocess
import sys
import textwrap

# In a fresh interpreter (numpy not imported by anyone else): four threads make their first
# grab at once. A thread that is left waiting after 10 s fails the program.
PROGRAM = textwrap.dedent(
    """
    import sys, threading
    import lentara_test_camera as testcam
    import pyLentaraSDK as sdk

    source = testcam.TestSource()
    fmt = testcam.make_format(640, 480, 30, sdk.LX_IMAGE_FORMAT_YUY2)
    _, names = sdk.LxDiscoverCameraDevices()
    camera = sdk.LxInitialCameraDevice(
        next(i for i, name in enumerate(names) if "Lentara UVC A" in name))
    assert sdk.LxOpen(camera) == 0
    assert sdk.LxSetFormat(camera, fmt) == 0 and sdk.LxStartStreaming(camera) == 0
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
        import os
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
