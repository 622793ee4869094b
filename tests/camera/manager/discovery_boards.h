// Board descriptions for the camera tests: UVC cameras on USB ports and MIPI camera modules on
// the media graphs of the supported platforms.
#pragma once

#include <linux/media.h>
#include <linux/v4l2-mediabus.h>
#include <linux/videodev2.h>

#include <optional>
#include <string>
#include <vector>

#include "BoardDescription.h"
#include "BoardPresets.h"

namespace boards {

// The media model texts that name each platform.
constexpr const char* kTiModel = "TI-CSI2RX";
constexpr const char* kImxModel = "FSL Capture Media Device";
constexpr const char* kJetsonModel = "NVIDIA Tegra Video Input Device";
constexpr const char* kIpu6Model = "ipu6";

// board::UvcCamera on `port` at a bus speed of `speed` (sysfs text in Mbit/s).
inline board::UsbCamera Uvc(uint16_t vendorId, uint16_t productId, const std::string& card,
                            std::optional<std::string> serial, const std::string& port,
                            int firstNode, const std::string& speed = "480") {
    board::UsbCamera camera =
        board::UvcCamera(vendorId, productId, card, std::move(serial), port, firstNode);
    camera.speed = speed;
    return camera;
}

// One MIPI camera module of a hand-made media graph (sensor -> receiver -> capture node), for
// layouts the platform presets do not make: several media devices, odd sensor names.
struct MipiModule {
    std::string sensorName = "zems 2-0048";
    int i2cBus = 2;
    int videoNode = 0;
    std::string videoEntity;  // "capture <videoNode>" when empty
    int sensorSubdev = 0;
    int bridgeSubdev = 1;
    std::string card = "mipi-capture";
    std::string driver = "mipi-csi";
};

// A media device /dev/media<number> of `model` holding `modules`. With `routed` the receivers
// carry a routing table, as on boards whose discovery follows routes.
inline board::Board MipiBoard(const std::string& model, const std::vector<MipiModule>& modules,
                              bool routed = false, int number = 0) {
    board::Board result;
    board::MediaDevice media;
    media.number = number;
    media.info.driver = "media-driver";
    media.info.model = model;
    media.info.busInfo = "platform:media" + std::to_string(number);
    media.sysfsParent = "/devices/platform/media" + std::to_string(number);
    for (const MipiModule& module : modules) {
        const std::string bridge = "csi2-rx " + std::to_string(module.bridgeSubdev);
        const std::string videoEntity = module.videoEntity.empty()
                                            ? "capture " + std::to_string(module.videoNode)
                                            : module.videoEntity;

        board::MediaEntity sensor;
        sensor.name = module.sensorName;
        sensor.function = MEDIA_ENT_F_CAM_SENSOR;
        sensor.pads = {{MEDIA_PAD_FL_SOURCE}};
        sensor.interfaceType = MEDIA_INTF_T_V4L_SUBDEV;
        sensor.node = module.sensorSubdev;

        board::MediaEntity receiver;
        receiver.name = bridge;
        receiver.function = MEDIA_ENT_F_VID_IF_BRIDGE;
        receiver.pads = {{MEDIA_PAD_FL_SINK}, {MEDIA_PAD_FL_SOURCE}};
        receiver.interfaceType = MEDIA_INTF_T_V4L_SUBDEV;
        receiver.node = module.bridgeSubdev;

        board::MediaEntity capture;
        capture.name = videoEntity;
        capture.function = MEDIA_ENT_F_IO_V4L;
        capture.pads = {{MEDIA_PAD_FL_SINK}};
        capture.interfaceType = MEDIA_INTF_T_V4L_VIDEO;
        capture.node = module.videoNode;

        media.entities.push_back(sensor);
        media.entities.push_back(receiver);
        media.entities.push_back(capture);
        media.links.push_back({module.sensorName, 0, bridge, 0, MEDIA_LNK_FL_ENABLED});
        media.links.push_back({bridge, 1, videoEntity, 0, MEDIA_LNK_FL_ENABLED});

        board::SubdevNode sensorNode;
        sensorNode.number = module.sensorSubdev;
        sensorNode.name = module.sensorName;
        sensorNode.codes = board::SensorCodes();
        result.subdevs.push_back(sensorNode);

        board::SubdevNode bridgeNode;
        bridgeNode.number = module.bridgeSubdev;
        bridgeNode.name = bridge;
        if (routed) {
            bridgeNode.routes = std::vector<board::SubdevRoute>{board::SubdevRoute{}};
        }
        result.subdevs.push_back(bridgeNode);

        board::VideoNode video;
        video.number = module.videoNode;
        video.driver = module.driver;
        video.card = module.card;
        video.busInfo = "platform:" + module.driver + "." + std::to_string(module.videoNode);
        video.formats = board::MipiCaptureFormats();
        result.videoNodes.push_back(video);

        board::I2cAdapter adapter;
        adapter.number = module.i2cBus;
        bool known = false;
        for (const board::I2cAdapter& existing : result.i2cAdapters) {
            known = known || existing.number == adapter.number;
        }
        if (!known) {
            result.i2cAdapters.push_back(adapter);
        }
    }
    result.mediaDevices.push_back(media);
    return result;
}

// A TI board's MIPI module and two UVC cameras with serial numbers, the first of them with a
// card name of the VUR family.
inline board::Board MipiAndTwoUsbCameras() {
    board::Board description = board::TiBoard();
    description.usbCameras.push_back(Uvc(0x2560, 0xc128, "VUR-130 Camera", "AB12CD34EF", "1", 2));
    description.usbCameras.push_back(Uvc(0x046d, 0x0825, "Webcam", "ABCDEFGH12", "2", 4));
    return description;
}

}  // namespace boards
