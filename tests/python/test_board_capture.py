"""The whole capture road from Python on the emulated board: discover, open, list the formats, set
one, stream and grab frames as arrays (the camera source reads the test source)."""

import numpy as np
import pytest

import pyLentaraSDK as sdk
from frames import pattern



def test_discovery_lists_the_board_cameras():
    count, names = sdk.LxDiscoverCameraDevices()
    assert count == 2 and isinstance(names, sdk.LxStringList) and len(names) == 2
    assert sorted(name.split(" ")[0] for name in names) == ["Lentara", "VUR"]
    assert any("Lentara UVC A" in name and "/dev/video0" in name for name in names)
    assert all(isinstance(sdk.LxInitialCameraDevice(i), sdk.LxCamera) for i in range(count))


def test_record_getters(camera):
    assert sdk.LxGetDeviceName(camera) == (0, "Lentara UVC A")
    assert sdk.LxGetDevicePath(camera) == (0, "/dev/video0")
    assert sdk.LxGetDeviceInterfaceType(camera) == (0, sdk.INTERFACE_USB)
    assert sdk.LxGetHardwareID(camera) == (0, "vid_1209&pid_4c01")
    assert sdk.LxGetUSBDeviceSpeed(camera) == (0, sdk.USB_DEVICE_SPEED_HIGH)
    assert sdk.LxIsLentaraCamera(camera) == -1


def test_format_list_is_a_list_of_read_only_format_records(camera):
    status, formats = sdk.LxGetFormatList(camera)
    assert status == 0 and isinstance(formats, list)
    entries = [(f.width, f.height, f.framerate, f.format) for f in formats]
    assert (640, 480, 30, sdk.LX_IMAGE_FORMAT_YUY2) in entries
    assert (1280, 720, 30, sdk.LX_IMAGE_FORMAT_YUY2) in entries
    assert (1920, 1080, 60, sdk.LX_IMAGE_FORMAT_MJPG) in entries
    with pytest.raises(AttributeError):
        formats[0].width = 1


@pytest.mark.parametrize("width,height,fmt,frame_size", [
    (1280, 720, sdk.LX_IMAGE_FORMAT_YUY2, 1280 * 720 * 2),
    (640, 480, sdk.LX_IMAGE_FORMAT_YUY2, 640 * 480 * 2),
    # A compressed frame comes back with its own byte count.
    (1920, 1080, sdk.LX_IMAGE_FORMAT_MJPG, 1920 * 1080 // 10),
])
def test_stream_and_grab_frames_as_arrays(camera, width, height, fmt, frame_size):
    _, formats = sdk.LxGetFormatList(camera)
    chosen = next(f for f in formats if (f.width, f.height, f.format) == (width, height, fmt))
    assert sdk.LxSetFormat(camera, chosen) == 0
    assert sdk.LxStartStreaming(camera) == 0
    for _ in range(3):
        result, frame = sdk.LxGetImage(camera, 1000, chosen)
        assert result == sdk.LX_SUCCESS
        assert frame.dtype == np.uint8 and frame.shape == (frame_size,)
        np.testing.assert_array_equal(frame, pattern(frame_size))
    assert sdk.LxStopStreaming(camera) == 0


def test_uvc_controls_come_back_as_tuples_in_parameter_order(camera):
    assert sdk.LxGetUVCImageProcessingRange(camera, sdk.UVC_IMAGE_CONTRAST) == (0, 0, 95, 1, 32)
    assert sdk.LxSetUVCImageProcessing(camera, sdk.UVC_IMAGE_CONTRAST, 40, 0) == 0
    assert sdk.LxGetUVCImageProcessing(camera, sdk.UVC_IMAGE_CONTRAST) == (0, 40, 0)
