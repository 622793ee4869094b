// The legacy bootdata paths through the exports: the header readers of files, the module's
// header read, the bridge's programming mode, the EEPROM erase, download and verification (behind
// the USB bridge and "Direct" on a bare i2c-dev bus, the EEPROM split over two addresses with
// 128-byte pages), and the MCU path through the simulated bootstrap loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AP1302Model.h"
#include "BootdataBytes.h"
#include "BootstrapLoaderModel.h"
#include "LegacyCameraFixture.h"
#include "LegacyFirmwareFiles.h"
#include "PagedEeprom.h"
#include "camera/formats/ByteOrder.h"
#include "camera/formats/LxBootdataHeader.h"

namespace {

using namespace std::chrono_literals;
using legacyfiles::Bytes;
using legacyfiles::McuImage;
using legacyfiles::Pattern;
using legacyfiles::TempFile;
using sim::LoaderFault;

constexpr int kBus = 3;

// A bootdata file: an erased version-3 header (no fuse ID, no checksums) and content after it.
Bytes BootdataFile(size_t size) {
    Bytes bytes = Pattern(size, 9);
    Bytes header = bootdatabytes::HeaderV3Bytes();
    std::fill(header.begin() + 5, header.begin() + 21, 0xFF);
    bootdatabytes::PutLE(header, 101, 0xFFFF, 2);
    bootdatabytes::PutLE(header, 123, 0xFFFF, 2);
    std::copy(header.begin(), header.end(), bytes.begin());
    return bytes;
}

Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + static_cast<long>(from),
                 bytes.begin() + static_cast<long>(from + count));
}

// The header bytes with both checksums computed over them.
Bytes WithChecksums(Bytes bytes) {
    HeaderV3Checksums checksums;
    ComputeHeaderV3Checksums(bytes.data(), bytes.size(), checksums);
    WriteLittleEndian16(&bytes[101], checksums.fixChecksum);
    WriteLittleEndian16(&bytes[123], checksums.totalChecksum);
    return bytes;
}

// ---- Headers from files ----

TEST(BootdataFileTest, HeaderReadersTakeTheRecordAndFailOnShortOrMissingFiles) {
    LrLogCapture log;
    const Bytes v2 = bootdatabytes::HeaderV2Bytes();
    const Bytes v3 = bootdatabytes::HeaderV3Bytes();
    TempFile v2File("v2.bin", v2);
    TempFile v3File("v3.bin", v3);
    McuImage image;
    image.control = Pattern(300, 1);
    image.bootdata = v3;
    TempFile imageFile("image.bin", ImageBytes(image));

    LrHeader header{};
    ASSERT_EQ(LcGetBootdataHeaderFromFile(&header, v2File.Path()), 0);
    EXPECT_EQ(HeaderProductName(header), "LX-ZEMI-01");
    LrHeaderV3 headerV3{};
    auto stored = [](const LrHeaderV3& record) {
        const auto bytes = EncodeHeaderV3(record);
        return Bytes(bytes.begin(), bytes.end());
    };
    ASSERT_EQ(LcGetBootdataHeaderV3FromFile(&headerV3, v3File.Path()), 0);
    EXPECT_EQ(stored(headerV3), v3);
    headerV3 = LrHeaderV3{};
    ASSERT_EQ(LcGetZEMSBootdataHeaderV3FromFile(&headerV3, imageFile.Path()), 0);
    EXPECT_EQ(stored(headerV3), v3);
    EXPECT_TRUE(log.Contains("[LcGetZEMSBootdataHeaderV3FromFile]"));
    EXPECT_TRUE(log.Contains("] Bin file verison: 1.2.3.4"));

    // A file shorter than its record, and a control part that runs past the end, fail.
    TempFile shortV2("short.bin", Slice(v2, 0, 143));
    EXPECT_EQ(LcGetBootdataHeaderFromFile(&header, shortV2.Path()), -1);
    TempFile shortV3("short3.bin", Slice(v3, 0, 124));
    EXPECT_EQ(LcGetBootdataHeaderV3FromFile(&headerV3, shortV3.Path()), -1);
    image.control.resize(1000);
    image.controlLen = 0x100000;
    TempFile lying("lying.bin", ImageBytes(image));
    EXPECT_EQ(LcGetZEMSBootdataHeaderV3FromFile(&headerV3, lying.Path()), -1);
    TempFile preamble("preamble.bin", Bytes(12, 0));
    EXPECT_EQ(LcGetZEMSBootdataHeaderV3FromFile(&headerV3, preamble.Path()), -1);
    EXPECT_EQ(log.Count("Failed to read header from file"), 3);

    const std::string missing = ::testing::TempDir() + "no-such-bootdata.bin";
    EXPECT_EQ(LcGetBootdataHeaderFromFile(&header, missing.c_str()), -1);
    EXPECT_TRUE(log.Contains("] Open Bootdata File Fail! binfile path=" + missing));
    EXPECT_EQ(LcGetBootdataHeaderV3FromFile(nullptr, v3File.Path()), -1);
}

// ---- Behind the USB bridge ----

class EepromBootdataTest : public LegacyCameraTest {
protected:
    // An opened camera on a REZ module with a paged EEPROM whose header is version 3, and the
    // ISP and sensor that give the sensor's fuse ID.
    void Build() {
        CreateCamera(LegacyModule::UsbRez);
        m_eeprom = &sim::PlugPagedEeprom(*m_module);
        m_eeprom->Fill(0, bootdatabytes::HeaderV3Bytes());
        sim::PlugAP1302(*m_module).Set16(0x0000, 0x0265);
        sim::PlugImageSensor(*m_module, 0x0A5A, 0x3800)
            .SetFuseWords({0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888});
        ASSERT_EQ(LcOpen(m_camera, 0), 0);
        m_eeprom->ClearWriteCycles();
        ClearLogs();
    }

    sim::PagedEeprom* m_eeprom = nullptr;
};

TEST_F(EepromBootdataTest, EraseThenDownloadWritesThePagesAndCompletesTheHeader) {
    Build();
    m_eeprom->Fill(0x10080, {0xA5});  // beyond the erase
    LrLogCapture log;
    ASSERT_EQ(LcClearISPBootdata(m_camera), 0) << log.Text();
    EXPECT_EQ(m_eeprom->WriteCycles().size(), 513u);
    EXPECT_EQ(m_eeprom->Bytes(0, 0x10080), Bytes(0x10080, 0xFF));
    EXPECT_EQ(m_eeprom->Bytes(0x10080, 1), Bytes{0xA5}) << "the upper 64 KiB stay";

    const Bytes file = BootdataFile(65600);
    TempFile path("eeprom.bin", file);
    m_eeprom->ClearWriteCycles();
    ASSERT_EQ(LcDownloadBootdata(m_camera, path.Path()), 0) << log.Text();
    const std::vector<sim::EepromWriteCycle> cycles = m_eeprom->WriteCycles();
    ASSERT_GE(cycles.size(), 513u);
    EXPECT_EQ(cycles[511].address, 0xFF80u);
    EXPECT_EQ(cycles[512].address, 0x10000u) << "the last page goes to the upper address";
    EXPECT_EQ(cycles[512].length, 64u);

    // The content as the file has it; the header with the sensor's fuse ID and its checksums.
    Bytes expected = file;
    const Bytes fuse = {0x88, 0x88, 0x77, 0x77, 0x66, 0x66, 0x55, 0x55,
                        0x44, 0x44, 0x33, 0x33, 0x22, 0x22, 0x11, 0x11};
    std::copy(fuse.begin(), fuse.end(), expected.begin() + 5);
    const Bytes header = WithChecksums(Slice(expected, 0, 125));
    std::copy(header.begin(), header.end(), expected.begin());
    EXPECT_EQ(m_eeprom->Bytes(0, file.size()), expected);
    for (const char* step :
         {"] Bootdata size: 65600", "] Get Unique Sensor ID: 88887777666655554444333322221111",
          "] Get Header Fuse ID: 88887777666655554444333322221111",
          "] Calculate CheckSum of Fixed Section...", "] Fixed Checksum: 0x",
          "] Total Checksum: 0x", "] DownloadBootdata Completed."}) {
        EXPECT_TRUE(log.Contains(step)) << step;
    }
    EXPECT_TRUE(log.Contains("[DownloadBootdata]"));

    // A written header keeps its fuse ID through a second download.
    TempFile again("again.bin", expected);
    ASSERT_EQ(LcDownloadBootdata(m_camera, again.Path()), 0);
    EXPECT_EQ(m_eeprom->Bytes(0, expected.size()), expected);
}

TEST_F(EepromBootdataTest, EveryTransferFailureAndOversizedFileFails) {
    Build();
    TempFile file("small.bin", BootdataFile(1000));
    LrLogCapture log;
    m_eeprom->FailWrite(3);
    EXPECT_EQ(LcDownloadBootdata(m_camera, file.Path()), -1);
    EXPECT_TRUE(log.Contains("] GenI2CWrite fail: "));
    EXPECT_FALSE(log.Contains("DownloadBootdata Completed."));
    m_eeprom->FailWrite(7);
    EXPECT_EQ(LcClearISPBootdata(m_camera), -1);

    // Larger than the two halves, by its size or by what it gives (/dev/zero states none):
    // refused before the first write, without reading it whole.
    TempFile huge("huge.bin", Bytes(0x20001, 0x11));
    m_eeprom->ClearWriteCycles();
    for (const char* path : {huge.Path(), "/dev/zero"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(LcDownloadBootdata(m_camera, path), -1);
        EXPECT_TRUE(log.Contains(std::string("] Failed to read bootdata file ") + path +
                                 ": larger than the 131072 bytes the EEPROM holds"))
            << log.Text();
    }
    EXPECT_TRUE(m_eeprom->WriteCycles().empty());
    TempFile empty("empty.bin", {});
    EXPECT_EQ(LcDownloadBootdata(m_camera, empty.Path()), -1);
    EXPECT_TRUE(log.Contains("] Bootdata is empty"));

    // A header that cannot be read is a failure, not an all-zero header.
    m_eeprom->Fill(0, bootdatabytes::HeaderV3Bytes());
    LrHeaderV3 header{};
    m_eeprom->FailRead(1);
    EXPECT_EQ(LcGetBootdataHeaderV3(m_camera, &header), -1);
    LrHeader headerV2{};
    m_eeprom->FailRead(1);
    EXPECT_EQ(LcGetBootdataHeader(m_camera, &headerV2), -1);
    EXPECT_EQ(LcGetBootdataHeaderV3(m_camera, &header), 0);
    EXPECT_EQ(header.headerVersion, 3);
}

TEST_F(EepromBootdataTest, AHeaderVersionThatCannotBeReadFailsTheDownload) {
    // Read at once after the pages are written; without it neither the fuse ID nor the
    // checksums are written, and the file's erased ones would stay behind a success.
    Build();
    TempFile file("unread.bin", BootdataFile(1000));
    LrLogCapture log;
    m_eeprom->FailRead(1);
    EXPECT_EQ(LcDownloadBootdata(m_camera, file.Path()), -1);
    EXPECT_TRUE(log.Contains("] Failed to read the header version of the written bootdata"))
        << log.Text();
    EXPECT_FALSE(log.Contains("DownloadBootdata Completed."));
}

TEST_F(EepromBootdataTest, ProgramModeGoesThroughTheBridge) {
    Build();
    EXPECT_EQ(LcGotoProgramMode(m_camera), 0);
    EXPECT_EQ(Bridge().ProgramModeRequests(), 1u);
    Bridge().Faults().StopAnswering(EPIPE);
    LrLogCapture log;
    EXPECT_EQ(LcGotoProgramMode(m_camera), -1);
    EXPECT_TRUE(log.Contains("Write extension fail: Broken pipe"));
}

// ---- Direct, on a bare bus ----

class DirectBootdataTest : public LegacyCameraTest {
protected:
    // A board whose only device is /dev/i2c-3 onto a REZ module's bus, and a camera object that
    // never opened a node.
    void SetUp() override {
        m_module = std::make_shared<sim::CameraModule>(sim::ModuleKind::Rez);
        m_eeprom = &sim::PlugPagedEeprom(*m_module);
        m_board = sim::I2cBusBoard(m_module, kBus);
        m_camera = LcCreateLentaraCamDevice();
    }

    sim::PagedEeprom* m_eeprom = nullptr;
};

TEST_F(DirectBootdataTest, DownloadReadsBackAndVerifyComparesWithTheFile) {
    const Bytes file = BootdataFile(70000);
    TempFile path("direct.bin", file);
    LrLogCapture log;
    ASSERT_EQ(LcDownloadBootdataDirect(m_camera, kBus, path.Path()), 0) << log.Text();
    EXPECT_EQ(m_camera->mipi_cam_flag, 1);
    EXPECT_EQ(m_camera->i2c_idx, kBus);
    Bytes expected = file;
    const Bytes header = WithChecksums(Slice(file, 0, 125));
    std::copy(header.begin(), header.end(), expected.begin());
    EXPECT_EQ(m_eeprom->Bytes(0, file.size()), expected);
    EXPECT_TRUE(log.Contains("] DownloadBootdata Completed. Please Reboot."));

    ASSERT_EQ(LcVerifyBootdataDirect(m_camera, kBus, path.Path()), 0) << log.Text();
    EXPECT_TRUE(log.Contains("[VerifyBootdataDirect]"));
    EXPECT_TRUE(log.Contains("] Bootdata Verification Completed."));

    struct Tamper {
        uint32_t offset;
        const char* message;
    };
    for (const Tamper& t : {Tamper{300, "] Verification failed at address 300"},
                            Tamper{0x10005, "] Verification failed at address 65541"},
                            Tamper{101, "] Fix Checksum verification failed"},
                            Tamper{124, "] Total Checksum verification failed"}}) {
        SCOPED_TRACE(t.message);
        const Bytes kept = m_eeprom->Bytes(t.offset, 1);
        m_eeprom->Fill(t.offset, {static_cast<uint8_t>(kept[0] ^ 0x01)});
        EXPECT_EQ(LcVerifyBootdataDirect(m_camera, kBus, path.Path()), -1);
        EXPECT_TRUE(log.Contains(t.message)) << log.Text();
        m_eeprom->Fill(t.offset, kept);
    }
    // The upper half no longer answers: its pages cannot be compared.
    m_module->Bus().Device(0x55)->Faults().StopAnswering(ENXIO);
    EXPECT_EQ(LcVerifyBootdataDirect(m_camera, kBus, path.Path()), -1);
    EXPECT_EQ(LcDownloadBootdataDirect(m_camera, kBus, path.Path()), -1);
}

TEST_F(DirectBootdataTest, FailuresAndTheErase) {
    LrLogCapture log;
    TempFile empty("empty.bin", {});
    EXPECT_EQ(LcDownloadBootdataDirect(m_camera, kBus, empty.Path()), -1);
    EXPECT_TRUE(log.Contains("] Bootdata size is 0"));
    TempFile huge("huge.bin", Bytes(0x20001, 0));
    m_eeprom->ClearWriteCycles();
    for (const char* path : {huge.Path(), "/dev/zero"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(LcDownloadBootdataDirect(m_camera, kBus, path), -1);
        EXPECT_EQ(LcVerifyBootdataDirect(m_camera, kBus, path), -1);
        EXPECT_EQ(log.Count(std::string("] Failed to read bootdata file ") + path +
                            ": larger than the 131072 bytes the EEPROM holds"),
                  2)
            << log.Text();
    }
    EXPECT_TRUE(m_eeprom->WriteCycles().empty());

    // The header version read after the written pages were read back fails (through the bus's
    // retries too): no checksums, no completion.
    TempFile file("unread.bin", BootdataFile(1000));
    m_eeprom->FailReadsFrom(8 + 1);  // the 8 pages, then the version
    EXPECT_EQ(LcDownloadBootdataDirect(m_camera, kBus, file.Path()), -1);
    EXPECT_TRUE(log.Contains("] Failed to read the header version of the written bootdata"))
        << log.Text();
    EXPECT_FALSE(log.Contains("DownloadBootdata Completed."));
    m_eeprom->ClearFaults();

    m_eeprom->Fill(0x10080, {0xA5});
    ASSERT_EQ(LcClearISPBootdataDirect(m_camera, kBus), 0) << log.Text();
    EXPECT_EQ(m_eeprom->Bytes(0, 0x10080), Bytes(0x10080, 0xFF));
    EXPECT_EQ(m_eeprom->Bytes(0x10080, 1), Bytes{0xA5});
    m_module->Bus().Device(0x54)->Faults().StopAnswering(ENXIO);
    EXPECT_EQ(LcClearISPBootdataDirect(m_camera, kBus), -1);
    EXPECT_TRUE(log.Contains("[ClearISPBootdataDirect]"));
    EXPECT_TRUE(log.Contains("] GenI2CWrite fail: "));
}

// ---- The MCU path ----

class McuBootdataTest : public LegacyCameraTest {
protected:
    void Build() {
        OpenCamera(LegacyModule::UsbZems);
        m_loader = &sim::PlugBootstrapLoader(*m_module, legacyfiles::TestPassword());
        m_loader->SetFlash(0x0000, Pattern(0x20000, 0x5A));
    }

    legacyfiles::PasswordSetting m_password;
    sim::BootstrapLoaderModel* m_loader = nullptr;
};

TEST_F(McuBootdataTest, EraseThenDownloadProgramsVerifiesAndLeavesTheLoader) {
    Build();
    McuImage image;
    image.control = Pattern(300, 1);
    image.bootdata = Pattern(96 * 1024, 2);
    TempFile file("mcu.bin", ImageBytes(image));
    LrLogCapture log;

    ASSERT_EQ(LcClearISPBootdata(m_camera), 0) << log.Text();
    EXPECT_TRUE(m_module->LoaderMode());
    EXPECT_EQ(m_loader->Commands(), (std::vector<uint8_t>{0x21, 0x15}));
    EXPECT_EQ(m_sleep.Sleeps(), (std::vector<std::chrono::nanoseconds>{1s}));
    EXPECT_TRUE(log.Contains("] Unlocked Flash"));
    EXPECT_TRUE(log.Contains("] Mass Erased Flash"));

    m_loader->ClearExchanges();
    ASSERT_EQ(LcDownloadBootdata(m_camera, file.Path()), 0) << log.Text();
    EXPECT_EQ(m_loader->Flash(0x0000, 300), image.control);
    EXPECT_EQ(m_loader->Flash(0x8000, image.bootdata.size()), image.bootdata);
    std::vector<std::pair<uint32_t, uint32_t>> verified;
    for (const sim::LoaderExchange& exchange : m_loader->Exchanges()) {
        if (exchange.command == 0x26) {
            verified.emplace_back(ReadLittleEndian32(&exchange.packet[4]),
                                  ReadLittleEndian32(&exchange.packet[8]));
        }
    }
    using Range = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(verified,
              (std::vector<Range>{{0, 300}, {0, 300}, {0x8000, 0x10000}, {0x18000, 0x8000}}));
    EXPECT_FALSE(m_module->LoaderMode()) << "back in the application";
    EXPECT_EQ(m_sleep.Sleeps().back(), 300ms);
    for (const char* step :
         {"] Bin Version: 01.02.03.04", "] Control Addr: 0x00000000, Len: 0x0000012c",
          "] Bootdata Addr: 0x00008000, Len: 0x00018000", "] Flashed Control Part",
          "] Verification Flash", "] Flashed Bootdata Part",
          "] Verification Flashed Bootdata Part"}) {
        EXPECT_TRUE(log.Contains(step)) << step;
    }
    EXPECT_FALSE(log.Contains(legacyfiles::kPasswordHex));
}

TEST_F(McuBootdataTest, EachRefusedStepFailsWithItsMessage) {
    struct Case {
        bool erase;  // the failure is in the erase (else in the download)
        unsigned exchange;
        LoaderFault fault;
        int value;
        const char* message;
    };
    const Case cases[] = {
        {true, 1, LoaderFault::WrongAnswer, 0x05, "] Unlock Error"},
        {true, 1, LoaderFault::Nack, 0, "] Unlock Flash Fail: status = 0x55!"},
        {true, 1, LoaderFault::Nack, 0xAB, "] Unlock Flash Fail: status = 0xab!"},  // lower case
        {true, 1, LoaderFault::FailWrite, 0, "] Failed to write unlock command"},
        {true, 2, LoaderFault::WrongAnswer, 0, "] Mass Erase Error"},
        {true, 2, LoaderFault::Nack, 0x52, "] Mass Erase Flash Fail: status = 0x52!"},
        {false, 2, LoaderFault::WrongAnswer, 0, "] Program Error: address = 0x00000080"},
        {false, 1, LoaderFault::FailAnswerRead, 0, "] Failed to read program info for control"},
        {false, 4, LoaderFault::WrongResponse, 0, "] Verification Error"},
        {false, 5, LoaderFault::WrongAnswer, 0, "] memory CRC: 0x"},
        {false, 6, LoaderFault::Nack, 0x54, "] Program Flash Fail: status = 0x54!"},
        {false, 8, LoaderFault::WrongAnswer, 0, "] Verification Fail"},
    };
    Build();
    McuImage image;
    image.control = Pattern(300, 1);
    image.bootdata = Pattern(200, 2);
    TempFile file("faults.bin", ImageBytes(image));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        m_loader->ClearFaults();
        LrLogCapture log;
        if (c.erase) {
            m_loader->InjectAt(c.exchange, c.fault, c.value);
            EXPECT_EQ(LcClearISPBootdata(m_camera), -1);
        } else {
            ASSERT_EQ(LcClearISPBootdata(m_camera), 0);
            m_loader->InjectAt(c.exchange, c.fault, c.value);
            EXPECT_EQ(LcDownloadBootdata(m_camera, file.Path()), -1);
        }
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        EXPECT_TRUE(m_module->LoaderMode()) << "left in the loader for a new attempt";
    }

    // An image beyond the MCU's flash is refused before its first packet, and so is a file
    // longer than any image the flash can take (read no further than that).
    image.bootdataAddr = 0x1FF80;
    TempFile beyond("beyond.bin", ImageBytes(image));
    ASSERT_EQ(LcClearISPBootdata(m_camera), 0);
    m_loader->ClearExchanges();
    LrLogCapture log;
    EXPECT_EQ(LcDownloadBootdata(m_camera, beyond.Path()), -1);
    EXPECT_TRUE(log.Contains("] Bootdata program length is incorrect"));
    image.bootdataAddr = 0x8000;
    image.bootdataLen = 200;
    image.bootdata.resize(0x20000);
    TempFile longer("longer.bin", ImageBytes(image));
    for (const char* path : {longer.Path(), "/dev/zero"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(LcDownloadBootdata(m_camera, path), -1);
        EXPECT_TRUE(log.Contains(std::string("] Failed to read bootdata file ") + path +
                                 ": larger than the 131092 bytes an image for the MCU flash may "
                                 "have"))
            << log.Text();
    }
    EXPECT_TRUE(m_loader->Exchanges().empty());
}

// An empty part sends no program packet and takes no flash, wherever its address lies; an image
// with nothing to program is refused before the first packet, the loader left for a new attempt
// (leaving it would restart the MCU into the flash the erase has just cleared).
TEST_F(McuBootdataTest, AnEmptyPartTakesNoFlashAndAnImageWithNoneIsRefused) {
    Build();
    const struct {
        const char* name;
        McuImage image;
        int result;
    } cases[] = {
        {"control only, its empty bootdata part at 0", {0x1000, Pattern(300, 1), 0x0000, {}}, 0},
        {"bootdata only, its empty control part after it",
         {0x1F000, {}, 0x8000, Pattern(200, 2)},
         0},
        {"both parts empty", {0x0000, {}, 0x8000, {}}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file("empty-part.bin", ImageBytes(c.image));
        ASSERT_EQ(LcClearISPBootdata(m_camera), 0);
        m_loader->ClearExchanges();
        LrLogCapture log;
        EXPECT_EQ(LcDownloadBootdata(m_camera, file.Path()), c.result) << log.Text();
        if (c.result != 0) {
            EXPECT_TRUE(log.HasLine("error", "DownloadBootdata", "No bootdata found in the file"))
                << log.Text();
            EXPECT_TRUE(m_loader->Exchanges().empty());
            EXPECT_TRUE(m_module->LoaderMode());
            continue;
        }
        EXPECT_EQ(m_loader->Flash(c.image.controlAddr, c.image.control.size()), c.image.control);
        EXPECT_EQ(m_loader->Flash(c.image.bootdataAddr, c.image.bootdata.size()), c.image.bootdata);
        EXPECT_FALSE(m_module->LoaderMode());
    }
}

// ---- Where the header is ----

// A MIPI ZEMI module whose driver reports its header EEPROM at 0x50 (control 0x0098092D) while
// nothing answers at 0x54: the version is read there, the pages go to 0x50 and 0x51, and the
// fuse ID and the checksums are patched there. A report of 1 falls back to 0x54.
TEST_F(EepromBootdataTest, TheDriversHeaderAddressServesTheWholeDownload) {
    constexpr uint32_t kHeaderAddressControl = 0x0098092D;
    CreateCamera(LegacyModule::MipiZemi);
    sim::ControlInfo reported;
    reported.id = kHeaderAddressControl;
    reported.name = "Header Address";
    reported.maximum = 0x7F;
    reported.defaultValue = 0x50;
    m_module->SensorControls().Add(reported);
    m_eeprom = &sim::PlugPagedEeprom(*m_module);
    m_eeprom->Fill(0, bootdatabytes::HeaderV3Bytes());
    m_module->Bus().AddDevice(0x50, sim::TwoByteAddress()).Map(0x0000, 0xFFFF, *m_eeprom, 0x00000);
    m_module->Bus().AddDevice(0x51, sim::TwoByteAddress()).Map(0x0000, 0xFFFF, *m_eeprom, 0x10000);
    m_module->Bus().Device(0x54)->Faults().StopAnswering(ENXIO);
    m_module->Bus().Device(0x55)->Faults().StopAnswering(ENXIO);
    sim::PlugAP1302(*m_module).Set16(0x0000, 0x0265);
    sim::PlugImageSensor(*m_module, 0x0A5A, 0x3800)
        .SetFuseWords({0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888});
    ASSERT_EQ(LcOpen(m_camera, 0), 1);
    EXPECT_EQ(m_camera->header_addr, 0x50);

    const Bytes file = BootdataFile(70000);
    TempFile path("at50.bin", file);
    LrLogCapture log;
    ASSERT_EQ(LcDownloadBootdata(m_camera, path.Path()), 0) << log.Text();
    Bytes expected = file;
    const Bytes fuse = {0x88, 0x88, 0x77, 0x77, 0x66, 0x66, 0x55, 0x55,
                        0x44, 0x44, 0x33, 0x33, 0x22, 0x22, 0x11, 0x11};
    std::copy(fuse.begin(), fuse.end(), expected.begin() + 5);
    const Bytes header = WithChecksums(Slice(expected, 0, 125));
    std::copy(header.begin(), header.end(), expected.begin());
    EXPECT_EQ(m_eeprom->Bytes(0, file.size()), expected);
    EXPECT_TRUE(log.Contains("] header_addr: 80")) << log.Text();

    m_module->SensorControls().SetValue(kHeaderAddressControl, 1);
    m_module->Bus().Device(0x54)->Faults().Clear();
    log.Clear();
    EXPECT_EQ(m_camera->CheckHeaderVer(), 3);
    EXPECT_EQ(m_camera->header_addr, 0x54);
    EXPECT_TRUE(log.Contains("[debug] [CheckHeaderVer][")) << log.Text();
    EXPECT_TRUE(log.Contains("] Can't get header address by v4l2-ctl"));
}

// Only a version-3 header has checksums computed on the EEPROM: in a file of another version
// bytes 101-102 and 123-124 are compared with the file like every other byte.
TEST_F(DirectBootdataTest, OnlyAVersionThreeHeaderIsComparedWithItsComputedChecksums) {
    Bytes file = Pattern(1000, 3);
    file[0] = 2;
    m_eeprom->Fill(0, file);
    TempFile path("v2.bin", file);
    LrLogCapture log;
    ASSERT_EQ(LcVerifyBootdataDirect(m_camera, kBus, path.Path()), 0) << log.Text();
    EXPECT_TRUE(log.Contains("[debug] [VerifyBootdataDirect][")) << log.Text();
    EXPECT_TRUE(log.Contains("] Bootdata Verification Completed."));
    for (uint32_t offset : {101u, 124u}) {
        SCOPED_TRACE(offset);
        m_eeprom->Fill(offset, {static_cast<uint8_t>(file[offset] ^ 0x01)});
        log.Clear();
        EXPECT_EQ(LcVerifyBootdataDirect(m_camera, kBus, path.Path()), -1);
        EXPECT_TRUE(log.Contains("] Verification failed at address " + std::to_string(offset)))
            << log.Text();
        EXPECT_TRUE(log.Contains("[trace] [VerifyBootdataDirect][")) << log.Text();
        m_eeprom->Fill(offset, {file[offset]});
    }
}

// Each of the four bytes of the answered CRC is compared with the file's.
TEST_F(McuBootdataTest, EveryByteOfTheAnsweredCrcCounts) {
    Build();
    McuImage image;
    image.control = Pattern(300, 1);
    image.bootdata = Pattern(200, 2);
    TempFile file("crc.bin", ImageBytes(image));
    for (int byte = 0; byte < 4; ++byte) {
        SCOPED_TRACE(byte);
        m_loader->ClearFaults();
        ASSERT_EQ(LcClearISPBootdata(m_camera), 0);
        // Exchanges: three program packets, then the control part's two verifications.
        m_loader->InjectAt(5, LoaderFault::WrongCrcByte, byte);
        LrLogCapture log;
        EXPECT_EQ(LcDownloadBootdata(m_camera, file.Path()), -1);
        EXPECT_TRUE(log.Contains("] Verification Fail")) << log.Text();
        EXPECT_TRUE(log.Contains("] bin CRC: 0x"));
    }
}

}  // namespace
