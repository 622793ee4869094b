// The legacy firmware paths through the exports: the one-call MCU flash through the simulated
// bootstrap loader (behind the USB bridge and on MIPI), with the image checked whole before the
// first packet and every failing step ending it; the FX3 download through the boot-loader model,
// device by device, with the access layer closed afterwards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BootstrapLoaderModel.h"
#include "EmulatedBoard.h"
#include "FX3BootLoaderModel.h"
#include "LegacyCameraFixture.h"
#include "LegacyFirmwareFiles.h"
#include "camera/firmware/fx3/FX3ControlTransport.h"
#include "camera/firmware/fx3/cyusb.h"
#include "camera/formats/ByteOrder.h"

namespace {

using namespace std::chrono_literals;
using legacyfiles::Bytes;
using legacyfiles::McuImage;
using legacyfiles::Pattern;
using legacyfiles::TempFile;
using sim::LoaderFault;

// Command bytes of the loader protocol. The tests compare them with each exchange's command, both
// for the expected command sequence and in Ranges.
constexpr uint8_t kConnection = 0x12;
constexpr uint8_t kUnlock = 0x21;
constexpr uint8_t kMassErase = 0x15;
constexpr uint8_t kRangeErase = 0x23;
constexpr uint8_t kProgram = 0x20;
constexpr uint8_t kVerify = 0x26;

// Fixture for the one-call MCU flash; m_camera, m_module and m_sleep come from LegacyCameraTest.
class FlashTest : public LegacyCameraTest {
protected:
    // Opens a camera on a ZEMS module whose loader holds an old firmware, and enters the loader.
    void OpenWithLoader(LegacyModule kind) {
        // Releases the previous camera so the fixture holds only one camera object; tests that
        // loop over buses call this once per bus.
        if (m_camera != nullptr) {  // one camera object at a time
            LcReleaseLentaraCamDevice(m_camera);
            m_camera = nullptr;
        }
        OpenCamera(kind);
        // The loader is plugged with the test password, so an unlock with that password succeeds.
        m_loader = &sim::PlugBootstrapLoader(*m_module, legacyfiles::TestPassword());
        // Fills the whole 0x20000-byte flash with 0x5A as the old firmware. Tests can then tell
        // erased bytes (0xFF) from kept ones (0x5A).
        m_loader->SetFlash(0x0000, Pattern(0x20000, 0x5A));
        // ASSERT in a void helper only returns from the helper; the calling test goes on unless it
        // checks for fatal failures.
        ASSERT_EQ(m_camera->SetBslMode(BSL_MODE_ON), 0);
        // Clears the exchanges and sleeps made while entering the loader, so expectations see only
        // the flash's own traffic.
        m_loader->ClearExchanges();
        m_sleep.Clear();
    }

    // Reads bytes 4–7 and 8–11 of each 16-byte packet of one command as little-endian words. For
    // verify the expectations treat them as address and length; for range erase they treat them as
    // first and last address.
    std::vector<std::pair<uint32_t, uint32_t>> Ranges(uint8_t command) const {
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        for (const sim::LoaderExchange& exchange : m_loader->Exchanges()) {
            // Packets of any other length are skipped, so the data packets of program commands
            // never show up here.
            if (exchange.command == command && exchange.packet.size() == 16) {
                ranges.emplace_back(ReadLittleEndian32(&exchange.packet[4]),
                                    ReadLittleEndian32(&exchange.packet[8]));
            }
        }
        return ranges;
    }

    // Constructed with its default for every FlashTest. The password test builds further settings
    // inside its loop.
    legacyfiles::PasswordSetting m_password;
    sim::BootstrapLoaderModel* m_loader = nullptr;
};

// 300 control bytes and 200 bootdata bytes, which the tests find at 0 and 0x8000. With the 20-byte
// preamble the file is 520 bytes long.
McuImage SmallImage() {
    McuImage image;
    image.control = Pattern(300, 1);
    image.bootdata = Pattern(200, 2);
    return image;
}

// The same image and expectations must hold behind the USB bridge and on MIPI.
TEST_F(FlashTest, BothPartsAreProgrammedAndVerifiedOnEitherBus) {
    for (LegacyModule kind : {LegacyModule::UsbZems, LegacyModule::Mipi}) {
        SCOPED_TRACE(kind == LegacyModule::Mipi ? "MIPI" : "USB");
        OpenWithLoader(kind);
        McuImage image;
        image.control = Pattern(300, 1);
        // 0x14000 bootdata bytes take 0x14000 / 128 = 640 program commands. The 300 control bytes
        // take three (128 + 128 + 44).
        image.bootdata = Pattern(0x14000, 2);
        TempFile file("flash.bin", ImageBytes(image));
        LrLogCapture log;

        ASSERT_EQ(LcFlashZEMSFirmware(m_camera, file.Path(), 0, 0, 0), 0) << log.Text();
        EXPECT_EQ(m_loader->Flash(0x0000, 300), image.control);
        EXPECT_EQ(m_loader->Flash(0x8000, image.bootdata.size()), image.bootdata);
        // The byte just after the control part reads 0xFF instead of the 0x5A pattern, which shows
        // that the mass erase happened.
        EXPECT_EQ(m_loader->Flash(300, 1), Bytes{0xFF}) << "mass erased";
        std::vector<uint8_t> expected = {kConnection, kUnlock,  kMassErase, kProgram,
                                         kProgram,    kProgram, kVerify,    kVerify};
        expected.insert(expected.end(), 0x14000 / 128, kProgram);
        expected.insert(expected.end(), {kVerify, kVerify});
        EXPECT_EQ(m_loader->Commands(), expected);
        using Range = std::pair<uint32_t, uint32_t>;
        // The control part is verified twice over 0..300. The bootdata is verified in two ranges,
        // 0x10000 bytes at 0x8000 and 0x4000 bytes at 0x18000, which together make 0x14000.
        EXPECT_EQ(Ranges(kVerify),
                  (std::vector<Range>{{0, 300}, {0, 300}, {0x8000, 0x10000}, {0x18000, 0x4000}}));
        // After the flash the module is still in loader mode; leaving it is up to the caller.
        EXPECT_TRUE(m_module->LoaderMode()) << "the caller leaves the loader";
        EXPECT_TRUE(log.Contains("[FlashZEMSFirmware]"));
        for (const char* step :
             {"Connected", "Unlocked", "Mass erased", "Program control done",
              "Verification control done", "Program bootdata done", "Verification bootdata done"}) {
            EXPECT_TRUE(log.Contains(std::string("] ") + step)) << step;
        }
        // The logged size is both parts together: 300 + 0x14000 = 82220.
        EXPECT_TRUE(log.Contains("] Bootdata size: " + std::to_string(300 + 0x14000)));
        // The password must never reach the log.
        EXPECT_FALSE(log.Contains(legacyfiles::kPasswordHex));
    }
}

// Option 1 writes only the control part and option 2 only the bootdata part; each range-erases
// only its own region.
TEST_F(FlashTest, OptionsEraseAndProgramTheirPartOnly) {
    OpenWithLoader(LegacyModule::UsbZems);
    const McuImage image = SmallImage();
    TempFile file("options.bin", ImageBytes(image));
    using Range = std::pair<uint32_t, uint32_t>;

    // Control part only: erased up to the bootdata part, the loader given 300 ms to erase.
    LrLogCapture log;
    // With the fourth argument 1, the first exchange is the unlock command instead of the
    // connection.
    ASSERT_EQ(LcFlashZEMSFirmware(m_camera, file.Path(), 1, 1, 0), 0);
    // packet[1] holds the command byte, and 0x21 is kUnlock.
    EXPECT_EQ(m_loader->Exchanges().front().packet[1], 0x21) << "no connection: unlock first";
    // The erase runs from 0 to 0x7FFF, one byte below the bootdata address 0x8000.
    EXPECT_EQ(Ranges(kRangeErase), (std::vector<Range>{{0x0000, 0x7FFF}}));
    // The fixture's sleep records waits instead of taking them; a range erase is given exactly one
    // 300 ms wait.
    EXPECT_EQ(m_sleep.Sleeps(), (std::vector<std::chrono::nanoseconds>{300ms}));
    EXPECT_TRUE(log.Contains("] Control range erased")) << log.Text();
    EXPECT_EQ(m_loader->Flash(0, 300), image.control);
    EXPECT_EQ(m_loader->Flash(300, 1), Bytes{0xFF});
    // The region at 0x8000 must still hold the old 0x5A pattern.
    const Bytes old = Pattern(0x20000, 0x5A);
    EXPECT_EQ(m_loader->Flash(0x8000, 200), Bytes(old.begin() + 0x8000, old.begin() + 0x8000 + 200))
        << "the bootdata part stays";

    // Bootdata part only: erased from its address to the end of the flash, with the same wait.
    m_loader->ClearExchanges();
    m_sleep.Clear();
    log.Clear();
    // Option 2 with the fourth argument 0.
    ASSERT_EQ(LcFlashZEMSFirmware(m_camera, file.Path(), 2, 0, 0), 0);
    // Erases from the bootdata address 0x8000 up to 0x1FFFF, the last byte of the 0x20000-byte
    // flash.
    EXPECT_EQ(Ranges(kRangeErase), (std::vector<Range>{{0x8000, 0x1FFFF}}));
    EXPECT_EQ(m_sleep.Sleeps(), (std::vector<std::chrono::nanoseconds>{300ms}));
    EXPECT_TRUE(log.Contains("] Bootdata range erased")) << log.Text();
    EXPECT_EQ(m_loader->Flash(0x8000, 200), image.bootdata);
    // Past the 200 written bytes the erased flash reads 0xFF.
    EXPECT_EQ(m_loader->Flash(0x8000 + 200, 1), Bytes{0xFF});
    EXPECT_EQ(m_loader->Flash(0, 300), image.control) << "the control part stays";
}

// Every refused image must give -1 and exactly one error line, without a single access to the MCU
// device.
TEST_F(FlashTest, TheImageIsCheckedWholeBeforeTheFirstPacket) {
    OpenWithLoader(LegacyModule::UsbZems);
    struct Case {
        const char* name;
        McuImage image;
        int option;
        const char* message;
    };
    std::vector<Case> cases;
    // Starts from SmallImage and applies one change, so each case differs from a valid image in
    // only the fields it sets.
    auto with = [](auto change) {
        McuImage image = SmallImage();
        change(image);
        return image;
    };
    // 0x20001 lies beyond the 0x20000-byte flash.
    cases.push_back({"control address past the flash",
                     with([](McuImage& i) { i.controlAddr = 0x20001; }), 0,
                     "Control program address is incorrect"});
    // Starting 300 bytes below 0x20001 puts the end at 0x20001, one past the flash, while the
    // start itself is valid.
    cases.push_back({"control end 0x20001",
                     with([](McuImage& i) { i.controlAddr = 0x20001 - 300; }), 0,
                     "Control program length is incorrect"});
    // 0x100 + 0xFFFFFFFF wraps to 0xFF in 32 bits, so an end computed in 32 bits would look valid;
    // the length must still be refused.
    cases.push_back({"control length wraps in 32 bits", with([](McuImage& i) {
                         i.controlAddr = 0x100;
                         i.controlLen = 0xFFFFFFFF;
                     }),
                     0, "Control program length is incorrect"});
    cases.push_back({"bootdata address", with([](McuImage& i) { i.bootdataAddr = 0x20001; }), 0,
                     "Bootdata program address is incorrect"});
    // 0x1FFA0 + 200 = 0x20068, which is past the end of the flash.
    cases.push_back({"bootdata end", with([](McuImage& i) { i.bootdataAddr = 0x1FFA0; }), 0,
                     "Bootdata program length is incorrect"});
    // An empty bootdata part with option 0, which programs both parts.
    cases.push_back({"empty bootdata, both parts", with([](McuImage& i) { i.bootdata.clear(); }), 0,
                     "Program address is zero"});
    // Option 3 is neither 0, 1 nor 2.
    cases.push_back({"unknown option", SmallImage(), 3, "Unknown program option"});
    // The flash's own tests come first, in their order, then the parts' order, then the file.
    cases.push_back({"unknown option, parts overlapping",
                     with([](McuImage& i) { i.bootdataAddr = 0x100; }), 3,
                     "Unknown program option"});
    // With options 0 and 2 the empty bootdata part is programmed, so its zero address is refused.
    for (int option : {0, 2}) {
        cases.push_back({"control only, its empty bootdata at 0, both parts or bootdata only",
                         with([](McuImage& i) {
                             i.bootdataAddr = 0;
                             i.bootdata.clear();
                         }),
                         option, "Program address is zero"});
    }
    // The control part's range erase ends below the bootdata address, an empty part's too.
    cases.push_back({"control only, its empty bootdata at 0, control part only",
                     with([](McuImage& i) {
                         // With option 1 the control erase would end one byte below the bootdata
                         // address 0. That is below the control start 0x1000, so the image is
                         // refused.
                         i.controlAddr = 0x1000;
                         i.bootdataAddr = 0;
                         i.bootdata.clear();
                     }),
                     1, "The control part does not end before the bootdata part"});
    // The parts overlap (0x100 lies inside 0..300) and the bootdata also runs past the file; per
    // the order above, the overlap is reported.
    cases.push_back({"parts overlapping and past the file", with([](McuImage& i) {
                         i.bootdataAddr = 0x100;
                         i.bootdataLen = 0x1000;
                     }),
                     0, "The control part does not end before the bootdata part"});
    // A bootdata length of 0x1000 claims far more than the 200 bytes present in the 520-byte file.
    cases.push_back({"parts run past the file", with([](McuImage& i) { i.bootdataLen = 0x1000; }),
                     0, "parts run past its 520 bytes"});
    cases.push_back({"control erase would end below its start",
                     with([](McuImage& i) { i.bootdataAddr = 0; }), 1,
                     "The control part does not end before the bootdata part"});
    // Mass-erased, the control part programmed, then the bootdata part over it: refused first.
    cases.push_back({"bootdata inside the control part, both parts",
                     with([](McuImage& i) { i.bootdataAddr = 0x100; }), 0,
                     "The control part does not end before the bootdata part"});
    // Option 2 erases from 0x8000 to the end of the flash, which would take the control part at
    // 0x10000.
    cases.push_back({"bootdata erase would take the control part after it",
                     with([](McuImage& i) { i.controlAddr = 0x10000; }), 2,
                     "The control part does not end before the bootdata part"});
    // The file holds 20 + 300 + 0x20000 = 131392 bytes; 131092 is the preamble's 20 bytes plus the
    // 0x20000-byte flash.
    cases.push_back({"file longer than any image of the flash", with([](McuImage& i) {
                         i.bootdataLen = 200;
                         i.bootdata.resize(0x20000);
                     }),
                     0, "larger than the 131092 bytes an image for the MCU flash may have"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file("refused.bin", ImageBytes(c.image));
        LrLogCapture log;
        // Accesses are cleared per case, so the empty check below applies to this image alone.
        m_module->McuDevice().ClearAccesses();
        EXPECT_EQ(LcFlashZEMSFirmware(m_camera, file.Path(), c.option, 0, 0), -1);
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        // Exactly one error line, so a refused image must not also log follow-up failures.
        EXPECT_EQ(log.Count("[error] "), 1) << log.Text();
        EXPECT_TRUE(m_module->McuDevice().Accesses().empty());
    }

    LrLogCapture log;
    // Twenty zero bytes: only the preamble, with no part after it.
    TempFile preambleOnly("preamble.bin", Bytes(20, 0));
    EXPECT_EQ(LcFlashZEMSFirmware(m_camera, preambleOnly.Path(), 0, 0, 0), -1);
    EXPECT_TRUE(log.Contains("[FlashZEMSFirmware]"));
    EXPECT_TRUE(log.Contains("No bootdata found in the file"));
    const std::string missing = ::testing::TempDir() + "no-such-image.bin";
    EXPECT_EQ(LcFlashZEMSFirmware(m_camera, missing.c_str(), 0, 0, 0), -1);
    // The message has two spaces before the path and is matched as it stands.
    EXPECT_TRUE(log.Contains("Failed to open binary file:  " + missing));
    // A device without a size is read no further than the largest image.
    EXPECT_EQ(LcFlashZEMSFirmware(m_camera, "/dev/zero", 0, 0, 0), -1);
    EXPECT_TRUE(log.Contains("Failed to read binary file /dev/zero: larger than the 131092 bytes"))
        << log.Text();
    EXPECT_TRUE(m_module->McuDevice().Accesses().empty());
}

// The part an option leaves out may be empty wherever it names: it takes no flash, and the part
// the option programs is erased and written as in any image.
TEST_F(FlashTest, AnEmptyPartTheOptionLeavesOutTakesNoFlash) {
    // Each case is initialized as control address, control bytes, bootdata address, bootdata
    // bytes.
    OpenWithLoader(LegacyModule::UsbZems);
    using Range = std::pair<uint32_t, uint32_t>;
    const struct {
        const char* name;
        McuImage image;
        int option;
        Range erased;
    } cases[] = {
        {"bootdata only, its empty control part after it",
         {0x1F000, {}, 0x8000, Pattern(200, 2)},
         2,
         {0x8000, 0x1FFFF}},
        {"control only, its empty bootdata part at the flash's end",
         {0x1000, Pattern(300, 1), 0x1F000, {}},
         1,
         {0x1000, 0x1EFFF}},
    };
    // Each case must succeed, erase exactly one range, and write each part at its own address; an
    // empty part compares as empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file("empty-part.bin", ImageBytes(c.image));
        m_loader->ClearExchanges();
        LrLogCapture log;
        ASSERT_EQ(LcFlashZEMSFirmware(m_camera, file.Path(), c.option, 0, 0), 0) << log.Text();
        EXPECT_EQ(Ranges(kRangeErase), std::vector<Range>{c.erased});
        EXPECT_EQ(m_loader->Flash(c.image.controlAddr, c.image.control.size()), c.image.control);
        EXPECT_EQ(m_loader->Flash(c.image.bootdataAddr, c.image.bootdata.size()), c.image.bootdata);
    }
}

// A fourth argument of 1 needs the password from the environment setting. An empty, short or
// non-hex value must stop the flash before any exchange, and the log must name the variable.
TEST_F(FlashTest, WithoutThePasswordSettingNothingIsUnlocked) {
    OpenWithLoader(LegacyModule::UsbZems);
    TempFile file("nopassword.bin", ImageBytes(SmallImage()));
    for (const char* setting : {"", "0011", "zz"}) {
        SCOPED_TRACE(setting);
        legacyfiles::PasswordSetting password(setting);
        LrLogCapture log;
        m_loader->ClearExchanges();
        EXPECT_EQ(LcFlashZEMSFirmware(m_camera, file.Path(), 0, 1, 0), -1);
        EXPECT_TRUE(m_loader->Exchanges().empty());
        EXPECT_TRUE(log.Contains("LENTARASDK_BSL_PASSWORD")) << log.Text();
    }
}

// A fault is injected at one numbered exchange, and the flash must stop there with that step's log
// message.
TEST_F(FlashTest, EachFailingStepEndsTheFlashWithItsMessage) {
    struct Case {
        unsigned exchange;  // 1 connection, 2 unlock, 3 erase, 4-6 control, 7-8 verify, ...
        LoaderFault fault;
        int value;
        const char* message;
        const char* printed;  // the acknowledgement's text on the standard output
    };
    // For the Nack cases, the value is the code carried by the negative acknowledgement, and
    // printed is the text expected on the standard output for it.
    const Case cases[] = {
        {1, LoaderFault::Nack, 0, "] Connected fail", "[ERROR] Unknown error!\n"},
        {1, LoaderFault::FailWrite, 0, "] Failed to write connection command", ""},
        {1, LoaderFault::FailAckRead, 0, "] Failed to read connection command", ""},
        {2, LoaderFault::WrongAnswer, 0, "] Unlock error [3b][05]", ""},
        {2, LoaderFault::Nack, 0x52, "] Unlock fail", "[ERROR] Checksum incorrect!\n"},
        {2, LoaderFault::FailAnswerRead, 0, "] Failed to read unlock info", ""},
        {3, LoaderFault::WrongResponse, 0, "] Mass erase error", ""},
        {3, LoaderFault::FailAckRead, 0, "] Failed to read mass erase response", ""},
        {5, LoaderFault::WrongAnswer, 0, "] Program control error", ""},
        {5, LoaderFault::FailWrite, 0, "] Failed to write program command for control", ""},
        {7, LoaderFault::WrongResponse, 0, "] verification error", ""},
        {7, LoaderFault::Nack, 0x99, "] verification fail", "[ERROR] Unknow else error!\n"},
        {8, LoaderFault::WrongAnswer, 0, "] bin CRC: 0x", ""},
        {10, LoaderFault::FailAnswerRead, 0, "] Failed to read program info for bootdata", ""},
        {10, LoaderFault::WrongAnswer, 0, "] Program bootdata error", ""},
        {11, LoaderFault::WrongAnswer, 0, "] memory CRC: 0x", ""},
    };
    OpenWithLoader(LegacyModule::UsbZems);
    TempFile file("faults.bin", ImageBytes(SmallImage()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Clears earlier faults, so each run fails only at its own exchange.
        m_loader->ClearFaults();
        m_loader->InjectAt(c.exchange, c.fault, c.value);
        LrLogCapture log;
        // Acknowledgement texts go to the standard output, not the log, so it is captured around
        // the call.
        testing::internal::CaptureStdout();
        const int result = LcFlashZEMSFirmware(m_camera, file.Path(), 0, 0, 0);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(log.Contains("[FlashZEMSFirmware]"));
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        // (The logger's console lines share the standard output.)
        if (*c.printed != '\0') {
            EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        } else {
            // When no text is expected, no "[ERROR] " line may appear at all, not even another
            // one.
            EXPECT_EQ(printed.find("[ERROR] "), std::string::npos) << printed;
        }
        // A failed flash leaves the module in loader mode, so it can be tried again without
        // re-entering.
        EXPECT_TRUE(m_module->LoaderMode()) << "the loader stays for a new attempt";
    }
}

// ---- FX3 download ----

namespace fs = std::filesystem;

// An FX3 boot image of one section at 0x40000000 with `words` words and its checksum.
Bytes Fx3Image(size_t words, uint32_t entry) {
    // Layout: four header bytes, the word count, the load address, the words, then a zero word,
    // the entry address and the checksum. With 600 words that is 12 + 2400 + 12 = 2424 bytes, and
    // the section data starts at offset 12.
    Bytes image = {'C', 'Y', 0x00, 0xB0};
    auto put = [&image](uint32_t word) {
        uint8_t bytes[4];
        WriteLittleEndian32(bytes, word);
        image.insert(image.end(), bytes, bytes + 4);
    };
    put(static_cast<uint32_t>(words));
    put(0x40000000);
    uint32_t checksum = 0;
    for (size_t i = 0; i < words; ++i) {
        // Word i is 0x01020304 + i × 0x01010101, for example 0x02030405 for i = 1; the checksum is
        // their sum wrapped to 32 bits.
        const uint32_t word = 0x01020304u + static_cast<uint32_t>(i) * 0x01010101u;
        checksum += word;
        put(word);
    }
    // After the zero word comes the entry address; the RAM test expects the boot-loader model to
    // report it as the jump address.
    put(0);
    put(entry);
    put(checksum);
    return image;
}

// The vendor id matches the first column of kBootConf, and the product id decides whether the
// configuration lists the device.
board::UsbCamera Fx3Device(uint16_t productId, const std::string& port, int devnum = 0) {
    board::UsbCamera device;
    device.vendorId = 0x04B4;
    device.productId = productId;
    device.manufacturer = "Lentara Imaging";
    device.product = "FX3";
    device.port = port;
    device.devnum = devnum;
    return device;
}

class Fx3DownloadTest : public ::testing::Test {
protected:
    // The directory carries the process id so parallel test processes do not share files. The
    // previous configuration path is kept and restored in TearDown.
    void SetUp() override {
        m_dir = fs::path(::testing::TempDir()) / ("legacy-fx3-" + std::to_string(getpid()));
        fs::create_directories(m_dir);
        m_previousConfig = FX3SetConfigFilePath((m_dir / "cyusb.conf").string());
        m_image = (m_dir / "app.img").string();
        // Writes the 600-word image that every download in this fixture uses.
        std::ofstream(m_image, std::ios::binary)
            .write(reinterpret_cast<const char*>(m_imageBytes.data()),
                   static_cast<std::streamsize>(m_imageBytes.size()));
    }
    // Closes the access layer before the configuration path is restored and the emulated board
    // goes away.
    void TearDown() override {
        cyusb_close();
        FX3SetConfigFilePath(m_previousConfig);
        m_board.reset();
        fs::remove_all(m_dir);
    }
    // Drops the old board first, so only one emulated board exists, then rewrites the
    // configuration that the download reads.
    void Attach(const std::vector<board::UsbCamera>& devices, const std::string& conf) {
        m_board.reset();
        board::Board description;
        description.usbCameras = devices;
        m_board = std::make_unique<board::EmulatedBoard>(description);
        std::ofstream(m_dir / "cyusb.conf") << conf;
    }
    // The download with its standard output captured into m_printed.
    int Download(FX3_FW_TARGET target, const char* path) {
        // The standard error is captured as well and thrown away, so only the standard output is
        // kept for the checks.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The export takes a non-const char pointer, hence the cast.
        const int result = LcStartFWDownload(target, const_cast<char*>(path));
        m_printed = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        return result;
    }

    InstantSleep m_sleep;
    sim::FX3BootLoaderModel m_fx3;
    // A member initializer, so the bytes exist before SetUp writes them to m_image.
    const Bytes m_imageBytes = Fx3Image(600, 0x40000040);
    fs::path m_dir;
    std::string m_image;
    std::string m_previousConfig;
    std::string m_printed;
    std::unique_ptr<board::EmulatedBoard> m_board;
};

// One vendor/product pair with a name, inside the tags the configuration reader expects.
constexpr const char* kBootConf = "<VPD>\n04b4 00f3 FX3-boot\n</VPD>\n";

TEST_F(Fx3DownloadTest, RamDownloadGoesThroughTheBootLoader) {
    Attach({Fx3Device(0x00F3, "1")}, kBootConf);
    // Overwritten at each transfer, so each request keeps the number of waits that came before its
    // last transfer.
    std::map<uint8_t, size_t> sleptBefore;  // by request: the waits before its last transfer
    m_fx3.OnTransfer(
        [&](const sim::FX3Transfer& t) { sleptBefore[t.request] = m_sleep.Sleeps().size(); });
    LrLogCapture log;
    ASSERT_EQ(Download(FX3_TARGET_RAM, m_image.c_str()), 0) << log.Text();
    // The done request follows the download after one wait of 100 ms.
    ASSERT_EQ(sleptBefore.at(0xB1), sleptBefore.at(0xA0) + 1);
    EXPECT_EQ(m_sleep.Sleeps().at(sleptBefore.at(0xA0)), 100ms);
    // The 2400 bytes at 0x40000000 equal the image from offset 12 onward, the section data without
    // the header words.
    EXPECT_EQ(m_fx3.Ram(0x40000000, 600 * 4),
              Bytes(m_imageBytes.begin() + 12, m_imageBytes.begin() + 12 + 600 * 4));
    EXPECT_EQ(m_fx3.JumpAddress(), 0x40000040u);
    const auto done = m_fx3.Requests(0xB1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].requestType, 0x40);
    EXPECT_EQ(done[0].data.size(), 1u);
    EXPECT_EQ(done[0].timeoutMs, 1000u);
    EXPECT_EQ(m_sleep.Sleeps().back(), 100ms);
    EXPECT_NE(m_printed.find("Found device 0\n"), std::string::npos);
    EXPECT_TRUE(log.Contains("[LcStartFWDownload]"));
    EXPECT_TRUE(log.Contains("] Found 1 device(s)"));
    EXPECT_TRUE(log.Contains("] FX3 firmware programming completed"));
    // The download closes every device it opened, leaving no handle at index 0.
    EXPECT_EQ(cyusb_device_count, 0) << "every opened device is closed again";
    EXPECT_EQ(cyusb_gethandle(0), nullptr);
}

TEST_F(Fx3DownloadTest, ResultsWhenNothingOrTheWrongThingIsFound) {
    struct Case {
        const char* name;
        std::vector<board::UsbCamera> devices;
        std::string conf;
        FX3_FW_TARGET target;
        bool nullPath;
        int result;
        std::vector<const char*> messages;
        std::vector<std::chrono::nanoseconds> sleeps;
    };
    // "none listed" cases use a configuration without the device. A device found by id is still
    // programmed after a one-second wait; when none is found the result is -19. An unknown target
    // value 7 gives 1.
    const Case cases[] = {
        {"no path",
         {Fx3Device(0x00F3, "1")},
         kBootConf,
         FX3_TARGET_RAM,
         true,
         -1,
         {"Error: Firmware binary or target not specified"},
         {}},
        {"no target",
         {Fx3Device(0x00F3, "1")},
         kBootConf,
         FX3_TARGET_NONE,
         false,
         -1,
         {"Error: Firmware binary or target not specified"},
         {}},
        {"only a running bridge",
         {Fx3Device(0x00F1, "1")},
         "<VPD>\n04b4 00f1 FX3-app\n</VPD>\n",
         FX3_TARGET_RAM,
         false,
         -1,
         {"] Failed to program the FX3 firmware: no device in programming mode found"},
         {}},
        {"none listed, none by id",
         {Fx3Device(0x00F3, "1")},
         "<VPD>\n04b4 0053 X\n</VPD>\n",
         FX3_TARGET_RAM,
         false,
         -19,
         {"] No devices found", "] No Device not found"},
         {1s}},
        {"none listed, one by id",
         {Fx3Device(0x4720, "1")},
         "",
         FX3_TARGET_RAM,
         false,
         0,
         {"] No devices found", "] Found device", "FX3 firmware programming completed"},
         {1s, 100ms}},
        {"unknown target",
         {Fx3Device(0x00F3, "1")},
         kBootConf,
         static_cast<FX3_FW_TARGET>(7),
         false,
         1,
         {"Error: Invalid target specified", "Error: FX3 firmware programming failed",
          "Error: Firmware download failed unexpectedly with error code: FAILED"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Attach rewrites the configuration for each case, so the cases do not see one another's
        // setups.
        Attach(c.devices, c.conf);
        m_sleep.Clear();
        LrLogCapture log;
        EXPECT_EQ(Download(c.target, c.nullPath ? nullptr : m_image.c_str()), c.result);
        for (const char* message : c.messages) {
            EXPECT_TRUE(log.Contains(message)) << message << "\n" << log.Text();
        }
        // Every case must record exactly its listed waits and no others.
        EXPECT_EQ(m_sleep.Sleeps(), c.sleeps);
        EXPECT_EQ(cyusb_device_count, 0);
    }
}

// Two boot-mode devices; the failure of the first must not stop the second, and the result reports
// the one failure as -3.
TEST_F(Fx3DownloadTest, EveryDeviceIsProgrammedOnItsOwnHandleAndOneFailureIsReported) {
    Attach({Fx3Device(0x00F3, "1"), Fx3Device(0x00F3, "2")}, kBootConf);
    m_fx3.FailRequest(0xA0, LIBUSB_ERROR_PIPE, 1);  // the first device's first RAM write stalls
    LrLogCapture log;
    EXPECT_EQ(Download(FX3_TARGET_RAM, m_image.c_str()), -3);
    EXPECT_TRUE(log.Contains("] Found 2 device(s)"));
    EXPECT_TRUE(log.Contains(
        "Error: Firmware download failed unexpectedly with error code: -1 (unknown error)"));
    EXPECT_NE(m_printed.find("Found device 0\n"), std::string::npos);
    EXPECT_NE(m_printed.find("Found device 1\n"), std::string::npos);
    const auto writes = m_fx3.Requests(0xA0);
    ASSERT_GE(writes.size(), 2u);
    // The first and last RAM writes come from different handles, so the devices were not
    // programmed over one shared handle.
    EXPECT_NE(writes.front().handle, writes.back().handle) << "each device on its own handle";
    const auto done = m_fx3.Requests(0xB1);
    // Only the second device reaches the done request.
    ASSERT_EQ(done.size(), 1u) << "the second device was programmed";
    EXPECT_EQ(done[0].handle, writes.back().handle);
    EXPECT_EQ(cyusb_device_count, 0);
}

TEST_F(Fx3DownloadTest, FlashDownloadsWriteEachBridgeThroughItsOwnFlashProgrammer) {
    // Loading the flash programmer closes and reopens the access layer: each bridge's image goes
    // to the bridge that was just given the programmer, whichever bridge fails, also when the
    // restarted bridges come back under new addresses on their ports.
    setenv("CYUSB_ROOT", m_dir.c_str(), 1);
    fs::create_directories(m_dir / "fx3_images");
    const Bytes programmer = Fx3Image(64, 0x40000010);
    std::ofstream(m_dir / "fx3_images" / "cyfxflashprog.img", std::ios::binary)
        .write(reinterpret_cast<const char*>(programmer.data()),
               static_cast<std::streamsize>(programmer.size()));
    const sim::FX3DeviceKey first{1, "1"};
    const sim::FX3DeviceKey second{1, "2"};
    using Addresses = std::map<sim::FX3DeviceKey, uint8_t>;
    // Bus addresses before the restart; with readdressing, the bridges come back as 12 and 14.
    const Addresses before = {{first, 7}, {second, 9}};
    struct Case {
        FX3_FW_TARGET target;
        uint8_t writeRequest;
        int failedResult;
    };
    // I2C writes use request 0xBA and a failure ends in -4; SPI writes use 0xC2 and a failure ends
    // in -1.
    const Case cases[] = {{FX3_TARGET_I2C, 0xBA, -4}, {FX3_TARGET_SPI, 0xC2, -1}};
    for (const Case& c : cases) {
        for (const bool readdressed : {false, true}) {
            // The failing bridge is taken in both orders, so the result cannot depend on which
            // bridge is handled first.
            for (const sim::FX3DeviceKey& failing : {second, first}) {
                const sim::FX3DeviceKey& good = failing == first ? second : first;
                SCOPED_TRACE(std::to_string(c.target) + (failing == first ? " first" : " second") +
                             " fails" + (readdressed ? ", new addresses" : ""));
                Attach({Fx3Device(0x00F3, first.port, before.at(first)),
                        Fx3Device(0x00F3, second.port, before.at(second))},
                       kBootConf);
                sim::FX3BootLoaderModel fx3;
                fx3.SetProgrammerEntry(0x40000010);
                // Only the failing bridge's write request stalls; the other bridge must still get
                // the whole image.
                fx3.Device(failing).FailRequest(c.writeRequest, LIBUSB_ERROR_PIPE);
                const Addresses after = readdressed ? Addresses{{first, 12}, {second, 14}} : before;
                if (readdressed) {
                    // On each restart the device is replugged on the same port with its new
                    // address, so the download has to find it again by port.
                    fx3.OnRestart([&](const sim::FX3DeviceKey& key) {
                        m_board->ReplugUsbDevice(key.bus, key.port, after.at(key));
                    });
                }
                LrLogCapture log;
                EXPECT_EQ(Download(c.target, m_image.c_str()), c.failedResult) << log.Text();
                EXPECT_EQ(log.Count("FX3 firmware programming completed"), 1);
                EXPECT_EQ(log.Count("Error: FX3 firmware programming failed"), 1);
                for (const sim::FX3DeviceKey& key : {first, second}) {
                    EXPECT_EQ(fx3.Device(key).JumpAddress(), 0x40000010u) << "a programmer each";
                }
                for (const sim::FX3Transfer& t : fx3.Requests(c.writeRequest)) {
                    // Writes fail on the failing bridge only, and each write goes to the address
                    // its bridge has after the restart.
                    EXPECT_EQ(t.result < 0, t.device == failing);
                    EXPECT_EQ(t.address, after.at(t.device)) << "through the restarted device";
                }
                // The good bridge's written bytes: its SPI flash, plus for I2C its EEPROM parts
                // appended in order.
                Bytes written = fx3.Device(good).SpiFlash();
                if (c.target == FX3_TARGET_I2C) {
                    for (int eeprom : fx3.Device(good).EepromDevices()) {  // 1 KiB parts: 0, 1, 2
                        const Bytes part = fx3.Device(good).Eeprom(eeprom);
                        written.insert(written.end(), part.begin(), part.end());
                    }
                }
                // The written bytes may be longer than the image, so only the prefix of the
                // image's length is compared.
                ASSERT_GE(written.size(), m_imageBytes.size());
                EXPECT_EQ(Bytes(written.begin(),
                                written.begin() + static_cast<long>(m_imageBytes.size())),
                          m_imageBytes);
                // No EEPROM part is written on the failing bridge.
                EXPECT_TRUE(fx3.Device(failing).EepromDevices().empty());
                const auto done = fx3.Requests(0xB1);
                // Exactly one done request, from the good bridge at its post-restart address.
                ASSERT_EQ(done.size(), 1u);
                EXPECT_EQ(done[0].device, good);
                EXPECT_EQ(done[0].address, after.at(good));
                EXPECT_EQ(cyusb_device_count, 0);
            }
        }
    }
    // Removes the variable so later tests do not look for images in this temporary directory.
    unsetenv("CYUSB_ROOT");
}

}  // namespace
