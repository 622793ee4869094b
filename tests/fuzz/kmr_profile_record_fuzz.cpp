// The 80-byte stored profile record of the module: decode, and encode what was decoded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "camera/formats/LxKMRProfileRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LxSensorProfile profile;
    if (DecodeSensorProfile(data, size, profile) != 0) {
        return 0;
    }
    const auto bytes = EncodeSensorProfile(profile);
    SensorProfileChecksum(bytes);
    // Every stored byte has a field: a record read back encodes to the same bytes.
    if (size >= bytes.size() && memcmp(bytes.data(), data, bytes.size()) != 0) {
        abort();
    }
    return 0;
}
