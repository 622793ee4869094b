"""The module MCU's firmware upgrade and the profile record stored in the module, from Python, on
the board's simulated VUR module: the camera discovery makes for it, the loader password from the
environment, progress in a Python callable, the flag and the exported profile."""

import json
import struct

import pytest

import pyLentaraSDK as sdk

PASSWORD = bytes(range(0x40, 0x60))


@pytest.fixture
def vur_camera(board, monkeypatch):
    board.set_header_v3("VUR-130")
    monkeypatch.setenv("LENTARASDK_BSL_PASSWORD", PASSWORD.hex())
    _, names = sdk.LxDiscoverCameraDevices()
    index = next(i for i, name in enumerate(names) if "VUR Camera" in name)
    camera = sdk.LxInitialCameraDevice(index)
    assert sdk.LxOpen(camera) == 0
    yield camera
    sdk.LxClose(camera)


def image(control, bootdata, control_addr=0x0000, bootdata_addr=0x4000):
    preamble = struct.pack("<5I", 0x04030201, control_addr, len(control), bootdata_addr,
                           len(bootdata))
    return preamble + control + bootdata


def test_mcu_firmware_clean_and_upgrade(board, vur_camera, tmp_path):
    assert sdk.LxGetZEMSFirmwareVersion(vur_camera) == (0, "24.07.03.01")
    board.plug_loader(list(PASSWORD))
    control = bytes((i * 7) & 0xFF for i in range(256))
    bootdata = bytes((i * 3 + 1) & 0xFF for i in range(100))
    path = tmp_path / "mcu.bin"
    path.write_bytes(image(control, bootdata))

    assert sdk.LxCleanSensorFW(vur_camera) == 0
    assert board.loader_mode
    reports = []
    assert sdk.LxUpgradeSensorFW(vur_camera, str(path), reports.append) == 0
    assert reports == [0, 25, 50, 100]
    assert bytes(board.loader_flash(0x0000, 256)) == control
    assert bytes(board.loader_flash(0x4000, 100)) == bootdata
    assert not board.loader_mode


def test_mcu_clean_needs_the_configured_password(board, vur_camera, monkeypatch, library_log):
    board.plug_loader(list(PASSWORD))
    monkeypatch.delenv("LENTARASDK_BSL_PASSWORD")
    assert sdk.LxCleanSensorFW(vur_camera) == -1
    assert "LENTARASDK_BSL_PASSWORD is not set" in library_log()
    assert board.loader_commands == []
    assert not board.loader_mode


def stored_record(flag=0, brightness=0x1800):
    record = bytearray(80)
    record[0] = flag
    struct.pack_into("<HH", record, 3, 1280, 720)
    record[7] = 0x01  # MJPG
    record[11] = 60
    struct.pack_into("<H", record, 33, brightness)
    struct.pack_into("<H", record, 78, sum(record[:78]))
    return list(record)


def test_stored_profile_flag_and_export(board, vur_camera):
    board.set_stored_profile(stored_record())
    assert sdk.LxSetKMRProfileFlag(vur_camera, sdk.ENABLED) == 0
    assert board.stored_profile()[0] == 1
    assert sdk.LxGetKMRProfileFlag(vur_camera) == (0, sdk.ENABLED)

    status, text = sdk.LxGetKMRProfileConfig(vur_camera)
    assert status == 0
    profile = json.loads(text)
    assert profile["ProfileName"] == "KMRProfile" and profile["ControlMode"] == "ISP"
    assert profile["CameraProfile"] == {"Width": 1280, "Height": 720, "Framerate": 60,
                                        "PixelFormat": "MJPG", "Throughput": 0}
    assert profile["ISPProfiles"]["Brightness"] == 5
    assert sdk.LxLoadProfileConfig(vur_camera, text) == 0


def test_stored_flag_byte_that_is_no_flag(board, vur_camera, library_log):
    board.set_stored_profile(stored_record(flag=7))
    assert sdk.LxGetKMRProfileFlag(vur_camera) == (-1, sdk.DISABLED)
    assert "is no flag" in library_log()
