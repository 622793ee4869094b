"""Argument conversion: what does not convert raises TypeError before the library is called (a
None camera that reached it would log "Invalid Camera Pointer"); what converts reaches it."""

import pytest

import lentara_test_camera as testcam
import pyLentaraSDK as sdk

FORMAT = testcam.make_format(640, 480, 30, sdk.LX_IMAGE_FORMAT_YUY2)

REFUSED = [
    ("LxSetLogLevel", (2,)),
    ("LxSetLogLevel", (sdk.LX_SUCCESS,)),
    ("LxSetMaxFPS", (None, 256)),
    ("LxSetMaxFPS", (None, -1)),
    ("LxSetThroughPut", (None, 65536)),
    ("LxGetImage", (None, 70000, FORMAT)),
    ("LxGetImage", (None, 100, (640, 480, 30))),
    ("LxAP1302I2CRead", (None, 1.0)),
    ("LxAP1302I2CWrite", (None, 0x10, "1")),
    ("LxGenericI2CRead", (None, 256, 2, 0, 1)),
    ("LxGenericI2CWrite", (None, 0x3D, 2, 0, 1, 256)),
    ("LxInitialCameraDevice", (2**31,)),
    ("LxSetUVCImageProcessing", (None, sdk.UVC_IMAGE_GAIN, 2**63, 0)),
    ("LxSetUVCImageProcessing", (None, sdk.ISP_IMAGE_BRIGHTNESS, 1, 0)),
    ("LxSetISPImageProcessing", (None, sdk.ISP_IMAGE_BRIGHTNESS, 2**31)),
    ("LxSetKMRProfileFlag", (None, 1)),
    ("LxSetFormat", (None, "640x480")),
    ("LxSetFormat", (None, None)),
    ("LxOpen", ("camera",)),
    ("LxUpgradeFX3FW", (sdk.FW_TARGET_RAM, "/nonexistent.img", 5)),
    ("LxUpgradeSensorFW", (None, "/nonexistent.bin", "progress")),
    ("LxLoadProfileConfig", (None, 1)),
    ("LxGetFormatList", ()),
]


@pytest.mark.parametrize("name,args", REFUSED, ids=[f"{n}{a!r}" for n, a in REFUSED])
def test_arguments_that_do_not_convert_raise_type_error(name, args, library_log):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        getattr(sdk, name)(*args)
    assert "Invalid Camera Pointer" not in library_log()


def test_keyword_arguments_are_refused(library_log):
    with pytest.raises(TypeError):
        sdk.LxOpen(camera=None)
    assert "Invalid Camera Pointer" not in library_log()


# The widest values of each integer type still convert and reach the library.
ACCEPTED = [
    ("LxSetMaxFPS", (None, 255), -1),
    ("LxSetThroughPut", (None, 65535), -1),
    ("LxAP1302SensorRegisterWrite", (None, 65535, 0, 65535), -1),
    ("LxSetUVCImageProcessing", (None, sdk.UVC_IMAGE_GAIN, -(2**63), -(2**31)), -1),
    ("LxSetISPImageProcessing", (None, sdk.ISP_IMAGE_BRIGHTNESS, 2**31 - 1), -1),
]


@pytest.mark.parametrize("name,args,expected", ACCEPTED)
def test_integers_within_range_reach_the_library(name, args, expected, library_log):
    assert getattr(sdk, name)(*args) == expected
    assert f"{name}: Invalid Camera Pointer" in library_log()
