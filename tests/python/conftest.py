"""Shared fixtures of the Python tests: the module under test, its test companion and a view of
the library's log output."""

import pytest

import lentara_test_camera
import pyLentaraSDK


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
