// The module's bootdata as the legacy object writes it: the header readers of a file, the USB
// bridge's programming mode, and the erase, download and verification of the bootdata, through
// the MCU's bootstrap loader on ZEMS modules and into the bootdata EEPROM on the others (also
// "Direct" on an i2c-dev bus without an opened camera).
#include <linux/usb/video.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "camera/firmware/BSLPassword.h"
#include "camera/firmware/BSLSession.h"
#include "camera/formats/BSLPacket.h"
#include "camera/formats/BridgeExtensionUnit.h"
#include "camera/formats/ByteOrder.h"
#include "foundation/HexText.h"
#include "camera/formats/LxBootdataHeader.h"
#include "foundation/BoundedFileRead.h"
#include "foundation/LxSleep.h"
#include "legacy/BSL_Pack.h"
#include "legacy/LcFirmwareSteps.h"
#include "legacy/LentaraCam.h"
#include "legacy/LrLog.h"

namespace {

using namespace std::chrono_literals;

constexpr uint8_t kRegisterWidth = 2;
constexpr auto kLoaderStartup = 1s;
constexpr auto kApplicationStartup = 300ms;
constexpr auto kEepromSettle = 100ms;
constexpr uint8_t kHeaderVersion3 = 3;
constexpr size_t kFuseIdBytes = 16;

// The whole file in memory, at most `limit` bytes (`target` says what holds them); false with
// the open message when it cannot be read, and with a refusal when it is larger.
bool ReadWholeFile(const char* path, size_t limit, const char* target, std::vector<uint8_t>& bytes,
                   LxLogSite site = {}) {
    switch (ReadBoundedFile(path, limit, bytes)) {
        case BoundedRead::NotOpened:
            LR_ERROR_AT(site, "Open Bootdata File Fail! binfile path=%s",
                        path != nullptr ? path : "(null)");
            return false;
        case BoundedRead::Failed:
            LR_ERROR_AT(site, "Failed to read bootdata file %s", path);
            return false;
        case BoundedRead::TooLarge:
            LR_ERROR_AT(site, "Failed to read bootdata file %s: larger than the %zu bytes %s", path,
                        limit, target);
            return false;
        case BoundedRead::Read:
            break;
    }
    return true;
}

constexpr const char* kEepromTarget = "the EEPROM holds";
constexpr const char* kMcuTarget = "an image for the MCU flash may have";

// Where the page at file offset `offset` lives: the EEPROM half's I2C address and register.
uint8_t PageAddress(uint8_t base, size_t offset) {
    return static_cast<uint8_t>(offset < kBootdataEepromHalf ? base : base + 1);
}

uint16_t PageRegister(size_t offset) {
    return static_cast<uint16_t>(offset & 0xFFFF);
}

template <typename Record>
int ReadHeaderFile(Record* header, const char* path, int (*decode)(const uint8_t*, size_t, Record&),
                   bool zemsImage) {
    const char* const operation = zemsImage ? "LcGetZEMSBootdataHeaderV3FromFile"
                                  : std::is_same<Record, LrHeader>::value
                                      ? "LcGetBootdataHeaderFromFile"
                                      : "LcGetBootdataHeaderV3FromFile";
    if (header == nullptr) {
        return -1;
    }
    std::vector<uint8_t> nothing;
    if (path == nullptr || ReadFileRange(path, 0, 0, nothing) == BoundedRead::NotOpened) {
        LR_ERROR_AT(operation, "Open Bootdata File Fail! binfile path=%s",
                    path != nullptr ? path : "(null)");
        return -1;
    }
    // Each piece is read by the bounded reader, which opens the file close-on-exec.
    uint64_t position = 0;
    if (zemsImage) {
        std::vector<uint8_t> preamble;
        BinInfo info;
        if (ReadFileRange(path, 0, kBinInfoSize, preamble) != BoundedRead::Read ||
            preamble.size() != kBinInfoSize ||
            DecodeBinInfo(preamble.data(), preamble.size(), info) != 0) {
            LR_ERROR_AT(operation, "Failed to read BinInfo");
            return -1;
        }
        const std::array<uint8_t, 4> version = BinVersionParts(info);
        LR_DEBUG_AT(operation, "Bin file verison: %d.%d.%d.%d", version[0], version[1], version[2],
                    version[3]);
        position = kBinInfoSize + static_cast<uint64_t>(info.controlLen.value());
    }
    std::vector<uint8_t> bytes;
    // A file shorter than the record has no header to give: a short read fails.
    if (ReadFileRange(path, position, sizeof(Record), bytes) != BoundedRead::Read ||
        bytes.size() != sizeof(Record)) {
        LR_ERROR_AT(operation, "Failed to read header from file");
        return -1;
    }
    return decode(bytes.data(), bytes.size(), *header);
}

}  // namespace

int LcReadBootdataHeaderFile(LrHeader* header, const char* path) {
    return ReadHeaderFile<LrHeader>(header, path, DecodeHeaderV2, false);
}

int LcReadBootdataHeaderV3File(LrHeaderV3* header, const char* path) {
    return ReadHeaderFile<LrHeaderV3>(header, path, DecodeHeaderV3, false);
}

int LcReadZEMSBootdataHeaderV3File(LrHeaderV3* header, const char* path) {
    return ReadHeaderFile<LrHeaderV3>(header, path, DecodeHeaderV3, true);
}

int LentaraCam::GotoProgramMode() {
    uint8_t command = 0x01;
    return write_to_UVC_extension(fd.get(), bridgexu::kProgramMode, 1, &command) == 0 ? 0 : -1;
}

namespace {

// Writes 0xFF over every page of the lower 64 KiB at `address` and the first page at
// `address` + 1; the rest of the upper half stays as it is.
int EraseEeprom(LentaraCam& camera, uint8_t address, LxLogSite site = {}) {
    std::array<uint8_t, kBootdataEepromPage> erased;
    erased.fill(0xFF);
    for (size_t offset = 0; offset <= kBootdataEepromHalf; offset += kBootdataEepromPage) {
        if (camera.GenI2CWrite(PageAddress(address, offset), kRegisterWidth, PageRegister(offset),
                               kBootdataEepromPage, erased.data()) != 0) {
            LR_ERROR_AT(site, "GenI2CWrite fail: %s", std::strerror(errno));
            return -1;
        }
    }
    return 0;
}

// Writes the file page by page; the last page carries only what is left.
bool WriteEepromPages(LentaraCam& camera, uint8_t address, std::vector<uint8_t>& bytes,
                      size_t& failedOffset) {
    for (size_t offset = 0; offset < bytes.size(); offset += kBootdataEepromPage) {
        const size_t length = std::min(kBootdataEepromPage, bytes.size() - offset);
        if (camera.GenI2CWrite(PageAddress(address, offset), kRegisterWidth, PageRegister(offset),
                               static_cast<uint8_t>(length), bytes.data() + offset) != 0) {
            failedOffset = offset;
            return false;
        }
    }
    return true;
}

// Reads the EEPROM bytes that lie under the file, page by page.
bool ReadEepromPages(LentaraCam& camera, uint8_t address, size_t size, std::vector<uint8_t>& out) {
    out.assign(size, 0);
    for (size_t offset = 0; offset < size; offset += kBootdataEepromPage) {
        const size_t length = std::min(kBootdataEepromPage, size - offset);
        if (camera.GenI2CRead(PageAddress(address, offset), kRegisterWidth, PageRegister(offset),
                              static_cast<uint16_t>(length), out.data() + offset) != 0) {
            return false;
        }
    }
    return true;
}

// Both checksums of the header bytes the EEPROM at `address` holds now.
bool EepromHeaderChecksums(LentaraCam& camera, uint8_t address, HeaderV3Checksums& checksums,
                           LxLogSite site = {}) {
    LR_DEBUG_AT(site, "Calculate CheckSum of Fixed Section...");
    std::array<uint8_t, kHeaderV3ChecksummedSize> header{};
    if (camera.GenI2CRead(address, kRegisterWidth, 0x0000, header.size(), header.data()) != 0) {
        LR_ERROR_AT(site, "Failed to read the header for its checksums");
        return false;
    }
    ComputeHeaderV3Checksums(header.data(), header.size(), checksums);
    return true;
}

// Computes the two checksums of the EEPROM's header and writes them into it.
bool WriteHeaderChecksums(LentaraCam& camera, uint8_t address, LxLogSite site = {}) {
    HeaderV3Checksums checksums;
    if (!EepromHeaderChecksums(camera, address, checksums, site)) {
        return false;
    }
    uint8_t fix[2];
    uint8_t total[2];
    WriteLittleEndian16(fix, checksums.fixChecksum);
    WriteLittleEndian16(total, checksums.totalChecksum);
    if (camera.GenI2CWrite(address, kRegisterWidth, kHeaderV3FixChecksumRegister, 2, fix) != 0 ||
        camera.GenI2CWrite(address, kRegisterWidth, kHeaderV3TotalChecksumRegister, 2, total) !=
            0) {
        LR_ERROR_AT(site, "GenI2CWrite fail: %s", std::strerror(errno));
        return false;
    }
    LR_DEBUG_AT(site, "Fixed Checksum: 0x%04X", checksums.fixChecksum);
    // The message has always been written "0x%0 4X"; the blank flag does nothing for %X.
    LR_DEBUG_AT(site, "Total Checksum: 0x%04X", checksums.totalChecksum);
    return true;
}

// The bootdata's wording of one loader step, its messages at `site` (the place in the operation
// that asks for them): the command's words ("Failed to write unlock command", with " for <part>"
// when one is named), "<refused>: status = 0x55!" for a refused acknowledgement, `rejected` for
// an answer that reports failure.
LcStepText BootdataText(const std::string& command, const char* partName, const char* refused,
                        const char* rejected, LcRejection rejection = LcRejection::Plain,
                        LxLogSite site = {}) {
    const std::string part = partName != nullptr ? std::string(" for ") + partName : "";
    return LcStepText{site,
                      "Failed to write " + command + " command" + part,
                      "Failed to read " + command + " response" + part,
                      "Failed to read " + command + " info" + part,
                      refused,
                      LcRefusal::WithStatus,
                      rejected,
                      rejection};
}

// A message exchange; true when the answer reports success.
bool MessageExchanged(const BSLSession& session, const std::vector<uint8_t>& packet,
                      const LcStepText& text) {
    BSLResponse response{};
    const BSLOutcome outcome = session.Message(packet.data(), packet.size(), response);
    if (outcome != BSLOutcome::Answered) {
        LcStepMessages(text)(BSLReport{outcome, response, 0, nullptr, false});
        return false;
    }
    return true;
}

}  // namespace

int LentaraCam::ClearISPBootdata() {
    LR_DEBUG("header_addr: %d", header_addr);
    const uint8_t address = header_addr;
    if (zems_flag) {
        BSLPassword password;
        if (!LcLoaderPassword(password)) {
            return -1;
        }
        SetBslMode(BSL_MODE_ON);
        LxSleepFor(kLoaderStartup);

        const BSLSession session = LcLoaderSession(*this, address);
        if (!LcUnlockLoader(session, password,
                            LcStepMessages(BootdataText("unlock", nullptr, "Unlock Flash Fail",
                                                        "Unlock Error")))) {
            return -1;
        }
        LR_DEBUG("Unlocked Flash");
        if (!MessageExchanged(
                session, BSL_Pack().mass_erase_pack(),
                BootdataText("mass erase", nullptr, "Mass Erase Flash Fail", "Mass Erase Error"))) {
            return -1;
        }
        LR_DEBUG("Mass Erased Flash");
        return 0;
    }
    if (CheckHeaderVer() < 0) {
        LR_DEBUG("CheckHeaderVer Failed");
    }
    LR_DEBUG("header_addr: %d", header_addr);
    return EraseEeprom(*this, header_addr);
}

int LentaraCam::ClearISPBootdataDirect(int bus) {
    mipi_cam_flag = 1;
    i2c_idx = bus;
    zems_flag = false;
    LR_DEBUG("header_addr: %d", header_addr);
    if (CheckHeaderVer() < 0) {
        LR_DEBUG("CheckHeaderVer Failed");
    }
    return EraseEeprom(*this, kBootdataEepromI2cAddress);
}

namespace {

BSLMessages ProgramMessages(const char* partName, LxLogSite site = {}) {
    return LcStepMessages(BootdataText("program", partName, "Program Flash Fail", "Program Error",
                                       LcRejection::Address, site));
}

}  // namespace

int LentaraCam::DownloadBootdata(const char* path) {
    LR_TRACE("header_addr: %d", header_addr);
    const uint8_t address = header_addr;
    // The file goes to the MCU flash on a ZEMS module, to the EEPROM on any other.
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, zems_flag ? kMcuImageFileLimit : kBootdataEepromSize,
                       zems_flag ? kMcuTarget : kEepromTarget, bytes)) {
        return -1;
    }
    if (bytes.empty()) {
        LR_ERROR("Bootdata is empty");
        return -1;
    }

    if (zems_flag) {
        // The whole image is checked before the first packet: both parts inside the file and
        // inside the MCU's flash.
        ZEMSImageLayout layout;
        switch (LocateZEMSImageParts(bytes.data(), bytes.size(), layout)) {
            case ZEMSImageCheck::NoBinInfo:
                LR_ERROR("Failed to read BinInfo");
                return -1;
            case ZEMSImageCheck::PartOutsideImage:
                LR_ERROR("The image's parts run past its %zu bytes", bytes.size());
                return -1;
            case ZEMSImageCheck::Valid:
                break;
        }
        const BinInfo& info = layout.info;
        if (!LcMcuImageFits(info)) {
            return -1;
        }
        const std::array<uint8_t, 4> version = BinVersionParts(info);
        LR_DEBUG("Bin Version: %02d.%02d.%02d.%02d", version[0], version[1], version[2],
                 version[3]);
        LR_DEBUG("Control Addr: 0x%08x, Len: 0x%08x", info.controlAddr.value(),
                 info.controlLen.value());
        LR_DEBUG("Bootdata Addr: 0x%08x, Len: 0x%08x", info.bootdataAddr.value(),
                 info.bootdataLen.value());
        const uint8_t* control = bytes.data() + layout.controlOffset;
        const uint8_t* bootdata = bytes.data() + layout.bootdataOffset;
        const BSLSession session = LcLoaderSession(*this, address);
        const BSLMessages verification = LcStepMessages(
            BootdataText("verification", nullptr, "Verification Flash Fail", "Verification Error"));
        if (!session.Program(info.controlAddr, control, layout.controlLength,
                             ProgramMessages("control"))) {
            return -1;
        }
        LR_INFO("Flashed Control Part");
        // The first verification only primes the loader; the second one decides.
        if (!session.VerifyPrimed(info.controlAddr, control, info.controlLen, BSLPrime::MustAnswer,
                                  verification)) {
            return -1;
        }
        LR_INFO("Verification Flash");

        if (!session.Program(info.bootdataAddr, bootdata, layout.bootdataLength,
                             ProgramMessages("bootdata"))) {
            return -1;
        }
        LR_INFO("Flashed Bootdata Part");
        if (!session.VerifyPieces(info.bootdataAddr, bootdata, layout.bootdataLength,
                                  verification)) {
            return -1;
        }
        LR_INFO("Verification Flashed Bootdata Part");
        SetBslMode(BSL_MODE_OFF);
        LxSleepFor(kApplicationStartup);
        return 0;
    }

    LR_DEBUG("Bootdata size: %d", static_cast<int>(bytes.size()));
    size_t failed = 0;
    if (!WriteEepromPages(*this, address, bytes, failed)) {
        LR_ERROR("GenI2CWrite fail: %s", std::strerror(errno));
        return -1;
    }
    LxSleepFor(kEepromSettle);
    // A header that cannot be read says nothing of its version: taken as "not 3" it would leave
    // the file's erased fuse ID and checksums in place behind a completed download.
    const int version = CheckHeaderVer();
    if (version < 0) {
        LR_ERROR("Failed to read the header version of the written bootdata");
        return -1;
    }
    if (version == kHeaderVersion3) {
        LrHeaderV3 header;
        if (ReadBootdataHeaderV3(header) != 0) {
            LR_ERROR("GetBootdataHeaderV3 Fail!");
            return -1;
        }
        char id[2 * kFuseIdBytes + 1] = {};
        const int found = GetUniqueSensorID(id);
        if (found != 0) {
            LR_ERROR("Get Unique Sensor ID Fail!");
            return found;
        }
        LR_DEBUG("Get Unique Sensor ID: %s", id);
        // The ID as the sensor's fuse words, high byte first: the bytes of the text, which
        // holds the header's own ID when the header already has one.
        std::array<uint8_t, kFuseIdBytes> fuse{};
        if (!ParseHexBytes(id, fuse.data(), fuse.size())) {
            LR_ERROR("Get Unique Sensor ID Fail!");
            return -1;
        }
        // The fuse ID goes into the header the bootdata was just written to.
        for (size_t i = 0; i < fuse.size(); i += 2) {
            if (GenI2CWrite(address, kRegisterWidth,
                            static_cast<uint16_t>(kHeaderV3SensorFuseIdRegister + i), 2,
                            &fuse[i]) != 0) {
                LR_ERROR("GenI2CWrite fail: %s", std::strerror(errno));
                return -1;
            }
        }
        LxSleepFor(kEepromSettle);
        if (ReadBootdataHeaderV3(header) != 0) {
            LR_ERROR("GetBootdataHeaderV3 Fail!");
            return -1;
        }
        const auto& f = header.sensorFuseId;
        LR_DEBUG(
            "Get Header Fuse ID: "
            "%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X",
            f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12], f[13],
            f[14], f[15]);
        if (!WriteHeaderChecksums(*this, address)) {
            return -1;
        }
    }
    LR_INFO("DownloadBootdata Completed.");
    return 0;
}

namespace {

// What the Direct operations start with: the object switched to i2c-dev on `bus` with the
// EEPROM at its fixed address, and the file read whole; false (logged) for a file that cannot
// be read, is empty or is larger than the EEPROM.
bool StartDirect(LentaraCam& camera, int bus, const char* path, std::vector<uint8_t>& bytes,
                 LxLogSite site = {}) {
    camera.mipi_cam_flag = 1;
    camera.i2c_idx = bus;
    camera.header_addr = kBootdataEepromI2cAddress;
    camera.zems_flag = false;
    if (!ReadWholeFile(path, kBootdataEepromSize, kEepromTarget, bytes, site)) {
        return false;
    }
    if (bytes.empty()) {
        LR_ERROR_AT(site, "Bootdata size is 0");
        return false;
    }
    LR_DEBUG_AT(site, "Bootdata size: %d", static_cast<int>(bytes.size()));
    return true;
}

}  // namespace

int LentaraCam::DownloadBootdataDirect(int bus, const char* path) {
    std::vector<uint8_t> bytes;
    if (!StartDirect(*this, bus, path, bytes)) {
        return -1;
    }
    size_t failed = 0;
    if (!WriteEepromPages(*this, kBootdataEepromI2cAddress, bytes, failed)) {
        LR_TRACE("GenI2CWrite failed");
        LR_ERROR("Failed to write the page at address %zu", failed);
        return -1;
    }
    LxSleepFor(kEepromSettle);
    std::vector<uint8_t> written;
    if (!ReadEepromPages(*this, kBootdataEepromI2cAddress, bytes.size(), written)) {
        LR_ERROR("Failed to read back the bootdata");
        return -1;
    }
    auto differs = std::mismatch(bytes.begin(), bytes.end(), written.begin());
    if (differs.first != bytes.end()) {
        LR_TRACE("Verification failed at address %d",
                 static_cast<int>(differs.first - bytes.begin()));
        return -1;
    }
    LxSleepFor(kEepromSettle);
    const int version = CheckHeaderVer();
    if (version < 0) {
        LR_ERROR("Failed to read the header version of the written bootdata");
        return -1;
    }
    if (version == kHeaderVersion3 && !WriteHeaderChecksums(*this, kBootdataEepromI2cAddress)) {
        return -1;
    }
    LR_INFO("DownloadBootdata Completed. Please Reboot.");
    return 0;
}

int LentaraCam::VerifyBootdataDirect(int bus, const char* path) {
    std::vector<uint8_t> bytes;
    if (!StartDirect(*this, bus, path, bytes)) {
        return -1;
    }
    HeaderV3Checksums checksums;
    if (!EepromHeaderChecksums(*this, kBootdataEepromI2cAddress, checksums)) {
        return -1;
    }
    // The message has always been written "0x%0 4X"; the blank flag does nothing for %X.
    LR_DEBUG("Total Checksum: 0x%04X", checksums.totalChecksum);
    LR_DEBUG("Verify Bootdata...");
    LxSleepFor(kEepromSettle);
    std::vector<uint8_t> stored;
    if (!ReadEepromPages(*this, kBootdataEepromI2cAddress, bytes.size(), stored)) {
        LR_ERROR("Failed to read the bootdata back");
        return -1;
    }
    // A version-3 header's checksums are the EEPROM's own (computed after the download); every
    // other byte is the file's.
    const bool checksummed = bytes[0] == kHeaderVersion3;
    uint8_t fix[2];
    uint8_t total[2];
    WriteLittleEndian16(fix, checksums.fixChecksum);
    WriteLittleEndian16(total, checksums.totalChecksum);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (checksummed &&
            (i == kHeaderV3FixChecksumRegister || i == kHeaderV3FixChecksumRegister + 1u)) {
            if (stored[i] != fix[i - kHeaderV3FixChecksumRegister]) {
                LR_TRACE("Fix Checksum verification failed");
                return -1;
            }
        } else if (checksummed && (i == kHeaderV3TotalChecksumRegister ||
                                   i == kHeaderV3TotalChecksumRegister + 1u)) {
            if (stored[i] != total[i - kHeaderV3TotalChecksumRegister]) {
                LR_TRACE("Total Checksum verification failed");
                return -1;
            }
        } else if (stored[i] != bytes[i]) {
            LR_TRACE("Verification failed at address %d", static_cast<int>(i));
            return -1;
        }
    }
    LR_DEBUG("Bootdata Verification Completed.");
    return 0;
}
