"""None for the camera reaches the library as an empty camera pointer; each function answers
with its refusal, and the tuple carries the out-values' initial values."""

import numpy as np
import pytest

import lentara_test_camera as testcam
import pyLentaraSDK as sdk

FORMAT = testcam.make_format(640, 480, 30, sdk.LX_IMAGE_FORMAT_YUY2)

# (function, arguments after the camera, answer, logs "<function>: Invalid Camera Pointer")
ANSWERS = [
    ("LxOpen", (), -1, True),
    ("LxClose", (), -1, True),
    ("LxSetFormat", (FORMAT,), -1, True),
    ("LxStartStreaming", (), -1, True),
    ("LxStopStreaming", (), -1, True),
    ("LxIsLentaraCamera", (), -1, False),
    ("LxGetDeviceName", (), (-1, ""), False),
    ("LxGetDevicePath", (), (-1, ""), False),
    ("LxGetDeviceInterfaceType", (), (-1, sdk.INTERFACE_USB), False),
    ("LxGetFormatList", (), (-1, []), True),
    ("LxGetHardwareID", (), (-1, ""), True),
    ("LxGetUSBDeviceSpeed", (), (-1, sdk.USB_DEVICE_SPEED_LOW), True),
    ("LxGetUVCImageProcessing", (sdk.UVC_IMAGE_GAIN,), (-1, 0, 0), True),
    ("LxGetUVCImageProcessingRange", (sdk.UVC_IMAGE_GAIN,), (-1, 0, 0, 0, 0), True),
    ("LxSetUVCImageProcessing", (sdk.UVC_IMAGE_GAIN, 1, 0), -1, True),
    ("LxGetISPImageProcessing", (sdk.ISP_IMAGE_GAMMA,), (-1, 0, 0), True),
    ("LxGetISPImageProcessingRange", (sdk.ISP_IMAGE_GAMMA,), (-1, 0, 0, 0, 0), True),
    ("LxSetISPImageProcessing", (sdk.ISP_IMAGE_GAMMA, 1), -1, True),
    ("LxSetISPImageProcessingDefault", (), -1, True),
    ("LxGetUSBFirmwareVersion", (), (-1, ""), True),
    ("LxGetZEMSFirmwareVersion", (), (-1, ""), True),
    ("LxResetUVC", (), -1, True),
    ("LxGotoFX3ProgramMode", (), -1, True),
    ("LxGenericI2CRead", (0x3D, 2, 0x0000, 2), (-1, 0), True),
    ("LxGenericI2CWrite", (0x3D, 2, 0x0000, 1, 0x12), -1, True),
    ("LxAP1302I2CRead", (0x0000,), (-1, 0), True),
    ("LxAP1302I2CWrite", (0x0000, 1), -1, True),
    ("LxAP1302SensorRegisterRead", (0, 0x3000), (-1, 0), True),
    ("LxAP1302SensorRegisterWrite", (0, 0x3000, 1), -1, True),
    ("LxGetSensorUniqueID", (), (-1, ""), True),
    ("LxCleanSensorFW", (), -1, True),
    ("LxUpgradeSensorFW", ("/nonexistent.bin", None), -1, True),
    ("LxGetCurrentGain", (), (-1, 0), True),
    ("LxGetCurrentExposure", (), (-1, 0), True),
    ("LxGetMaxFPS", (), (-1, 0), True),
    ("LxSetMaxFPS", (30,), -1, True),
    ("LxGetThroughPut", (), (-1, 0), True),
    ("LxSetThroughPut", (100,), -1, True),
    ("LxGetKMRProfileFlag", (), (-1, sdk.DISABLED), True),
    ("LxSetKMRProfileFlag", (sdk.ENABLED,), -1, True),
    ("LxGetKMRProfileConfig", (), (-1, ""), True),
    ("LxLoadProfileConfig", ("{}",), -1, True),
    ("LxActivateProfileStreaming", (), -1, True),
    ("LxActivateProfileImageProcessing", (), -1, True),
    ("LxGetTimestamp", (), (-1, 0.0), True),
    ("LxResetTimestamp", (), -1, True),
    ("LxGetFrameCount", (), (-1, 0), True),
    ("LxResetFrameCount", (), -1, True),
]


@pytest.mark.parametrize("name,args,answer,logged", ANSWERS, ids=[a[0] for a in ANSWERS])
def test_none_camera_answers(name, args, answer, logged, library_log):
    assert getattr(sdk, name)(None, *args) == answer
    assert (f"{name}: Invalid Camera Pointer" in library_log()) == logged


def test_none_camera_grab_is_other_error_with_an_empty_array(library_log):
    result, frame = sdk.LxGetImage(None, 100, FORMAT)
    assert result == sdk.LX_OTHER_ERROR
    assert isinstance(frame, np.ndarray) and frame.dtype == np.uint8 and frame.shape == (0,)
    assert "LxGetImage: Invalid Camera Pointer" in library_log()


@pytest.mark.parametrize("name,args,limit", [
    ("LxGenericI2CRead", (0x3D, 2, 0x0000, 9), 8),
    ("LxGenericI2CRead", (0x3D, 2, 0x0000, 65535), 8),
    ("LxGenericI2CWrite", (0x3D, 2, 0x0000, 2, 0x12), 1),
    ("LxGenericI2CWrite", (0x3D, 2, 0x0000, 256, 0x12), 1),
])
def test_i2c_lengths_beyond_the_wrappers_buffers_are_refused_before_the_library(
        name, args, limit, library_log):
    answer = getattr(sdk, name)(None, *args)
    assert answer == ((-1, 0) if name == "LxGenericI2CRead" else -1)
    log = library_log()
    assert f"exceeds the buffer of {limit} bytes" in log
    assert "Invalid Camera Pointer" not in log


def test_index_without_a_camera_gives_none():
    assert sdk.LxInitialCameraDevice(-1) is None
    assert sdk.LxInitialCameraDevice(1000) is None
