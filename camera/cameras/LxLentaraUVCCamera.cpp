/*
 * Carries I2C through the USB bridge's UVC extension unit. A write encodes a tunnel block and
 * sends it with SET_CUR on the tunnel selector. A read first sends the request block with SET_CUR,
 * then fetches the answer into that same block with GET_CUR. The block size depends on
 * m_smallXuBuffer, which only GetUSBFirmwareVersion sets from the firmware version bytes. Open
 * calls it, so the tunnel calls that follow use the block size that firmware takes. Open also
 * records the flip mode the module holds, which the range query reports as its default.
 */
#include "camera/cameras/LxLentaraUVCCamera.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include <fmt/format.h>

#include "foundation/LxLogger.h"
#include "foundation/SecretWipe.h"

namespace {

constexpr int kZEMS = static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMS);
constexpr uint8_t kCommand = 0x01;  // the byte that selectors 2 and 3 act on
constexpr uint8_t kHeaderRegAddrLen = 2;

}  // namespace

LxLentaraUVCCamera::LxLentaraUVCCamera(cameraInfo info) : LxLentaraCamera(std::move(info)) {}

LxLentaraUVCCamera::~LxLentaraUVCCamera() = default;

// The order matters: the base open comes first, so the control channel exists. The firmware read
// follows, which sets the tunnel block size before the flip is read. Failures of these last two
// steps don't fail Open: m_defaultFlip then keeps its earlier value.
int LxLentaraUVCCamera::Open() {
    if (LxCamera::Open() < 0) {
        return -1;
    }
    std::string version;
    GetUSBFirmwareVersion(version);
    int flip = 0;
    int autoFlag = 0;
    if (GetISPImageProcessing(LX_ISP_IMAGE_PROPERTIES::ISP_IMAGE_FLIP_MODE, flip, autoFlag) >= 0) {
        m_defaultFlip = flip;
    }
    return 0;
}

// Every negative driver result becomes -1 and every other result becomes 0.
int LxLentaraUVCCamera::QueryExtensionUnit(bool set, uint8_t selector, uint8_t* data,
                                           uint16_t size) {
    if (!m_control) {
        return -1;
    }
    uvc_xu_control_query query{};
    query.unit = bridgexu::kUnit;
    query.selector = selector;
    query.query = set ? UVC_SET_CUR : UVC_GET_CUR;
    query.size = size;
    query.data = data;
    int result = set ? m_control->SetExtensionUnit(&query) : m_control->GetExtensionUnit(&query);
    return result < 0 ? -1 : 0;
}

int LxLentaraUVCCamera::SetExtensionUnitControl(uint8_t selector, uint8_t* data, uint16_t size) {
    return QueryExtensionUnit(true, selector, data, size);
}

int LxLentaraUVCCamera::GetExtensionUnitControl(uint8_t selector, uint8_t* data, uint16_t size) {
    return QueryExtensionUnit(false, selector, data, size);
}

// The smaller block is used when m_smallXuBuffer is nonzero.
uint16_t LxLentaraUVCCamera::TunnelBlockSize() const {
    return bridgexu::TunnelBlockSize(m_smallXuBuffer != 0);
}

// Zero-filled, so the bytes the header and data leave unused go to the bridge as zeros.
std::vector<uint8_t> LxLentaraUVCCamera::NewTunnelBlock() const {
    return std::vector<uint8_t>(TunnelBlockSize(), 0);
}

int LxLentaraUVCCamera::GetUSBFirmwareVersion(std::string& version) {
    std::array<uint8_t, 4> bytes{};
    if (GetExtensionUnitControl(bridgexu::kFirmwareVersion, bytes.data(),
                                static_cast<uint16_t>(bytes.size())) < 0 ||
        bytes[0] == 0) {
        LxLogger::m_logger->error("UVC: Get Firmware Version Fail");
        return -1;
    }
    version = fmt::format("{:02}.{:02}.{:02}.{:02}", bytes[0], bytes[1], bytes[2], bytes[3]);
    // Stored as 0 or 1 and decided from the version bytes and whether the product is ZEMS; until
    // this runs the member keeps its earlier value.
    m_smallXuBuffer =
        bridgexu::TakesSmallTunnelBlock(bytes.data(), m_cameraInfo.productType == kZEMS) ? 1 : 0;
    return 0;
}

int LxLentaraUVCCamera::ValidateI2CParams(uint8_t regAddrLen, uint16_t length, uint8_t small) {
    return bridgexu::FitsTunnelBlock(regAddrLen, length, small != 0) ? 0 : -1;
}

int LxLentaraUVCCamera::SetRegisterAddress(uint8_t* buffer, uint8_t regAddrLen, uint16_t regAddr) {
    return bridgexu::WriteTunnelRegisterAddress(buffer, regAddrLen, regAddr) ? 0 : -1;
}

int LxLentaraUVCCamera::GenericI2CWrite(uint8_t i2cAddr, uint8_t regAddrLen, uint16_t regAddr,
                                        uint8_t length, uint8_t* data) {
    // The length is checked against the block size for the current m_smallXuBuffer before any
    // block is made.
    if (data == nullptr || ValidateI2CParams(regAddrLen, length, m_smallXuBuffer) < 0) {
        return -1;
    }
    std::vector<uint8_t> block = NewTunnelBlock();
    // The data may be the loader password: no copy of it stays in freed memory.
    const SecretWipeOnExit wipe(block);
    bridgexu::EncodeTunnelHeader(block.data(), i2cAddr, false, regAddrLen, regAddr, length);
    std::copy(data, data + length,
              block.begin() + static_cast<std::ptrdiff_t>(bridgexu::TunnelDataOffset(regAddrLen)));
    // The whole block is sent, not only the header and data bytes.
    if (SetExtensionUnitControl(bridgexu::kI2cTunnel, block.data(),
                                static_cast<uint16_t>(block.size())) < 0) {
        LxLogger::m_logger->error("UVC: Generic I2C Write Fail");
        return -1;
    }
    return 0;
}

int LxLentaraUVCCamera::GenericI2CRead(uint8_t i2cAddr, uint8_t regAddrLen, uint16_t regAddr,
                                       uint16_t length, uint8_t* buffer) {
    if (buffer == nullptr || ValidateI2CParams(regAddrLen, length, m_smallXuBuffer) < 0) {
        return -1;
    }
    std::vector<uint8_t> block = NewTunnelBlock();
    // The read flag is set, so the block carries a request for `length` bytes.
    bridgexu::EncodeTunnelHeader(block.data(), i2cAddr, true, regAddrLen, regAddr, length);
    const uint16_t size = static_cast<uint16_t>(block.size());
    // GET must follow SET: it fetches the answer to the request just written. If SET fails, GET is
    // never issued.
    if (SetExtensionUnitControl(bridgexu::kI2cTunnel, block.data(), size) < 0 ||
        GetExtensionUnitControl(bridgexu::kI2cTunnel, block.data(), size) < 0) {
        LxLogger::m_logger->error("UVC: Generic I2C Read Fail");
        return -1;
    }
    // The validation above keeps offset and length inside the block the bridge answered.
    auto first =
        block.begin() + static_cast<std::ptrdiff_t>(bridgexu::TunnelDataOffset(regAddrLen));
    // The answer's data sits at the same offset where a write places its data.
    std::copy(first, first + length, buffer);
    return 0;
}

int LxLentaraUVCCamera::ReadHeaderBytes(uint8_t* bytes, uint16_t size) {
    // Unlike the MIPI path, this uses the separately set header address and m_headerRegBase.
    return GenericI2CRead(m_headerI2cAddr, kHeaderRegAddrLen, m_headerRegBase, size, bytes);
}

int LxLentaraUVCCamera::GetHeaderVersion(uint8_t& version) {
    return ReadHeaderBytes(&version, 1);
}

int LxLentaraUVCCamera::GetBootdataHeaderV2(std::unique_ptr<LxHeaderV2>& header) {
    return ReadHeaderRecord(header);
}

int LxLentaraUVCCamera::GetBootdataHeaderV3(std::unique_ptr<LxHeaderV3>& header) {
    return ReadHeaderRecord(header);
}

int LxLentaraUVCCamera::ResetUVC() {
    // Selector kReset acts on this command byte.
    uint8_t command = kCommand;
    if (SetExtensionUnitControl(bridgexu::kReset, &command, 1) < 0) {
        LxLogger::m_logger->error("UVC: Reset UVC Fail");
        return -1;
    }
    return 0;
}
