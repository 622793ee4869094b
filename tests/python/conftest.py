"""Shared fixtures of the Python tests: the module under test, its test companion and a view of
the library's log output."""

import os

import pytest

import lentara_test_camera
import pyLentaraSDK

# The library reads its product families once, at the first discovery: the board's module camera
# is listed under the VUR family, so discovery makes it the family's camera.
os.environ["LENTARASDK_CONFIG_PATH"] = os.path.join(os.environ["LENTARA_TEST_DATA"], "python_board")


@pytest.fixture(scope="session", autouse=True)
def board():
    """The emulated board of the whole run: the UVC camera "Lentara UVC A" (/dev/video0) and the
    module camera "VUR Camera" (/dev/video2). It exists before the first discovery, which is when
    the library scans the board's media devices."""
    emulated = lentara_test_camera.TestBoard()
    yield emulated
    del emulated


@pytest.fixture
def sdk():
    return pyLentaraSDK


@pytest.fixture
def testcam():
    return lentara_test_camera


@pytest.fixture
def library_log(capfd):
    """Returns a callable giving what the library printed since the last call."""

    def read():
        out, err = capfd.readouterr()
        return out + err

    read()
    return read


@pytest.fixture
def yuy2_vga(sdk, testcam):
    return testcam.make_format(640, 480, 30, sdk.LX_IMAGE_FORMAT_YUY2)


@pytest.fixture
def source(testcam):
    """Every capture pipeline made while it lives reads the test source."""
    with testcam.TestSource() as redirect:
        yield redirect


@pytest.fixture
def camera(sdk, source):
    """The board's UVC camera, discovered and opened; stopped and closed afterwards."""
    _, names = sdk.LxDiscoverCameraDevices()
    index = next(i for i, name in enumerate(names) if "Lentara UVC A" in name)
    camera = sdk.LxInitialCameraDevice(index)
    assert sdk.LxOpen(camera) == 0
    yield camera
    sdk.LxStopStreaming(camera)
    assert sdk.LxClose(camera) == 0
