"""Bootdata headers read from crafted files: the conversions of the fields that are not plain
numbers, the ZEMS image path, and what comes back when the file is not a header."""

import struct

import pytest

import pyLentaraSDK as sdk


def name_field(text):
    return text.ljust(64, b"\0")[:64]


def v2_bytes(version=2, offset=0x0200, name=b"REZ-AR0234", product_version=7):
    data = struct.pack("<BH64sB", version, offset, name_field(name), product_version)
    return data + bytes(range(76))


def v3_bytes(name=b"ZEMS-IMX462", fw=(1, 5), fuse=bytes(range(16)), version=3):
    head = struct.pack("<BHH16s64s16sH2sHH6BHIHH",
                       version, 0x0400, 0x0462, fuse, name_field(name), b"\xff" * 16, 0x1234,
                       bytes(fw), 0x0102, 0x0A0B, 25, 4, 30, 12, 34, 56, 1500, 0x00012345,
                       0xBEEF, 0xCAFE)
    assert len(head) == 125
    return head


def write(tmp_path, data, name="header.bin"):
    path = tmp_path / name
    path.write_bytes(data)
    return str(path)


def test_v2_header_from_file(tmp_path):
    path = write(tmp_path, v2_bytes())
    status, returned_path, header = sdk.LxGetBootdataHeaderV2FromFile(path)
    assert (status, returned_path) == (0, path)
    assert (header.headerVersion, header.contentOffset, header.productName,
            header.productVersion) == (2, 0x0200, "REZ-AR0234", 7)


def test_v3_header_from_plain_bootdata_file(tmp_path):
    status, _, header = sdk.LxGetBootdataHeaderV3FromFile(write(tmp_path, v3_bytes() + b"x" * 50))
    assert status == 0
    assert header.productName == "ZEMS-IMX462"
    assert header.sensorFuseId == bytes(range(16))
    assert header.lensId == b"\xff" * 16
    numbers = {name: getattr(header, name) for name in [
        "headerVersion", "contentOffset", "sensorType", "fixChecksum", "vendorFwVersion",
        "customNumber", "recordYear", "recordMonth", "recordDay", "recordHour", "recordMinute",
        "recordSecond", "mipiDatarate", "contentLen", "contentChecksum", "totalChecksum"]}
    assert numbers == dict(
        headerVersion=3, contentOffset=0x0400, sensorType=0x0462, fixChecksum=0x1234,
        vendorFwVersion=0x0102, customNumber=0x0A0B, recordYear=25, recordMonth=4,
        recordDay=30, recordHour=12, recordMinute=34, recordSecond=56, mipiDatarate=1500,
        contentLen=0x00012345, contentChecksum=0xBEEF, totalChecksum=0xCAFE)


def test_v3_header_inside_a_zems_firmware_image(tmp_path):
    control = b"\xaa" * 1000
    preamble = struct.pack("<5I", 0x04030201, 0x08000000, len(control), 0x08010000, 200)
    image = preamble + control + v3_bytes(name=b"ZEMS-IMAGE") + b"\0" * 75
    status, _, header = sdk.LxGetBootdataHeaderV3FromFile(write(tmp_path, image))
    assert (status, header.headerVersion, header.productName) == (0, 3, "ZEMS-IMAGE")


@pytest.mark.parametrize("fw,text", [((1, 5), "0105"), ((12, 3), "1203"), ((255, 0), "25500"),
                                     ((0, 0), "0000")])
def test_firmware_version_text(tmp_path, fw, text):
    _, _, header = sdk.LxGetBootdataHeaderV3FromFile(write(tmp_path, v3_bytes(fw=fw)))
    assert header.mkFwVersion == text


@pytest.mark.parametrize("field,text", [
    (b"A" * 64, "A" * 64),                 # no NUL: all 64 characters
    (b"\0REZ", ""),                        # leading NUL: empty
    (b"Caf\xc3\xa9 cam\0junk", "Café cam"),  # UTF-8, cut at the first NUL
])
def test_product_name_text(tmp_path, field, text):
    _, _, v2 = sdk.LxGetBootdataHeaderV2FromFile(write(tmp_path, v2_bytes(name=field), "v2"))
    _, _, v3 = sdk.LxGetBootdataHeaderV3FromFile(write(tmp_path, v3_bytes(name=field), "v3"))
    assert v2.productName == text and v3.productName == text


def test_product_name_that_is_not_utf8_raises_when_read(tmp_path):
    _, _, header = sdk.LxGetBootdataHeaderV2FromFile(write(tmp_path, v2_bytes(name=b"\xff\xfe")))
    with pytest.raises(UnicodeDecodeError):
        header.productName


def test_missing_file_gives_the_zero_record(tmp_path):
    path = str(tmp_path / "missing.bin")
    status, returned_path, header = sdk.LxGetBootdataHeaderV3FromFile(path)
    assert (status, returned_path) == (-1, path)
    assert (header.headerVersion, header.contentLen, header.productName) == (0, 0, "")
    assert header.sensorFuseId == bytes(16) and header.mkFwVersion == "0000"


@pytest.mark.parametrize("data", [v2_bytes(version=3), v2_bytes()[:143]])
def test_v2_reader_failures_return_minus_one_with_the_record_it_left(tmp_path, data):
    status, _, header = sdk.LxGetBootdataHeaderV2FromFile(write(tmp_path, data))
    assert status == -1
    assert isinstance(header, sdk.LxHeaderV2)


def test_header_properties_are_read_only(tmp_path):
    _, _, header = sdk.LxGetBootdataHeaderV2FromFile(write(tmp_path, v2_bytes()))
    with pytest.raises(AttributeError):
        header.productName = "other"
