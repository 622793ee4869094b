"""Calls that reach a camera module through the library: generic I2C through the bridge of a
simulated VUR module, and an upgrade's progress reports arriving in a Python callable."""

import pytest

import pyLentaraSDK as sdk

MCU = 0x48


@pytest.fixture
def module_camera(board):
    camera = board.module_camera()
    yield camera
    sdk.LxClose(camera)


@pytest.mark.parametrize("stored,length,value", [
    ([0x12], 1, 0x1200),                 # one byte read: the first byte is the high one
    ([0x12, 0x34], 2, 0x1234),
    ([0x12, 0x34, 0x56, 0x78], 8, 0x1234),  # bytes 2 to 7 are not returned
])
def test_generic_i2c_read_value_is_the_first_two_bytes_big_endian(
        board, module_camera, stored, length, value):
    board.set_mcu_bytes(0x3100, stored + [0] * (8 - len(stored)))
    assert sdk.LxGenericI2CRead(module_camera, MCU, 2, 0x3100, length) == (0, value)


def test_generic_i2c_write_sends_the_data_byte(board, module_camera):
    assert sdk.LxGenericI2CWrite(module_camera, MCU, 2, 0x3124, 1, 0x5A) == 0
    assert board.mcu_bytes(0x3124, 1) == [0x5A]


@pytest.mark.parametrize("call", [
    lambda camera: sdk.LxGenericI2CRead(camera, MCU, 2, 0x3100, 9) == (-1, 0),
    lambda camera: sdk.LxGenericI2CWrite(camera, MCU, 2, 0x3124, 2, 0x5A) == -1,
])
def test_lengths_beyond_the_wrappers_buffers_never_reach_the_module(board, module_camera, call):
    board.set_mcu_bytes(0x3124, [0x00])
    assert call(module_camera)
    assert board.bridge_transfers == 0
    assert board.mcu_bytes(0x3124, 1) == [0x00]


def test_upgrade_reports_progress_to_the_callable(module_camera):
    reports = []
    assert sdk.LxUpgradeSensorFW(module_camera, "/firmware.bin", reports.append) == 0
    assert reports == [20, 40, 60, 80, 100]
    assert all(type(percent) is int for percent in reports)


def test_upgrade_without_a_callable(module_camera):
    assert sdk.LxUpgradeSensorFW(module_camera, "/firmware.bin", None) == 0
    assert module_camera.written == [1, 2, 3, 4, 5]


def test_exception_in_the_callable_is_reported_and_the_upgrade_goes_on(
        module_camera, monkeypatch):
    unraisable = []
    monkeypatch.setattr("sys.unraisablehook", unraisable.append)

    def progress(percent):
        if percent in (40, 80):
            raise RuntimeError(f"display failed at {percent}")

    assert sdk.LxUpgradeSensorFW(module_camera, "/firmware.bin", progress) == 0
    # Every block was written, and each failure was reported, not raised through the upgrade.
    assert module_camera.written == [1, 2, 3, 4, 5]
    assert [str(report.exc_value) for report in unraisable] == [
        "display failed at 40", "display failed at 80"]
    assert all("LxUpgradeSensorFW" in str(report.object) for report in unraisable)


def test_isp_reads_on_a_camera_of_another_family_give_minus_one_and_zeros(camera, library_log):
    assert sdk.LxGetISPImageProcessing(camera, sdk.ISP_IMAGE_GAMMA) == (-1, 0, 0)
    assert sdk.LxGetISPImageProcessingRange(camera, sdk.ISP_IMAGE_GAMMA) == (-1, 0, 0, 0, 0)
    assert "Cannot Support this Function: LxGetISPImageProcessing" in library_log()
