// Bootdata headers as a module's EEPROM answers them and as files hold them, with the checksum
// pass the ZEMI upgrade runs over header bytes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <LentaraSDK/LxBootdataHeaders.h>
#include "camera/formats/LxBootdataHeader.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietLogging();
    LxHeaderV2 v2{};
    if (DecodeHeaderV2(data, size, v2) == 0) {
        HeaderProductName(v2);
        EncodeHeaderV2(v2);
    }
    LxHeaderV3 v3{};
    if (DecodeHeaderV3(data, size, v3) == 0) {
        HeaderProductName(v3);
        UpdateHeaderV3Checksums(v3);
        EncodeHeaderV3(v3);
    }
    HeaderV3Checksums checksums;
    ComputeHeaderV3Checksums(data, size, checksums);
    BootdataChecksum(data, size);
    BinInfo info{};
    if (DecodeBinInfo(data, size, info) == 0) {
        BinVersionParts(info);
    }

    fuzz::TempFile file(data, size, ".bin");
    std::unique_ptr<LxHeaderV2> fromFileV2;
    LxGetBootdataHeaderV2FromFile(file.Path(), fromFileV2);
    std::unique_ptr<LxHeaderV3> fromFileV3;
    LxGetBootdataHeaderV3FromFile(file.Path(), fromFileV3);
    return 0;
}
