// What the streaming tests of both interfaces share: an emulated board with one UVC webcam, its
// camera opened through the current interface, and the VGA format in each interface's record.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "EmulatedBoard.h"
#include "PipelineAssertions.h"
#include "camera/manager/LxCameraManager.h"
#include "tests/camera/manager/discovery_boards.h"
#include <LentaraSDK/LentaraCamSDK.h>
#include <LentaraSDK/LentaraSDK.h>

namespace webcam {

constexpr const char* kCard = "Webcam";
constexpr size_t kFrameBytes = 640 * 480 * 2;

inline LxFormat Vga() {
    return testgst::Format(640, 480, 30, LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_YUY2);
}

inline LrFormat LegacyVga() {
    LrFormat format{};
    format.width = 640;
    format.height = 480;
    format.framerate = 30;
    format.format = LR_IMAGE_FORMAT_YUY2;
    return format;
}

// The board, with the manager's family configuration set for the process while it lives. The
// manager keeps the platform and configuration it found at its first discovery, so the board
// starts the process's manager anew: discovery then finds this board, whatever an earlier test had.
class Board {
public:
    Board() {
        m_cameraManager.reset();
        setenv("LENTARASDK_CONFIG_PATH",
               (std::string(std::getenv("LENTARA_TEST_DATA")) + "/manager_families").c_str(), 1);
        board::Board description;
        description.usbCameras.push_back(boards::Uvc(0x046d, 0x0825, kCard, "ABCDEFGH12", "1", 0));
        m_board = std::make_unique<board::EmulatedBoard>(description);
    }
    ~Board() {
        m_board.reset();
        unsetenv("LENTARASDK_CONFIG_PATH");
    }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

private:
    std::unique_ptr<board::EmulatedBoard> m_board;
};

// A new camera object on the board's webcam, opened; null when discovery does not list it.
inline std::shared_ptr<LxCamera> Open() {
    std::vector<std::string> names;
    LxDiscoverCameraDevices(names);
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].find(kCard) != std::string::npos) {
            std::shared_ptr<LxCamera> camera = LxInitialCameraDevice(static_cast<int>(i));
            return camera && LxOpen(camera) == 0 ? camera : nullptr;
        }
    }
    return nullptr;
}

}  // namespace webcam
