// The SDK's main job from an application's side: discover cameras, open the first, list its
// formats, capture in the first one and grab a few frames.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <LentaraSDK/LentaraSDK.h>

namespace {

// Five grabs, each waiting at most 2000 ms for a frame; a grab that gets no frame is counted as a
// miss and does not end the loop.
constexpr int kFrames = 5;
constexpr uint16_t kTimeoutMs = 2000;

// Only the four formats the example expects get a name; any other value prints as "other", so an
// unknown format never stops the listing.
const char* FormatName(LX_IMAGE_FORMAT format) {
    switch (format) {
        case LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_YUY2:
            return "YUY2";
        case LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_UYVY:
            return "UYVY";
        case LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_NV12:
            return "NV12";
        case LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_MJPG:
            return "MJPG";
        default:
            return "other";
    }
}

// LxGetImage copies a whole frame and takes no capacity: room for four bytes a pixel covers
// every raw format and any sensible JPEG frame of that size.
size_t FrameBufferSize(const LxFormat& format) {
    return static_cast<size_t>(format.width) * format.height * 4;
}

// Lists the formats, streams in the first one listed and grabs kFrames frames. Returns 0 when at
// least one frame came, and 1 when listing, setting the format or starting the stream failed or no
// frame came.
int Grab(const std::shared_ptr<LxCamera>& camera) {
    std::vector<LxFormat> formats;
    if (LxGetFormatList(camera, formats) != 0 || formats.empty()) {
        std::printf("The camera lists no formats\n");
        return 1;
    }
    std::printf("%zu formats:\n", formats.size());
    for (const LxFormat& format : formats) {
        std::printf("  %s %ux%u @ %u fps\n", FormatName(format.format), format.width, format.height,
                    format.framerate);
    }

    // The first entry is taken as it stands, with no preference for format or size.
    const LxFormat& chosen = formats.front();
    if (LxSetFormat(camera, chosen) != 0) {
        std::printf("Failed to set format %s %ux%u\n", FormatName(chosen.format), chosen.width,
                    chosen.height);
        return 1;
    }
    std::printf("Format set: %s %ux%u @ %u fps\n", FormatName(chosen.format), chosen.width,
                chosen.height, chosen.framerate);
    if (LxStartStreaming(camera) != 0) {
        std::printf("Failed to start streaming\n");
        return 1;
    }

    // One buffer, sized once for the chosen format, serves every grab: at 1920x1080 that is 1920 *
    // 1080 * 4 = 8294400 bytes.
    std::vector<uint8_t> buffer(FrameBufferSize(chosen));
    int grabbed = 0;
    for (int i = 0; i < kFrames; ++i) {
        int size = 0;
        // A failed grab is reported with its result code, and the loop goes on to the next frame.
        int result = LxGetImage(camera, buffer.data(), &size, kTimeoutMs);
        if (result == static_cast<int>(LX_CAPTURE_RESULT::LX_SUCCESS)) {
            std::printf("Frame %d: %d bytes\n", i + 1, size);
            ++grabbed;
        } else {
            std::printf("Frame %d: no frame (result %d)\n", i + 1, result);
        }
    }
    // Streaming stops after the loop whatever the grabs gave, before the count is reported.
    LxStopStreaming(camera);
    std::printf("Grabbed %d of %d frames\n", grabbed, kFrames);
    return grabbed > 0 ? 0 : 1;
}

}  // namespace

int main() {
    HelloLentaraSDK();

    std::vector<std::string> devices;
    // The returned count, not the vector's size, decides whether any camera was found; finding
    // none is not an error, so the program exits 0.
    int count = LxDiscoverCameraDevices(devices);
    if (count <= 0) {
        std::printf("No camera found\n");
        return 0;
    }
    std::printf("%d camera(s) found:\n", count);
    for (size_t i = 0; i < devices.size(); ++i) {
        std::printf("  [%zu] %s\n", i, devices[i].c_str());
    }

    // Camera 0 is the first device discovered above; a null pointer means it could not be created.
    std::shared_ptr<LxCamera> camera = LxInitialCameraDevice(0);
    if (!camera) {
        std::printf("Failed to create camera 0 (it may have been unplugged)\n");
        return 1;
    }
    std::string name;
    LxGetDeviceName(camera, name);
    std::printf("Opening %s\n", name.c_str());
    // The camera is closed after Grab returns, whichever way Grab left, and Grab's result becomes
    // the exit code.
    LxOpen(camera);
    int result = Grab(camera);
    LxClose(camera);
    return result;
}
