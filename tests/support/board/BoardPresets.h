// Ready-made board descriptions. Each returns plain data: compose and tweak before handing it to
// board::EmulatedBoard, for example
//
//   board::Board desc = board::JetsonBoard({"zems 9-0048", "zemi-ap1302 10-003c"});
//   board::RemoveLinks(desc.mediaDevices[0], "csi-channel 1", "capture for zemi-ap1302 10-003c");
//   desc.mediaDevices[0].info.model = "something else";
//   desc.usbCameras.push_back(board::UvcCamera(0x1209, 0x4c01, "Lentara UVC A", "SN1", "2.3", 10));
//
// MIPI presets make one camera per sensor entity name. A name ending in "<bus>-<address>" (the
// kernel's I2C client name, "zems 2-0048") gives the sensor's sub-device a parent under that I2C
// adapter and adds the adapter /dev/i2c-<bus> (once per bus). Numbering, for N sensors:
//   sensors: /dev/v4l-subdev0 .. N-1 (in the order given), sensor i's capture node /dev/video<i>,
//   the board's other sub-devices from /dev/v4l-subdevN on, the media node /dev/media0.
// Sensor sub-devices list media-bus codes on pad 0 (SensorCodes) and start with 1920x1080 UYVY;
// capture nodes list pixel formats (MipiCaptureFormats).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "BoardDescription.h"

namespace board {

// YUYV 640x480 (30, 15 fps) and 1280x720 (30); MJPG 1920x1080 (60, 30) and 1280x720 (60).
std::vector<PixelFormat> UvcFormats();
// Brightness, contrast, saturation, white balance (auto and temperature), exposure (auto and
// absolute), gain: the standard UVC processing and camera-terminal controls as V4L2 ids.
std::vector<Control> UvcControls();

// A UVC camera on `port` of bus 1 ("2", or "2.3" behind a hub) with a capture node
// /dev/video<firstVideoNode> (UvcFormats, UvcControls) and a metadata node right after it. Card
// name and sysfs name are `product`; no serial attribute when `serial` is empty.
UsbCamera UvcCamera(uint16_t vendorId, uint16_t productId, const std::string& product,
                    std::optional<std::string> serial, const std::string& port, int firstVideoNode);

// Pixel formats of a MIPI capture node: UYVY and YUYV at 1920x1080 (30, 60) and 1280x720 (60).
std::vector<PixelFormat> MipiCaptureFormats();
// Media-bus codes of a sensor's pad 0: UYVY8_1X16 at 1920x1080 (30, 60) and 1280x720 (60),
// YUYV8_2X8 at 640x480 (30).
std::vector<MbusCode> SensorCodes();
// The sensor's sub-device alone (codes, starting format, a brightness and an exposure control),
// with its sysfs parent under its I2C adapter when the name carries bus and address.
SubdevNode SensorSubdev(int number, const std::string& sensor);

// Media model "TI-CSI2RX". Route-based graph: sensor -> "csi2-bridge.0" -> "csi2rx.0" -> capture
// entity "csi2rx.0 context <i>". Every sub-device but the sensors has a routing table; with more
// than one sensor a deserializer joins them as streams 0..N-1 before the bridge.
Board TiBoard(const std::vector<std::string>& sensors = {"zemi-ap1302 4-003c"});
// Media model "FSL Capture Media Device": sensor -> "mipi-csi2.<i>" -> "csi.<i>" -> capture
// entity "csi.<i> capture". Links are enabled and mutable except the last.
Board ImxBoard(const std::vector<std::string>& sensors = {"zems 2-0048"});
// An i.MX6S board: capture node card "i.MX6S capture" (driver imx6s-capture), sensor sub-devices
// and I2C adapters, and no media device at all.
Board Imx6sBoard(const std::vector<std::string>& sensors = {"zems 2-0048"});
// Media model "NVIDIA Tegra Video Input Device": sensor -> "csi-channel <i>" -> capture entity
// "capture for <sensor>" (its name matches the sensor pattern too).
Board JetsonBoard(const std::vector<std::string>& sensors = {"zems 9-0048"});
// Media model "ipu6": sensor -> "Intel IPU6 CSI-2 <i>" -> capture entity
// "Intel IPU6 CSI-2 <i> capture 0" (/dev/video<i>), and from the same CSI-2 entity a second
// capture entity "Intel IPU6 processing capture <i>" (/dev/video<N+i>) that is not a camera.
Board Ipu6Board(const std::vector<std::string>& sensors = {"zems 3-0048"});

}  // namespace board
