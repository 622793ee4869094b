// The MCU firmware of ZEMS modules through the public functions, behind the USB bridge (VUR) and
// on MIPI (ZEMS): the version, the clean and the upgrade through the simulated MCU bootstrap
// loader, the loader password as the deployment's setting, and every exchange that fails
// stopping the operation at its step.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BootstrapLoaderModel.h"
#include "LogCapture.h"
#include "camera/formats/ByteOrder.h"
#include "tests/camera/families/zems_module_fixture.h"

namespace {

using namespace std::chrono_literals;
using sim::BootstrapLoaderModel;
using sim::LoaderFault;
using zemsmodule::ZemsModuleTest;

constexpr const char* kPasswordHex =
    "00112233445566778899aabbccddeeff0123456789ABCDEFfedcba9876543210";

BootstrapLoaderModel::Password TestPassword() {
    return {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa,
            0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB,
            0xCD, 0xEF, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
}

constexpr unsigned kMipiAttempts = 10;  // of the MIPI control channel, per transfer
constexpr uint8_t kUnlock = 0x21;
constexpr uint8_t kMassErase = 0x15;
constexpr uint8_t kProgram = 0x20;
constexpr uint8_t kVerify = 0x26;

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 13 + seed);
    }
    return bytes;
}

struct Image {
    uint32_t controlAddr = 0x00000;
    std::vector<uint8_t> control;
    uint32_t bootdataAddr = 0x08000;
    std::vector<uint8_t> bootdata;
};

// BinInfo (version 1.2.3.4 and the parts' addresses and lengths), then both parts.
std::vector<uint8_t> ImageBytes(const Image& image) {
    std::vector<uint8_t> bytes(20);
    WriteLittleEndian32(&bytes[0], 0x04030201);
    WriteLittleEndian32(&bytes[4], image.controlAddr);
    WriteLittleEndian32(&bytes[8], static_cast<uint32_t>(image.control.size()));
    WriteLittleEndian32(&bytes[12], image.bootdataAddr);
    WriteLittleEndian32(&bytes[16], static_cast<uint32_t>(image.bootdata.size()));
    bytes.insert(bytes.end(), image.control.begin(), image.control.end());
    bytes.insert(bytes.end(), image.bootdata.begin(), image.bootdata.end());
    return bytes;
}

class ZemsUpgradeTest : public ZemsModuleTest {
protected:
    void SetUp() override {
        ZemsModuleTest::SetUp();
        setenv("LENTARASDK_BSL_PASSWORD", kPasswordHex, 1);
        m_loader = &sim::PlugBootstrapLoader(*m_module, TestPassword());
        m_loader->SetFlash(0x0000, Pattern(0x20000, 0x5A));  // the old firmware
        // Each test program runs its tests as separate processes in parallel.
        m_path = ::testing::TempDir() + "zems_image-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
        std::replace(m_path.begin() + static_cast<long>(::testing::TempDir().size()), m_path.end(),
                     '/', '_');
    }

    void TearDown() override {
        std::remove(m_path.c_str());
        unsetenv("LENTARASDK_BSL_PASSWORD");
        ZemsModuleTest::TearDown();
    }

    void WriteFile(const std::vector<uint8_t>& bytes) {
        std::ofstream(m_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    int Upgrade(std::vector<int>* progress = nullptr) {
        std::function<void(int)> callback;
        if (progress != nullptr) {
            callback = [progress](int percent) { progress->push_back(percent); };
        }
        return LxUpgradeSensorFW(m_camera, m_path, callback);
    }

    // The (address, length) of each verification the loader was asked for.
    std::vector<std::pair<uint32_t, uint32_t>> Verifications() const {
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        for (const sim::LoaderExchange& exchange : m_loader->Exchanges()) {
            if (exchange.command == kVerify && exchange.packet.size() == 16) {
                ranges.emplace_back(ReadLittleEndian32(&exchange.packet[4]),
                                    ReadLittleEndian32(&exchange.packet[8]));
            }
        }
        return ranges;
    }

    BootstrapLoaderModel* m_loader = nullptr;
    std::string m_path;
};

TEST_P(ZemsUpgradeTest, VersionComesFromTheMcuRegisterMap) {
    m_mcu->SetFirmwareVersion({24, 7, 3, 1});
    std::string version = "unchanged";
    ASSERT_EQ(LxGetZEMSFirmwareVersion(m_camera, version), 0);
    EXPECT_EQ(version, "24.07.03.01");

    m_module->McuDevice().Faults().StopAnswering();
    version = "unchanged";
    EXPECT_EQ(LxGetZEMSFirmwareVersion(m_camera, version), -1);
    EXPECT_EQ(version, "unchanged");
}

TEST_P(ZemsUpgradeTest, CleanThenUpgradeWritesTheImageIntoTheFlash) {
    Image image;
    image.control = Pattern(1000, 1);
    image.bootdata = Pattern(96 * 1024, 2);  // up to the end of the flash
    WriteFile(ImageBytes(image));
    LogCapture log;

    ASSERT_EQ(LxCleanSensorFW(m_camera), 0) << log.Text();
    EXPECT_TRUE(m_module->LoaderMode()) << "the clean leaves the MCU in its loader";
    EXPECT_EQ(m_loader->Flash(0x0000, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(m_loader->Commands(), (std::vector<uint8_t>{kUnlock, kMassErase}));
    EXPECT_EQ(m_sleep.Sleeps(), (std::vector<std::chrono::nanoseconds>{1s}));

    std::vector<int> progress;
    ASSERT_EQ(Upgrade(&progress), 0) << log.Text();
    EXPECT_EQ(m_loader->Flash(image.controlAddr, image.control.size()), image.control);
    EXPECT_EQ(m_loader->Flash(image.bootdataAddr, image.bootdata.size()), image.bootdata);
    EXPECT_EQ(m_loader->Flash(image.control.size(), 1), std::vector<uint8_t>{0xFF});
    EXPECT_FALSE(m_module->LoaderMode()) << "back in the application";
    EXPECT_EQ(m_sleep.Sleeps().back(), 300ms);

    // 0..44 over the 8 control packets, 50..98 over the 768 bootdata packets, then 100.
    ASSERT_EQ(progress.size(), 8u + 768u + 1u);
    EXPECT_EQ(std::vector<int>(progress.begin(), progress.begin() + 9),
              (std::vector<int>{0, 6, 12, 19, 25, 32, 38, 44, 50}));
    EXPECT_EQ(progress[progress.size() - 2], 98);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    // The control part twice, the bootdata in ranges of at most 64 KiB.
    using Range = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(
        Verifications(),
        (std::vector<Range>{{0x0000, 1000}, {0x0000, 1000}, {0x8000, 0x10000}, {0x18000, 0x8000}}));
    EXPECT_TRUE(log.Contains("] Bin Version: 1.2.3.4"));
    EXPECT_TRUE(log.Contains("] Control Addr: 0x00000000, Len: 0x000003e8"));
    EXPECT_TRUE(log.Contains("] Bootdata Addr: 0x00008000, Len: 0x00018000"));
    EXPECT_TRUE(log.Contains("] Verification bootdata done"));
    EXPECT_FALSE(log.Contains(kPasswordHex)) << "the password is never logged";
}

TEST_P(ZemsUpgradeTest, PacketsSplitAtOneHundredTwentyEightBytes) {
    Image image;
    image.controlAddr = 0x1000;
    image.control = Pattern(129, 3);
    image.bootdata.clear();  // an empty bootdata part sends nothing
    WriteFile(ImageBytes(image));
    ASSERT_EQ(LxCleanSensorFW(m_camera), 0);
    m_loader->ClearExchanges();
    ASSERT_EQ(Upgrade(), 0);

    std::vector<std::pair<uint8_t, uint32_t>> programs;  // register low byte, address
    for (const sim::LoaderExchange& exchange : m_loader->Exchanges()) {
        if (exchange.command == kProgram) {
            programs.emplace_back(exchange.packet[1], ReadLittleEndian32(&exchange.packet[4]));
        }
    }
    EXPECT_EQ(programs,
              (std::vector<std::pair<uint8_t, uint32_t>>{{0x85, 0x1000}, {0x06, 0x1080}}));
    EXPECT_EQ(m_loader->Commands(), (std::vector<uint8_t>{kProgram, kProgram, kVerify, kVerify}));
    EXPECT_EQ(m_loader->Flash(0x1000, 129), image.control);
}

TEST_P(ZemsUpgradeTest, WithoutAPasswordTheCleanIsRefusedBeforeTheModuleIsTouched) {
    for (const char* setting : {static_cast<const char*>(nullptr), "", "0011", "zz"}) {
        SCOPED_TRACE(setting == nullptr ? "unset" : setting);
        if (setting == nullptr) {
            unsetenv("LENTARASDK_BSL_PASSWORD");
        } else {
            setenv("LENTARASDK_BSL_PASSWORD", setting, 1);
        }
        LogCapture log;
        EXPECT_EQ(LxCleanSensorFW(m_camera), -1);
        EXPECT_TRUE(log.Contains("LENTARASDK_BSL_PASSWORD")) << log.Text();
        EXPECT_FALSE(m_module->LoaderMode());
        EXPECT_TRUE(m_loader->Exchanges().empty());
    }

    // A password the loader does not know: the unlock answer refuses it.
    setenv("LENTARASDK_BSL_PASSWORD", std::string(64, 'e').c_str(), 1);
    LogCapture log;
    EXPECT_EQ(LxCleanSensorFW(m_camera), -1);
    EXPECT_EQ(m_loader->Commands(), std::vector<uint8_t>{kUnlock});
    EXPECT_FALSE(m_loader->Unlocked());
    EXPECT_FALSE(log.Contains(std::string(64, 'e')));
}

// The upgrade programs into the flash the clean has just erased: an image that the flash cannot
// hold, or whose parts would be programmed one over the other, must be refused before the first
// packet rather than found out at a verification.
TEST_P(ZemsUpgradeTest, ImagesWhosePartsLieOutsideTheFileOrTheFlashSendNothing) {
    std::vector<uint8_t> wrapsIn32Bits = ImageBytes({0, Pattern(16, 1), 0x8000, {}});
    WriteLittleEndian32(&wrapsIn32Bits[16], 0xFFFFFFF0);  // 20 + 16 + this wraps to 20
    const std::vector<uint8_t> pastAddressSpace =
        ImageBytes({0xFFFFFF80, Pattern(0x100, 1), 0, {}});
    std::vector<uint8_t> shortBootdata = ImageBytes({0, Pattern(16, 1), 0x8000, Pattern(8, 2)});
    shortBootdata.pop_back();
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"ten bytes", Pattern(10, 0), "] Failed to read BinInfo"},
        {"lengths wrap", wrapsIn32Bits, "its parts run past its"},
        {"bootdata one byte short", shortBootdata, "its parts run past its"},
        {"address wraps", pastAddressSpace,
         "its control part (0x100 bytes at 0xffffff80) runs past the 131072-byte MCU flash"},
        {"control part one byte past the flash",
         ImageBytes({0x1FF00, Pattern(0x101, 1), 0x20000, {}}),
         "its control part (0x101 bytes at 0x1ff00) runs past the 131072-byte MCU flash"},
        {"bootdata part one byte past the flash",
         ImageBytes({0, Pattern(16, 1), 0x1FFF0, Pattern(0x11, 2)}),
         "its bootdata part (0x11 bytes at 0x1fff0) runs past the 131072-byte MCU flash"},
        {"bootdata part after the flash", ImageBytes({0, Pattern(16, 1), 0x20001, {}}),
         "its bootdata part (0x0 bytes at 0x20001) runs past the 131072-byte MCU flash"},
        {"bootdata part inside the control part",
         ImageBytes({0, Pattern(300, 1), 0x100, Pattern(200, 2)}),
         "its control part does not end before its bootdata part starts"},
        {"bootdata part before the control part",
         ImageBytes({0x10000, Pattern(300, 1), 0x8000, Pattern(200, 2)}),
         "its control part does not end before its bootdata part starts"},
        // Nothing to program: leaving the loader would restart the MCU into the erased flash.
        {"both parts empty", ImageBytes({0, {}, 0x8000, {}}),
         "] Failed to program firmware file " + m_path + ": both its parts are empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case from the erased flash in the loader, whatever the one before did.
        ASSERT_EQ(LxCleanSensorFW(m_camera), 0);
        WriteFile(c.bytes);
        m_loader->ClearExchanges();
        LogCapture log;
        EXPECT_EQ(Upgrade(), -1);
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        EXPECT_TRUE(m_loader->Exchanges().empty());
        EXPECT_TRUE(m_module->LoaderMode());
    }
    std::remove(m_path.c_str());
    LogCapture log;
    EXPECT_EQ(Upgrade(), -1);
    EXPECT_TRUE(log.Contains("] Open Bootdata File Fail! binfile path=" + m_path));
}

// An empty part sends no program packet and takes no flash, wherever its address lies: only the
// part with bytes is programmed, and the image is taken whole. A control part may end exactly at
// the flash's end.
TEST_P(ZemsUpgradeTest, AnEmptyPartTakesNoFlash) {
    using Range = std::pair<uint32_t, uint32_t>;
    const struct {
        const char* name;
        Image image;
        std::vector<Range> verified;
    } cases[] = {
        {"control only, its empty bootdata part at 0",
         {0x1000, Pattern(300, 1), 0x0000, {}},
         {{0x1000, 300}, {0x1000, 300}}},
        {"bootdata only, its empty control part after it",
         {0x1F000, {}, 0x8000, Pattern(200, 2)},
         {{0x1F000, 0}, {0x1F000, 0}, {0x8000, 200}}},
        {"control part ending at the flash's end",
         {0x1F000, Pattern(0x1000, 3), 0x20000, {}},
         {{0x1F000, 0x1000}, {0x1F000, 0x1000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(LxCleanSensorFW(m_camera), 0);
        WriteFile(ImageBytes(c.image));
        m_loader->ClearExchanges();
        LogCapture log;
        std::vector<int> progress;
        ASSERT_EQ(Upgrade(&progress), 0) << log.Text();
        EXPECT_EQ(Verifications(), c.verified);
        const Image& image = c.image;
        EXPECT_EQ(m_loader->Flash(image.controlAddr, image.control.size()), image.control);
        EXPECT_EQ(m_loader->Flash(image.bootdataAddr, image.bootdata.size()), image.bootdata);
        EXPECT_FALSE(m_module->LoaderMode()) << "back in the application";
        EXPECT_EQ(progress.back(), 100);
    }
}

// Files that are no image are refused quickly with a message and send nothing: a directory (whose
// read fails), an endless device, a file larger than the preamble and the MCU flash. The largest
// image the flash holds is still taken.
TEST_P(ZemsUpgradeTest, FilesTheFlashCannotHoldAreRefusedBeforeTheyAreRead) {
    ASSERT_EQ(LxCleanSensorFW(m_camera), 0);
    const std::string folder = m_path + ".d";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    WriteFile(ImageBytes({0, Pattern(0x100, 1), 0x100, Pattern(0x20000 - 0x100 + 1, 2)}));
    const struct {
        const char* name;
        std::string path;
        std::string message;
    } cases[] = {
        {"a directory", folder, "Failed to read firmware file " + folder + ": Is a directory"},
        {"an endless device", "/dev/zero",
         "Failed to program firmware file /dev/zero: more bytes than the preamble and the "
         "131072-byte MCU flash hold"},
        {"one byte more than the flash", m_path,
         "its 131093 bytes are more than the preamble and the 131072-byte MCU flash hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_loader->ClearExchanges();
        LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(LxUpgradeSensorFW(m_camera, c.path, nullptr), -1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        EXPECT_TRUE(m_loader->Exchanges().empty());
    }
    rmdir(folder.c_str());

    WriteFile(ImageBytes({0, Pattern(0x100, 1), 0x100, Pattern(0x20000 - 0x100, 2)}));
    EXPECT_EQ(Upgrade(), 0);
}

// One exchange failing, of the clean (exchanges: 1 unlock, 2 mass erase) or of the upgrade of a
// 200-byte control part and a 300-byte bootdata part (1-2 program control, 3-4 verify control,
// 5-7 program bootdata, 8 verify bootdata).
struct ExchangeFault {
    const char* name;
    bool clean;  // the fault hits the clean, else the upgrade after a clean
    unsigned nth;
    LoaderFault fault;
    int value;
    int result;
    const char* message;  // a fragment of the failure's message
    // A failure told by the camera's name alone: the exchange whose own line tells it.
    const char* exchange = nullptr;
};

const ExchangeFault kExchangeFaults[] = {
    {"unlock refused", true, 1, LoaderFault::Nack, 0x52, -1, nullptr, "unlock acknowledgement"},
    {"unlock answer refuses", true, 1, LoaderFault::WrongAnswer, 0x02, -1, nullptr,
     "unlock answer"},
    {"unlock write fails", true, 1, LoaderFault::FailWrite, 0, -1,
     "Failed to write the unlock packet"},
    {"unlock acknowledgement read fails", true, 1, LoaderFault::FailAckRead, 0, -1,
     "Failed to read the unlock acknowledgement"},
    {"erase refused", true, 2, LoaderFault::Nack, 0, -1, nullptr, "erase acknowledgement"},
    {"erase answer refuses", true, 2, LoaderFault::WrongAnswer, 0, -1, nullptr, "erase answer"},
    {"erase answer of another kind", true, 2, LoaderFault::WrongResponse, 0x31, -1, nullptr,
     "erase answer"},
    // The unlock's good answer must not pass for the erase's.
    {"erase answer read fails", true, 2, LoaderFault::FailAnswerRead, 0, -1,
     "Failed to read the mass erase answer"},
    {"program refused", false, 2, LoaderFault::Nack, 0, -1, nullptr, "program acknowledgement"},
    {"program answer refuses", false, 1, LoaderFault::WrongAnswer, 0, -1, nullptr,
     "program answer"},
    {"program write fails", false, 2, LoaderFault::FailWrite, 0, -1,
     "Failed to write the program data packet"},
    {"program answer read fails", false, 2, LoaderFault::FailAnswerRead, 0, -1,
     "Failed to read the program data answer"},
    {"first control verification mismatch only", false, 3, LoaderFault::WrongAnswer, 0, 0, nullptr},
    {"second control verification mismatch", false, 4, LoaderFault::WrongAnswer, 0, -1,
     "] verificationResponse: 0x"},
    {"second control verification refused", false, 4, LoaderFault::Nack, 0, -1,
     "] verificationResponse[0] is not 0x00, it is 0x55"},
    {"second control verification of another kind", false, 4, LoaderFault::WrongResponse, 0x3B, -1,
     "] verificationResponse[4] is not 0x32, it is 0x3b"},
    // The first verification's good answer must not pass for the second's.
    {"second control verification read fails", false, 4, LoaderFault::FailAnswerRead, 0, -1,
     "Failed to read the verification answer"},
    {"bootdata program refused", false, 6, LoaderFault::Nack, 0, -1, nullptr,
     "program acknowledgement"},
    {"bootdata program answer refuses", false, 7, LoaderFault::WrongAnswer, 0, -1, nullptr,
     "program answer"},
    {"bootdata verification mismatch", false, 8, LoaderFault::WrongAnswer, 0, -1,
     "] verificationCRC: 0x"},
    // The acknowledgement in lower-case hexadecimal digits.
    {"bootdata verification refused", false, 8, LoaderFault::Nack, 0xAB, -1,
     "] verificationResponse[0] is not 0x00, it is 0xab"},
};

// The "[function][line]" of the captured line whose message is `name` alone; empty when there is
// none.
std::string NamedFailure(const std::string& text, const std::string& name) {
    const std::string tail = "] " + name;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (line.size() <= tail.size() ||
            line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
            continue;
        }
        const size_t end = line.size() - tail.size();  // the line number's "]"
        const size_t number = line.rfind('[', end);
        const size_t function = number == 0 || number == std::string::npos
                                    ? std::string::npos
                                    : line.rfind('[', number - 1);
        if (function != std::string::npos) {
            return line.substr(function, end + 1 - function);
        }
    }
    return {};
}

TEST_P(ZemsUpgradeTest, EachFailedExchangeStopsAtItsStep) {
    std::map<std::string, std::string> lines;  // exchange -> "[function][line]" of its failure
    Image image;
    image.control = Pattern(200, 4);
    image.bootdata = Pattern(300, 5);
    WriteFile(ImageBytes(image));
    for (const ExchangeFault& c : kExchangeFaults) {
        SCOPED_TRACE(c.name);
        m_module->SetLoaderMode(false);
        m_loader->ClearExchanges();
        if (!c.clean) {
            ASSERT_EQ(LxCleanSensorFW(m_camera), 0);
            m_loader->ClearExchanges();
        }
        // The MIPI control channel tries a failed transfer again: a write fails for good only
        // when each attempt does, and each attempt reaches the loader as a packet.
        const unsigned attempts = c.fault == LoaderFault::FailWrite && !Usb() ? kMipiAttempts : 1;
        for (unsigned attempt = 0; attempt < attempts; ++attempt) {
            m_loader->InjectAt(c.nth + attempt, c.fault, c.value);
        }
        LogCapture log;
        const int result = c.clean ? LxCleanSensorFW(m_camera) : Upgrade();
        EXPECT_EQ(result, c.result) << log.Text();
        if (c.result == 0) {
            EXPECT_EQ(m_loader->Exchanges().size(), 8u);
            EXPECT_FALSE(m_module->LoaderMode());
            continue;
        }
        EXPECT_EQ(m_loader->Exchanges().size(), c.nth + attempts - 1)
            << "nothing is sent after the failure";
        EXPECT_TRUE(m_module->LoaderMode()) << "a failure leaves the MCU in its loader";
        if (c.message != nullptr) {
            EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        } else {
            // The refusal names the camera, at the line of its exchange.
            const std::string line = NamedFailure(log.Text(), m_record.deviceName);
            EXPECT_FALSE(line.empty()) << log.Text();
            EXPECT_EQ(line.rfind(c.clean ? "[CleanSensorFW][" : "[ProgramBSLData][", 0), 0u)
                << line;
            const auto told = lines.emplace(c.exchange, line).first;
            EXPECT_EQ(told->second, line) << "each exchange keeps its one line";
        }
        m_loader->ClearFaults();
    }
    // The line alone tells which of the six exchanges failed.
    std::set<std::string> distinct;
    for (const auto& told : lines) {
        distinct.insert(told.second);
    }
    EXPECT_EQ(lines.size(), 6u);
    EXPECT_EQ(distinct.size(), lines.size());
}

INSTANTIATE_TEST_SUITE_P(Families, ZemsUpgradeTest,
                         ::testing::Values(sim::ModuleKind::Vur, sim::ModuleKind::ZemsMipi),
                         zemsmodule::KindName);

}  // namespace
