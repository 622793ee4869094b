"""pixelbench run as a process, on a memfd framebuffer preloaded in place of /dev/fbN."""
import os
import subprocess

import pytest

PIXELBENCH = os.environ["PIXELBENCH"]
VERSION = "perf 1.1.0 (tessellon)\n"
TESTS = [
    "sequential_horiz_singlepixel_read",
    "sequential_horiz_singlepixel_write",
    "sequential_vert_singlepixel_read",
    "sequential_vert_singlepixel_write",
    "sequential_line_read",
    "sequential_line_write",
    "nonsequential_singlepixel_write",
    "nonsequential_singlepixel_read",
]


def run(args, geometry=None, clock_step=None, first_pixel=None):
    env = dict(os.environ)
    if geometry is not None:
        env["LD_PRELOAD"] = os.environ["FBSHIM"]
        env["FBSHIM_GEOMETRY"] = geometry
    if clock_step is not None:
        env["FBSHIM_CLOCK_STEP_US"] = str(clock_step)
    if first_pixel is not None:
        env["FBSHIM_FIRST_PIXEL"] = first_pixel
    return subprocess.run([PIXELBENCH, *args], env=env, capture_output=True, text=True,
                          timeout=60)


@pytest.mark.parametrize("args", [[], ["0"], ["0", "log", "extra"]])
def test_wrong_argument_count_prints_usage(args, tmp_path):
    result = run(args)
    assert result.returncode == 0
    assert result.stdout == VERSION + f"usage: {PIXELBENCH} <fbnum> <logfile>\n"


def test_missing_device_fails_silently(tmp_path):
    log = tmp_path / "log.csv"
    result = run(["4093", str(log)])
    assert result.returncode == 255
    assert result.stdout == VERSION
    assert not log.exists()


def test_unwritable_log_file(tmp_path):
    result = run(["0", str(tmp_path / "missing" / "log.csv")], geometry="64:32:32:256")
    assert result.returncode == 255
    assert result.stdout == VERSION + "Failed to open logfile\n"


def test_log_file_that_takes_no_writes_fails_the_run(tmp_path):
    result = run(["0", "/dev/full"], geometry="64:32:32:256", clock_step=1000000)
    assert result.returncode == 255
    assert result.stdout.endswith("Failed to write logfile\n")


# Every clock reading advances by the step, so the calibration measures one step and the
# measured run gets 25000000 / step passes.
@pytest.mark.parametrize("geometry, clock_step, passes", [
    ("64:32:32:256", 1000000, 25),
    ("40:16:32:200", 2500000, 10),  # rows padded beyond the pixels, an odd band height
    ("3:16:32:12", 5000000, 5),     # narrower than the interleave: columns walk in place
    ("64:32:32:256", 0, 0),         # a calibration of 0 us gives 0 passes and a rate of 0
])
def test_full_run_reports_every_test(geometry, clock_step, passes, tmp_path):
    width, height = (int(v) for v in geometry.split(":")[:2])
    log = tmp_path / "log.csv"
    result = run(["0", str(log)], geometry=geometry, clock_step=clock_step)
    assert result.returncode == 0, result.stderr
    pixels = width * height * passes
    rate = pixels * 1000000 // clock_step if clock_step else 0
    assert result.stdout == VERSION + "".join(
        f"{name}: {pixels} pix, {clock_step} us, {rate} pix/s\n" for name in TESTS)
    assert log.read_text() == "".join(f"{name},{pixels},{clock_step},{rate}\n" for name in TESTS)


# 5 passes over a first pixel of 0x33333333 sum to exactly 0xFFFFFFFF.
def test_read_sum_of_all_ones_is_bad_luck(tmp_path):
    log = tmp_path / "log.csv"
    result = run(["0", str(log)], geometry="64:32:32:256", clock_step=1000000,
                 first_pixel="0x33333333")
    assert result.returncode == 1
    assert result.stdout == VERSION + TESTS[0] + ": bad luck\n"


@pytest.mark.parametrize("geometry", [
    "64:32:16:128",  # 16 bits per pixel: the 32-bit pixel tests would run past every row
    "64:32:32:128",  # rows shorter than their pixels
    "64:15:32:256",  # too few rows for the 16-band interleaved read
    "64:32:32:258",  # rows that do not start on a 32-bit boundary
])
def test_screens_the_tests_cannot_address_are_refused(geometry, tmp_path):
    log = tmp_path / "log.csv"
    result = run(["0", str(log)], geometry=geometry, clock_step=1000000)
    assert result.returncode == 255
    assert result.stdout == VERSION
    assert result.stderr.startswith("Failed to benchmark /dev/fb0: ")
    assert not log.exists()
