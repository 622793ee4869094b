/*
 * Decodes and encodes the 80-byte sensor profile field by field in one visitor pass, so each
 * offset comes from the field order and sizes rather than from the struct's memory layout. Reader
 * and Writer are the two visitors and convert the multi-byte fields little-endian. Sizer does
 * nothing, so a compile-time pass can total the sizes, and that total is checked against 80. The
 * checksum is the byte sum of the first 78 encoded bytes, which leaves out the stored checksum
 * itself.
 */
#include "camera/formats/LxKMRProfileRecord.h"

#include <algorithm>

#include "camera/formats/ByteOrder.h"

namespace {

// One pass over the fields in stored order; `Field` sees each field with its offset, so decode
// and encode cannot disagree on the layout.
template <typename Profile, typename Visitor>
constexpr size_t VisitFields(Profile& p, Visitor&& visit) {
    // `at` advances by each field's size after that field is visited, so every field sees the sum
    // of all earlier sizes. For example, width follows the 1-byte flag and the 2-byte reserved0,
    // so it sits at offset 3.
    size_t at = 0;
    auto field = [&](auto& value) {
        visit(at, value);
        at += sizeof(value);
    };
    field(p.profileFlag);
    field(p.reserved0);
    field(p.width);
    field(p.height);
    field(p.preFormat);
    field(p.sensorMode);
    field(p.throughput);
    field(p.maxFps);
    field(p.exposureMinTime);
    field(p.exposureMaxTime);
    field(p.reserved1);
    field(p.exposureMode);
    field(p.exposureTime);
    field(p.exposureGain);
    field(p.backlightCompensation);
    field(p.whiteBalanceMode);
    field(p.whiteBalanceTemperature);
    field(p.brightness);
    field(p.contrast);
    field(p.saturation);
    field(p.gamma);
    field(p.denoise);
    field(p.sharpness);
    field(p.flipMode);
    field(p.specialEffectMode);
    field(p.reserved2);
    field(p.zoom);
    field(p.pan);
    field(p.tilt);
    field(p.reserved3);
    field(p.flickMode);
    field(p.jpegQuality);
    field(p.reserved4);
    field(p.checksum);
    return at;
}

struct Reader {
    const uint8_t* bytes;
    void operator()(size_t at, uint8_t& v) const { v = bytes[at]; }
    void operator()(size_t at, uint16_t& v) const { v = ReadLittleEndian16(bytes + at); }
    void operator()(size_t at, uint32_t& v) const { v = ReadLittleEndian32(bytes + at); }
    void operator()(size_t at, std::array<uint8_t, 18>& v) const {
        std::copy(bytes + at, bytes + at + v.size(), v.begin());
    }
};

struct Writer {
    uint8_t* bytes;
    void operator()(size_t at, const uint8_t& v) const { bytes[at] = v; }
    void operator()(size_t at, const uint16_t& v) const { WriteLittleEndian16(bytes + at, v); }
    void operator()(size_t at, const uint32_t& v) const { WriteLittleEndian32(bytes + at, v); }
    void operator()(size_t at, const std::array<uint8_t, 18>& v) const {
        std::copy(v.begin(), v.end(), bytes + at);
    }
};

struct Sizer {
    template <typename T>
    constexpr void operator()(size_t, const T&) const {}
};

constexpr size_t StoredSize() {
    // Sizer ignores every field, so this pass only sums sizes. Because it is constexpr, the
    // assertion below runs it at compile time and catches a field that was added, removed or
    // resized.
    LxSensorProfile profile{};
    return VisitFields(profile, Sizer{});
}

static_assert(StoredSize() == kSensorProfileSize, "LxSensorProfile is the 80 stored bytes");

}  // namespace

int DecodeSensorProfile(const uint8_t* data, size_t size, LxSensorProfile& profile) {
    if (data == nullptr || size < kSensorProfileSize) {
        return -1;
    }
    // Every field of the struct is visited, so after a successful decode no default value of
    // `profile` survives.
    VisitFields(profile, Reader{data});
    return 0;
}

std::array<uint8_t, kSensorProfileSize> EncodeSensorProfile(const LxSensorProfile& profile) {
    // All 80 bytes are written by the pass, because the field sizes sum to exactly the array's
    // length.
    std::array<uint8_t, kSensorProfileSize> bytes{};
    VisitFields(profile, Writer{bytes.data()});
    return bytes;
}

uint16_t SensorProfileChecksum(const std::array<uint8_t, kSensorProfileSize>& bytes) {
    uint32_t sum = 0;
    // Only bytes 0..77 are summed, leaving out the two checksum bytes at 78-79. The largest
    // possible sum, 78 × 255 = 19890, fits in 16 bits, so the cast loses nothing.
    for (size_t i = 0; i < kSensorProfileChecksummedSize; ++i) {
        sum += bytes[i];
    }
    return static_cast<uint16_t>(sum);
}
