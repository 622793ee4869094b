// The public readers of a bootdata header from a file: the file I/O and its messages around the
// stored layouts of camera/formats/LxBootdataHeader.h.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera/api/LxCallFamily.h"
#include "camera/formats/LxBootdataHeader.h"
#include "foundation/BoundedFileRead.h"
#include "foundation/LxLogger.h"
#include <LentaraSDK/LentaraSDK.h>

namespace {

int DecodeHeader(const uint8_t* data, size_t size, LxHeaderV2& header) {
    return DecodeHeaderV2(data, size, header);
}

int DecodeHeader(const uint8_t* data, size_t size, LxHeaderV3& header) {
    return DecodeHeaderV3(data, size, header);
}

// A bootdata file read in pieces from a position that moves on; each piece is read by the
// bounded reader, which opens the file close-on-exec for the length of the read.
struct BootdataFile {
    std::string path;
    uint64_t position = 0;
};

// Reads exactly `size` bytes; a short read (end of file, a read error) gives false.
bool ReadExactly(BootdataFile& file, uint8_t* out, size_t size) {
    std::vector<uint8_t> bytes;
    if (ReadFileRange(file.path.c_str(), file.position, size, bytes) != BoundedRead::Read) {
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), out);
    file.position += bytes.size();
    return bytes.size() == size;
}

// Opens a bootdata file for binary reading; a failure is logged on behalf of the caller.
bool OpenBootdataFile(const std::string& path, BootdataFile& file, LxLogSite site = {}) {
    std::vector<uint8_t> nothing;
    if (ReadFileRange(path.c_str(), 0, 0, nothing) == BoundedRead::NotOpened) {
        LxLogAt(spdlog::level::err, site, "Open Bootdata File Fail! binfile path={}", path);
        return false;
    }
    file.path = path;
    file.position = 0;
    return true;
}

// The first steps of both file readers: open the file, hand a new zero-filled record to
// `header`, then fill it from the file's first bytes. -1 after the failing step's message.
template <typename Record>
int ReadHeaderAtStart(const std::string& path, BootdataFile& file, std::unique_ptr<Record>& header,
                      LxLogSite site = {}) {
    if (!OpenBootdataFile(path, file, site)) {
        return -1;
    }
    header = std::make_unique<Record>();
    std::array<uint8_t, sizeof(Record)> bytes{};
    if (!ReadExactly(file, bytes.data(), bytes.size())) {
        LxLogAt(spdlog::level::err, site, "Failed to read header from file");
        return -1;
    }
    return DecodeHeader(bytes.data(), bytes.size(), *header);
}

// The readers name the public function in their messages (`function`).
int ReadHeaderV2FromFile(const char* function, const std::string& path,
                         std::unique_ptr<LxHeaderV2>& header) {
    BootdataFile file;
    if (ReadHeaderAtStart(path, file, header, LxLogSite(function, __LINE__)) != 0) {
        return -1;
    }
    if (header->headerVersion != 2) {
        LxLogAt(spdlog::level::warn, LxLogSite(function, __LINE__), "Invalid header version: {}",
                header->headerVersion);
        return -1;
    }
    LxLogAt(spdlog::level::debug, LxLogSite(function, __LINE__), "Valid LxHeaderV2 found");
    return 0;
}

int ReadHeaderV3FromFile(const char* function, const std::string& path,
                         std::unique_ptr<LxHeaderV3>& header) {
    BootdataFile file;
    if (ReadHeaderAtStart(path, file, header, LxLogSite(function, __LINE__)) != 0) {
        return -1;
    }
    if (header->headerVersion == 3) {
        LxLogAt(spdlog::level::debug, LxLogSite(function, __LINE__), "Valid LxHeaderV3 found");
        return 0;
    }

    LxLogAt(spdlog::level::debug, LxLogSite(function, __LINE__),
            "Not a valid LxHeaderV3, trying ZEMS format");
    if (!OpenBootdataFile(path, file, LxLogSite(function, __LINE__))) {
        return -1;
    }
    std::array<uint8_t, kBinInfoSize> preamble{};
    if (!ReadExactly(file, preamble.data(), preamble.size())) {
        LxLogAt(spdlog::level::err, LxLogSite(function, __LINE__), "Failed to read BinInfo");
        return -1;
    }
    BinInfo info;
    DecodeBinInfo(preamble.data(), preamble.size(), info);
    std::array<uint8_t, 4> version = BinVersionParts(info);
    LxLogAt(spdlog::level::debug, LxLogSite(function, __LINE__), "Bin file version: {}.{}.{}.{}",
            version[0], version[1], version[2], version[3]);
    // A controlLen past the end of the file is not refused here: the seek succeeds and the
    // header read that follows comes back short.
    file.position += info.controlLen.value();
    std::array<uint8_t, kHeaderV3Size> bytes{};
    if (!ReadExactly(file, bytes.data(), bytes.size())) {
        LxLogAt(spdlog::level::err, LxLogSite(function, __LINE__), "Failed to read header");
        return -1;
    }
    DecodeHeaderV3(bytes.data(), bytes.size(), *header);
    if (header->headerVersion != 3) {
        LxLogAt(spdlog::level::warn, LxLogSite(function, __LINE__), "Invalid header version: {}",
                header->headerVersion);
        return -1;
    }
    return 0;
}

}  // namespace

int LxGetBootdataHeaderV2FromFile(std::string path, std::unique_ptr<LxHeaderV2>& header) {
    const char* function = __func__;
    return callfamily::CameraIndependent(
        function, -1, [&] { return ReadHeaderV2FromFile(function, path, header); });
}

int LxGetBootdataHeaderV3FromFile(std::string path, std::unique_ptr<LxHeaderV3>& header) {
    const char* function = __func__;
    return callfamily::CameraIndependent(
        function, -1, [&] { return ReadHeaderV3FromFile(function, path, header); });
}
