// The records of both public headers as an application initialises them: brace-initialised with
// values (LENTARA_RECORD_VALUES), or value-initialised and set member by member.
#include <LentaraSDK/LentaraCamSDK.h>
#include <LentaraSDK/LentaraSDK.h>

int main() {
    // No default member values: an aggregate at any standard.
    DeviceListData device{"camera", "/dev/video0", "0001"};
#ifdef LENTARA_RECORD_VALUES
    LxFormat format{0, 640, 480, 30, LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_YUY2};
    LrFormat legacyFormat{0, 640, 480, 30, LR_IMAGE_FORMAT_YUY2};
    LxHeaderV2 header{2, 0x40, {{'Z'}}, 1, {}};
#else
    LxFormat format{};
    format.width = 640;
    LrFormat legacyFormat{};
    legacyFormat.width = 640;
    LxHeaderV2 header{};
    header.headerVersion = 2;
#endif
    return format.width == legacyFormat.width && header.headerVersion == 2 &&
                   !device.devicePath.empty()
               ? 0
               : 1;
}
