"""What importing the module registers: names and their order, enum members, docstrings, and the
classes' Python-side shape."""

import types

import pytest

import pyLentaraSDK as sdk

ENUMS = {
    "LX_LOG_LEVEL": [
        ("LX_LOG_LEVEL_TRACE", 0), ("LX_LOG_LEVEL_DEBUG", 1), ("LX_LOG_LEVEL_INFO", 2),
        ("LX_LOG_LEVEL_WARN", 3), ("LX_LOG_LEVEL_ERROR", 4), ("LX_LOG_LEVEL_CRITICAL", 5),
        ("LX_LOG_LEVEL_OFF", 6)],
    "LX_CAMERA_PRODUCT_TYPE": [
        ("LXCAM_PRODUCT_TYPE_NONE_CAMERA", 0), ("LXCAM_PRODUCT_TYPE_GENERIC_CAMERA", 1),
        ("LXCAM_PRODUCT_TYPE_ZEMS", 2), ("LXCAM_PRODUCT_TYPE_ZEMI", 3),
        ("LXCAM_PRODUCT_TYPE_OV5640", 4)],
    "LX_CAPTURE_RESULT": [
        ("LX_SUCCESS", 0), ("LX_TIMEOUT", -1), ("LX_CAM_OCCUPIED", -2),
        ("LX_BUFFER_CORRUPTED", -4), ("LX_OTHER_ERROR", -3)],
    "LX_CAMERA_INTERFACE_TYPE": [
        ("INTERFACE_USB", 0), ("INTERFACE_MIPI_CSI2", 1), ("INTERFACE_ETHERNET", 2)],
    "LX_USB_DEVICE_SPEED": [
        ("USB_DEVICE_SPEED_LOW", 0), ("USB_DEVICE_SPEED_FULL", 1), ("USB_DEVICE_SPEED_HIGH", 2),
        ("USB_DEVICE_SPEED_SUPER", 3), ("USB_DEVICE_SPEED_SUPER_PLUS", 4),
        ("USB_DEVICE_SPEED_UNKNOWN", 5)],
    "LX_IMAGE_FORMAT": [
        ("LX_IMAGE_FORMAT_MJPG", 4), ("LX_IMAGE_FORMAT_UYVY", 2), ("LX_IMAGE_FORMAT_YUY2", 1),
        ("LX_IMAGE_FORMAT_NV12", 3), ("LX_IMAGE_FORMAT_NONE", 0)],
    "LX_UVC_IMAGE_PROPERTIES": [(name, value) for value, name in enumerate([
        "UVC_IMAGE_BRIGHTNESS", "UVC_IMAGE_CONTRAST", "UVC_IMAGE_HUE", "UVC_IMAGE_SATURATION",
        "UVC_IMAGE_SHARPNESS", "UVC_IMAGE_GAMMA", "UVC_IMAGE_COLORENABLE",
        "UVC_IMAGE_WHITEBALANCE", "UVC_IMAGE_BACKLIGHT_COMPENSATION", "UVC_IMAGE_GAIN",
        "UVC_IMAGE_PAN", "UVC_IMAGE_TILT", "UVC_IMAGE_ROLL", "UVC_IMAGE_ZOOM",
        "UVC_IMAGE_EXPOSURE", "UVC_IMAGE_IRIS", "UVC_IMAGE_FOCUS", "UVC_IMAGE_PROP_MAX"])],
    "LX_ISP_IMAGE_PROPERTIES": [(name, value) for value, name in enumerate([
        "ISP_IMAGE_BRIGHTNESS", "ISP_IMAGE_CONTRAST", "ISP_IMAGE_SATURATION",
        "ISP_IMAGE_WHITEBALANCE_MODE", "ISP_IMAGE_WHITEBALANCE_TEMPERATURE",
        "ISP_IMAGE_EXPOSURE_MODE", "ISP_IMAGE_EXPOSURE_TIME", "ISP_IMAGE_EXPOSURE_MIN_TIME",
        "ISP_IMAGE_EXPOSURE_MAX_TIME", "ISP_IMAGE_EXPOSURE_GAIN", "ISP_IMAGE_GAMMA",
        "ISP_IMAGE_SHARPNESS", "ISP_IMAGE_BACKLIGHT_COMPENSATION",
        "ISP_IMAGE_SPECIAL_EFFECT_MODE", "ISP_IMAGE_DENOISE", "ISP_IMAGE_FLIP_MODE",
        "ISP_IMAGE_PAN", "ISP_IMAGE_TILT", "ISP_IMAGE_ZOOM", "ISP_IMAGE_FLICK_MODE",
        "ISP_IMAGE_JPEG_QUALITY", "ISP_IMAGE_PROP_MAX"])],
    "LX_KMR_PROFILE_FLAG": [("ENABLED", 1), ("ENABLED_AND_SAVE", 2), ("DISABLED", 0)],
    "LX_FX3_FW_TARGET": [
        ("FW_TARGET_NONE", 0), ("FW_TARGET_RAM", 1), ("FW_TARGET_I2C", 2), ("FW_TARGET_SPI", 3)],
}

# (name, docstring), in registration order.
FUNCTIONS = [
    ("HelloLentaraSDK", "A function that prints Hello LentaraSDK and version"),
    ("LxSetLogFile", "Set log file path"),
    ("LxSetLogLevel", "Set log level"),
    ("LxDiscoverCameraDevices", "Discover available camera devices"),
    ("LxInitialCameraDevice", "Initialize camera device by index"),
    ("LxOpen", "Open camera device"),
    ("LxClose", "Close camera device"),
    ("LxIsLentaraCamera", "Check if camera is Lentara camera"),
    ("LxGetDeviceName", "Get camera device name"),
    ("LxGetDevicePath", "Get camera device path"),
    ("LxGetDeviceInterfaceType", "Get camera device interface type"),
    ("LxGetHardwareID", "Get camera hardware ID"),
    ("LxGetUSBDeviceSpeed", "Get USB device speed"),
    ("LxGetFormatList", "Get supported format list"),
    ("LxSetFormat", "Set camera format"),
    ("LxStartStreaming", "Start camera streaming"),
    ("LxStopStreaming", "Stop camera streaming"),
    ("LxGetImage", "Get camera image"),
    ("LxResetUVC", "UVC reset"),
    ("LxGetUSBFirmwareVersion", "Get USB firmware version"),
    ("LxGetZEMSFirmwareVersion", "Get ZEMS firmware version"),
    ("LxGenericI2CRead", "Generic I2C read"),
    ("LxGenericI2CWrite", "Generic I2C write"),
    ("LxAP1302I2CRead", "AP1302 I2C read"),
    ("LxAP1302I2CWrite", "AP1302 I2C write"),
    ("LxAP1302SensorRegisterRead", "AP1302 sensor register read"),
    ("LxAP1302SensorRegisterWrite", "AP1302 sensor register write"),
    ("LxGetSensorUniqueID", "Get sensor unique ID"),
    ("LxGotoFX3ProgramMode", "Go to FX3 program mode"),
    ("LxUpgradeFX3FW", "Upgrade FX3 firmware"),
    ("LxCleanSensorFW", "Clean sensor firmware"),
    ("LxUpgradeSensorFW", "Upgrade sensor firmware"),
    ("LxGetBootdataHeaderV2FromFile", "Get bootdata header v2 from file"),
    ("LxGetBootdataHeaderV3FromFile", "Get bootdata header v3 from file"),
    ("LxSetUVCImageProcessing", "Set UVC image processing"),
    ("LxGetUVCImageProcessing", "Get UVC image processing"),
    ("LxGetUVCImageProcessingRange", "Get UVC image processing range"),
    ("LxSetISPImageProcessing", "Set ISP image processing"),
    ("LxSetISPImageProcessingDefault", "Set ISP image processing to default"),
    ("LxGetISPImageProcessing", "Get ISP image processing"),
    ("LxGetISPImageProcessingRange", "Get ISP image processing range"),
    ("LxGetCurrentGain", "Get current gain"),
    ("LxGetCurrentExposure", "Get current exposure"),
    ("LxGetMaxFPS", "Get maximum FPS"),
    ("LxSetMaxFPS", "Set maximum FPS"),
    ("LxGetThroughPut", "Get throughput"),
    ("LxSetThroughPut", "Set throughput"),
    ("LxGetKMRProfileFlag", "Get KMR profile flag"),
    ("LxSetKMRProfileFlag", "Set KMR profile flag"),
    ("LxGetKMRProfileConfig", "Get KMR profile config"),
    ("LxLoadProfileConfig", "Load profile config"),
    ("LxActivateProfileStreaming", "Activate profile streaming"),
    ("LxActivateProfileImageProcessing", "Activate profile image processing"),
    ("LxGetTimestamp", "Get Timestamp"),
    ("LxResetTimestamp", "Reset Timestamp"),
    ("LxGetFrameCount", "Get Frame Count"),
    ("LxResetFrameCount", "Reset Frame Count"),
]


def enum_block(name):
    return [name] + [member for member, _ in ENUMS[name]]


def test_namespace_is_filled_in_registration_order():
    expected = ["LxStringList"]
    for name in ["LX_LOG_LEVEL", "LX_CAMERA_PRODUCT_TYPE", "LX_CAPTURE_RESULT",
                 "LX_CAMERA_INTERFACE_TYPE", "LX_USB_DEVICE_SPEED"]:
        expected += enum_block(name)
    expected += ["LxFormat"] + enum_block("LX_IMAGE_FORMAT") + ["LxHeaderV2", "LxHeaderV3"]
    for name in ["LX_UVC_IMAGE_PROPERTIES", "LX_ISP_IMAGE_PROPERTIES", "LX_KMR_PROFILE_FLAG",
                 "LX_FX3_FW_TARGET"]:
        expected += enum_block(name)
    names = [name for name, _ in FUNCTIONS]
    expected += names[:3] + ["LxCamera"] + names[3:]

    assert [name for name in vars(sdk) if not name.startswith("__")] == expected


def test_exactly_57_functions_and_the_unbound_interface_functions_are_absent():
    functions = [name for name, value in vars(sdk).items()
                 if isinstance(value, types.BuiltinFunctionType)]
    assert len(functions) == 57
    for name in ["LxGetDeviceProductType", "LxGetImageFd", "LxReleaseImageFd",
                 "LxGetHeaderVersion", "LxResetKMRProfileConfig", "LxGetBootdataHeaderV2",
                 "LxGetBootdataHeaderV3"]:
        assert not hasattr(sdk, name)


@pytest.mark.parametrize("name,docstring", FUNCTIONS)
def test_docstring_is_the_signature_then_the_text(name, docstring):
    lines = getattr(sdk, name).__doc__.strip().splitlines()
    assert lines[0].startswith(name + "(")
    assert lines[-1] == docstring


@pytest.mark.parametrize("name", ENUMS)
def test_enum_members_in_order_with_their_values_and_exported(name):
    enum = getattr(sdk, name)
    members = enum.__members__
    assert [(member, int(value)) for member, value in members.items()] == ENUMS[name]
    for member in members:
        assert getattr(sdk, member) is members[member]
        assert members[member].value == dict(ENUMS[name])[member]


def test_enum_members_are_not_integers():
    assert sdk.LX_SUCCESS != 0
    assert int(sdk.LX_SUCCESS) == 0
    assert sdk.LX_TIMEOUT is sdk.LX_CAPTURE_RESULT.LX_TIMEOUT
    # The same number in another enum is another value.
    assert sdk.LX_LOG_LEVEL_TRACE != sdk.INTERFACE_USB


def test_only_the_kmr_flag_enum_has_a_docstring_of_its_own():
    assert sdk.LX_KMR_PROFILE_FLAG.__doc__.startswith(
        "LX_KMR_PROFILE_FLAG enum for KMR profile flag")
    assert not sdk.LX_LOG_LEVEL.__doc__.startswith("LX_LOG_LEVEL")


def test_module_docstring():
    # Its first line as it always was; then the rules for threads and fork.
    first, _, rules = sdk.__doc__.partition("\n")
    assert first == "Python bindings for LentaraSDK"
    assert "'spawn' and 'forkserver' start methods are the safe ones for streaming" in rules


@pytest.mark.parametrize("cls", ["LxCamera", "LxFormat", "LxHeaderV2", "LxHeaderV3"])
def test_records_and_camera_have_no_constructor(cls):
    with pytest.raises(TypeError, match="No constructor defined!"):
        getattr(sdk, cls)()


def test_string_list_is_a_mutable_sequence_of_str():
    names = sdk.LxStringList(["a", "b"])
    names.append("c")
    names.insert(0, "z")
    assert list(names) == ["z", "a", "b", "c"]
    assert names[1:3] == sdk.LxStringList(["a", "b"])
    assert names.pop() == "c" and len(names) == 3 and "b" in names
    del names[0]
    assert names == sdk.LxStringList(["a", "b"]) and bool(sdk.LxStringList()) is False
    with pytest.raises(TypeError):
        names.append(1)
