// The simulated module's own routing and fault injection, driven directly at its I2C bus and
// control seams: what every family and firmware test relies on without seeing it.
#include <gtest/gtest.h>

#include <linux/i2c.h>

#include <cerrno>

#include "BootdataHeader.h"
#include "CameraModule.h"

namespace {

using sim::CameraModule;
using sim::I2cMessage;
using sim::ModuleKind;

// Drives sim::CameraModule through Bus().Transfer with raw I2C message lists. The tests check how
// each address and register width is routed to the MCU map, the ISP space, a plugged loader or the
// EEPROM, and how faults planned on the bus or on one device show up. The two helpers build the
// message shapes used throughout: a single write, and a register write followed by an I2C_M_RD
// message whose buffer Transfer fills. Transfer returns 0 or a positive errno value, and the
// device access logs and the bus log show what reached a device.
std::vector<I2cMessage> WriteMessage(uint16_t address, std::vector<uint8_t> bytes) {
    return {{address, 0, std::move(bytes)}};
}

std::vector<I2cMessage> ReadMessages(uint16_t address, std::vector<uint8_t> reg, size_t length) {
    // The read message's buffer is sized to length up front; Transfer overwrites it in place.
    return {{address, 0, std::move(reg)}, {address, I2C_M_RD, std::vector<uint8_t>(length)}};
}

// A loader with behaviour: acknowledges every packet with 0x00 and remembers the last one.
class EchoLoader : public sim::RegisterSpace {
public:
    EchoLoader() : RegisterSpace("echo loader") {}
    int Read(uint32_t, uint8_t* out, size_t length) override {
        std::fill_n(out, length, 0x00);
        return 0;
    }
    int Write(uint32_t address, const uint8_t* data, size_t length) override {
        // Records the register the bus decoded and the payload after it, so the test sees how the
        // packet was split.
        lastRegister = address;
        lastPacket.assign(data, data + length);
        return 0;
    }
    uint32_t lastRegister = 0;
    std::vector<uint8_t> lastPacket;
};

TEST(SimulatedModuleTest, McuRoutesTwoByteRegistersAndTheFourByteIspPassThrough) {
    CameraModule module(ModuleKind::ZemsMipi, 0x1A);
    module.McuRegisters().Set16(0x3124, 0x0005);
    module.Ap1302().Set16(0x3124, 0xBEEF);  // same low address, other space

    // A two-byte register goes to the MCU map, and the value comes back high byte first: 0x0005 as
    // {0x00, 0x05}.
    auto mcuRead = ReadMessages(0x1A, {0x31, 0x24}, 2);
    ASSERT_EQ(module.Bus().Transfer(mcuRead), 0);
    EXPECT_EQ(mcuRead[1].data, (std::vector<uint8_t>{0x00, 0x05}));

    // Putting 0xF000 in front of the register makes a four-byte address that reaches the Ap1302
    // space. It returns 0xBEEF, not the MCU's 0x0005 at the same low address.
    auto ispRead = ReadMessages(0x1A, {0xF0, 0x00, 0x31, 0x24}, 2);
    ASSERT_EQ(module.Bus().Transfer(ispRead), 0);
    EXPECT_EQ(ispRead[1].data, (std::vector<uint8_t>{0xBE, 0xEF}));

    auto ispWrite = WriteMessage(0x1A, {0xF0, 0x00, 0x61, 0x32, 0x12, 0x34});
    ASSERT_EQ(module.Bus().Transfer(ispWrite), 0);
    EXPECT_EQ(module.Ap1302().Get16(0x6132), 0x1234);
    // The MCU device logs the pass-through write once, under the full four-byte address.
    auto accesses = module.McuDevice().Accesses(0xF0006132);
    ASSERT_EQ(accesses.size(), 1u);
    EXPECT_TRUE(accesses[0].write);

    // Nobody at the REZ addresses on a ZEMS module's bus.
    auto stray = WriteMessage(0x54, {0x00, 0x00, 0xFF});
    // An address with no device on the bus gives ENXIO.
    EXPECT_EQ(module.Bus().Transfer(stray), ENXIO);
}

TEST(SimulatedModuleTest, LoaderModeSwapsTheMcuMapForThePluggedLoader) {
    CameraModule module(ModuleKind::ZemsMipi);
    auto versionRead = [&] {
        auto messages = ReadMessages(0x48, {0x30, 0x00}, 4);
        return module.Bus().Transfer(messages);
    };
    auto unlock = WriteMessage(0x48, {0x80, 0x21, 0x00, 0x21, 0xAA});
    ASSERT_EQ(versionRead(), 0);
    EXPECT_EQ(module.Bus().Transfer(unlock), EIO);  // no loader while the application runs

    // Loader mode is entered through a sensor control, not over the bus. The application map then
    // stops answering, so the version read fails with EIO.
    ASSERT_EQ(module.SensorControls().SetControl(sim::kLoaderModeControl, 1), 0);
    EXPECT_TRUE(module.LoaderMode());
    EXPECT_EQ(versionRead(), EIO);
    EXPECT_EQ(module.Bus().Transfer(unlock), EIO);  // in the loader, but none plugged in

    // Plug returns the plugged object as its own type, so its recorded fields can be read.
    auto& loader = module.Plug(sim::Space::Loader, std::make_unique<EchoLoader>());
    EXPECT_EQ(module.Bus().Transfer(unlock), 0);
    // The first two bytes became register 0x8021, and the remaining three are the packet.
    EXPECT_EQ(loader.lastRegister, 0x8021u);
    EXPECT_EQ(loader.lastPacket, (std::vector<uint8_t>{0x00, 0x21, 0xAA}));

    // Leaving loader mode brings back the application map.
    ASSERT_EQ(module.SensorControls().SetControl(sim::kLoaderModeControl, 0), 0);
    EXPECT_EQ(versionRead(), 0);
}

TEST(SimulatedModuleTest, RezEepromIsOneMemoryBehindTwoAddresses) {
    CameraModule module(ModuleKind::Rez);
    // 0x54 and 0x55 address the lower and upper halves. 0xFFFF on 0x54 and 0x0000 on 0x55 are the
    // adjacent bytes 0xFFFF and 0x10000.
    auto lastLower = WriteMessage(0x54, {0xFF, 0xFF, 0x11});
    auto firstUpper = WriteMessage(0x55, {0x00, 0x00, 0x22, 0x33});
    ASSERT_EQ(module.Bus().Transfer(lastLower), 0);
    ASSERT_EQ(module.Bus().Transfer(firstUpper), 0);
    EXPECT_EQ(module.Bootdata().Bytes(0xFFFF, 3), (std::vector<uint8_t>{0x11, 0x22, 0x33}));

    // A write running past the end of the EEPROM is refused whole.
    auto pastEnd = WriteMessage(0x55, {0xFF, 0xFF, 0x44, 0x55});
    EXPECT_EQ(module.Bus().Transfer(pastEnd), EIO);
    // Byte 0x1FFFF keeps 0xFF: not even the first byte of the refused two-byte write landed.
    EXPECT_EQ(module.Bootdata().Bytes(0x1FFFF, 1), (std::vector<uint8_t>{0xFF}));
}

TEST(SimulatedModuleTest, FaultsCountFromWhenTheyArePlannedAndTouchNothing) {
    CameraModule module(ModuleKind::Vur);
    auto write = [&](uint8_t value) {
        auto messages = WriteMessage(0x48, {0x31, 0x24, 0x00, value});
        return module.Bus().Transfer(messages);
    };
    ASSERT_EQ(write(1), 0);
    // FailNth counts transfers from this call. write(2) is the first and write(3) the second, so
    // write(3) fails.
    module.Bus().Faults().FailNth(2, EIO);
    EXPECT_EQ(write(2), 0);
    EXPECT_EQ(write(3), EIO);
    EXPECT_EQ(write(4), 0);
    // write(4) landed after the injected failure, so the register holds 4.
    EXPECT_EQ(module.McuRegisters().Get16(0x3124), 4);
    EXPECT_EQ(module.McuDevice().Accesses(0x3124).size(), 3u);  // the failed one never arrived
    auto log = module.Bus().Log();
    ASSERT_EQ(log.size(), 4u);
    // The bus log keeps the failed transfer too, as its third entry, marked injected.
    EXPECT_TRUE(log[2].injected);

    // A device fault, unlike the bus fault, holds for every transfer until Clear.
    module.McuDevice().Faults().StopAnswering(ENXIO);
    EXPECT_EQ(write(5), ENXIO);
    module.McuDevice().Faults().Clear();
    EXPECT_EQ(write(6), 0);
}

TEST(SimulatedModuleTest, SensorControlsFollowTheControlFramework) {
    CameraModule module(ModuleKind::ZemsMipi);
    auto& controls = module.SensorControls();
    EXPECT_EQ(controls.SetControl(V4L2_CID_GAIN, 99), 0);  // integers are clamped
    EXPECT_EQ(controls.Value(V4L2_CID_GAIN), 64);
    EXPECT_EQ(controls.SetControl(V4L2_CID_HFLIP, 5), 0);  // booleans become 0 or 1
    EXPECT_EQ(controls.Value(V4L2_CID_HFLIP), 1);
    EXPECT_EQ(controls.SetControl(V4L2_CID_COLORFX, 5), ERANGE);  // menus refuse
    int32_t value = 0;
    // An id the control set does not contain gives EINVAL.
    EXPECT_EQ(controls.GetControl(0x00981234, value), EINVAL);
    v4l2_queryctrl query{};
    query.id = V4L2_CID_CONTRAST;
    ASSERT_EQ(controls.QueryControl(query), 0);
    EXPECT_EQ(query.maximum, 0xA000);
    EXPECT_STREQ(reinterpret_cast<const char*>(query.name), "Contrast");
}

TEST(SimulatedModuleTest, HeaderChecksumsWrapAtSixtyFiveThousandFiveHundredThirtyFive) {
    std::vector<uint8_t> bytes(101, 0xFF);
    // 101*255 = 25755 stays below 65535, so the sum comes back unchanged.
    EXPECT_EQ(sim::BootdataChecksum(bytes.data(), bytes.size()), 101 * 255);
    bytes.assign(257, 0xFF);  // 65535: wraps to 0, not to 65535
    EXPECT_EQ(sim::BootdataChecksum(bytes.data(), bytes.size()), 0);

    sim::HeaderV3Fields fields;
    fields.productName = std::string(70, 'N');  // longer than the field
    auto header = sim::MakeHeaderV3(fields);
    // 125 bytes. The fix checksum over bytes 0..100 sits low byte first at 101-102, and the total
    // over bytes 0..122 at 123-124.
    ASSERT_EQ(header.size(), 125u);
    uint16_t fix = static_cast<uint16_t>(header[101] | header[102] << 8);
    uint16_t total = static_cast<uint16_t>(header[123] | header[124] << 8);
    EXPECT_EQ(fix, sim::BootdataChecksum(header.data(), 101));
    EXPECT_EQ(total, sim::BootdataChecksum(header.data(), 123));
    EXPECT_EQ(header[84], 'N');
    EXPECT_EQ(header[85], 0x00);  // cut at 64 bytes, where the lens id begins

    CameraModule module(ModuleKind::Vur);
    module.SetBootdataHeader(header);
    auto read = ReadMessages(0x48, {0x40, 0x00}, 125);
    // The header set on the module reads back byte for byte as all 125 bytes from register 0x4000.
    ASSERT_EQ(module.Bus().Transfer(read), 0);
    EXPECT_EQ(read[1].data, header);
}

}  // namespace
