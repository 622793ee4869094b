"""Frame grabs from Python: arrays, failed grabs, the bound of the array (threads beside grabs:
test_threaded_grabs.py)."""

import numpy as np
import pytest

import pyLentaraSDK as sdk
from frames import drain, pattern



def start(camera, fmt):
    assert sdk.LxSetFormat(camera, fmt) == 0
    assert sdk.LxStartStreaming(camera) == 0
    return camera


@pytest.fixture
def streaming(camera, yuy2_vga):
    """The board's camera streaming 640x480 YUY2 from the test source."""
    return start(camera, yuy2_vga)


def test_frame_is_a_one_dimensional_copy_of_the_frame_bytes(streaming, yuy2_vga):
    result, frame = sdk.LxGetImage(streaming, 1000, yuy2_vga)
    # The enum's own member, not a copy of it.
    assert result is sdk.LX_SUCCESS
    # The array holds the 640x480x2 bytes that arrived, not the 640x480x3 it may be given.
    assert frame.dtype == np.uint8 and frame.shape == (640 * 480 * 2,)
    assert frame.flags.writeable and frame.flags.c_contiguous
    # The memory behind it is not reachable as a larger array (its tail was never written).
    assert not isinstance(frame.base, np.ndarray)
    np.testing.assert_array_equal(frame, pattern(640 * 480 * 2))


def test_each_grab_is_a_new_array(streaming, yuy2_vga):
    _, first = sdk.LxGetImage(streaming, 1000, yuy2_vga)
    first[:] = 0
    _, second = sdk.LxGetImage(streaming, 1000, yuy2_vga)
    assert not np.shares_memory(first, second)
    np.testing.assert_array_equal(second, pattern(second.size))


def test_grab_from_a_camera_that_stopped_delivering_times_out(source, camera, yuy2_vga):
    source.stall_after(2)
    start(camera, yuy2_vga)
    drain(camera, yuy2_vga)
    result, frame = sdk.LxGetImage(camera, 100, yuy2_vga)
    assert result is sdk.LX_TIMEOUT and frame.shape == (0,) and frame.dtype == np.uint8


def test_corrupted_frame_gives_its_result_and_an_empty_array(source, camera, yuy2_vga):
    source.set_mode("corrupted")
    start(camera, yuy2_vga)
    result, frame = sdk.LxGetImage(camera, 1000, yuy2_vga)
    assert result is sdk.LX_BUFFER_CORRUPTED and frame.shape == (0,)


@pytest.mark.parametrize("width,height", [(320, 240), (0, 0), (640, 0)])
def test_frame_larger_than_the_format_given_is_refused_not_overrun(
        streaming, testcam, width, height, library_log):
    smaller = testcam.make_format(width, height, 30, sdk.LX_IMAGE_FORMAT_YUY2)
    result, frame = sdk.LxGetImage(streaming, 1000, smaller)
    assert result is sdk.LX_OTHER_ERROR and frame.shape == (0,)
    # The capture was told the array's size and refused the frame rather than overrun it.
    assert f"fit the buffer of {width * height * 3} bytes" in library_log()


def test_grab_before_a_format_is_set_is_other_error(camera, yuy2_vga):
    assert sdk.LxGetImage(camera, 100, yuy2_vga)[0] == sdk.LX_OTHER_ERROR
