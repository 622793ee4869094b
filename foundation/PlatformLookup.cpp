/*
 * Maps a media device's model text to a platform by substring search over a fixed, ordered table,
 * and finds a character device by its major and minor numbers by walking one folder with stat().
 * Neither function lets an exception out: the first returns PLATFORM_NONE and the second an empty
 * name when nothing matches.
 */
#include "foundation/PlatformLookup.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <utility>

namespace {

// Tested in this order; the first media model text found decides.
const std::pair<const char*, PlatformType> kPlatformModels[] = {
    {"TI-CSI2RX", PLATFORM_TI},
    {"FSL Capture Media Device", PLATFORM_IMX},
    {"NVIDIA Tegra Video Input Device", PLATFORM_JETSON},
    {"ipu6", PLATFORM_IPU6},
};

}  // namespace

int GetPlatformTypeFromModelName(const std::string& model) {
    for (const auto& [text, platform] : kPlatformModels) {
        // A substring test, so a model such as "ipu6 isys" still matches "ipu6"; when a model
        // holds two table texts, the earlier table entry wins.
        if (model.find(text) != std::string::npos) {
            return platform;
        }
    }
    return PLATFORM_NONE;
}

std::string findDeviceFile(const std::string& folder, int major, int minor) {
    namespace fs = std::filesystem;
    try {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            struct stat status {};
            // stat follows symbolic links, so a link to a matching node is found and returned
            // under the link's own name.
            if (stat(entry.path().c_str(), &status) != 0) {
                // A path streams in double quotes with its quotes and backslashes escaped.
                std::cerr << "Error getting stats for file: " << entry.path() << std::endl;
                continue;
            }
            // Only character devices are compared; a block device with the same numbers is
            // skipped.
            if (S_ISCHR(status.st_mode) && static_cast<int>(::major(status.st_rdev)) == major &&
                static_cast<int>(::minor(status.st_rdev)) == minor) {
                return entry.path().filename().string();
            }
        }
    } catch (const fs::filesystem_error& e) {
        std::cerr << "Filesystem error: " << e.what() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "Standard exception: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Unknown exception occurred." << std::endl;
    }
    // Reached when no entry matched or after any caught error.
    return {};
}
