#include "camera/formats/REZCodec.h"

#include <cmath>

namespace {

int FractionBits(REZWordFormat format) {
    return format == REZWordFormat::Signed4_12 || format == REZWordFormat::Unsigned4_12 ? 12 : 8;
}

}  // namespace

uint16_t EncodeREZWord(REZWordFormat format, double value) {
    // Scaling by a power of two is exact, so truncating the product equals the integer part
    // times 2^f plus the truncated fraction, both with the sign of the value.
    double scaled = std::trunc(std::ldexp(value, FractionBits(format)));
    if (!(scaled > -32768.0)) {
        scaled = -32768.0;  // outside every range (NaN included): keep the conversion defined
    } else if (scaled > 65535.0) {
        scaled = 65535.0;
    }
    return static_cast<uint16_t>(static_cast<int32_t>(scaled) & 0xFFFF);
}

double DecodeREZWord(REZWordFormat format, uint16_t word) {
    switch (format) {
        case REZWordFormat::Signed4_12:
            return static_cast<double>(word >= 0x8000 ? int32_t{word} - 0x10000 : int32_t{word}) /
                   4096.0;
        case REZWordFormat::Unsigned4_12:
            return static_cast<double>(word >> 12) + static_cast<double>(word & 0x0FFF) / 4096.0;
        case REZWordFormat::Signed8_8: {
            int32_t high = word >> 8;
            if (word > 0x0FFF) {
                high -= 256;
            }
            return static_cast<double>(word & 0xFF) / 256.0 + high;
        }
        case REZWordFormat::Unsigned8_8:
            return static_cast<double>(word >> 8) + static_cast<double>(word & 0xFF) / 256.0;
    }
    return 0.0;
}
