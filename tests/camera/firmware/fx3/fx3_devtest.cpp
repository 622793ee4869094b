// The FX3 layer on the emulated board: devices are found and opened through libusb, every control
// transfer lands in the boot-loader model. Boot image parsing, the RAM, I2C EEPROM and SPI flash
// downloads, the flash-programmer attach, the device table and the public upgrade functions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "BoardPresets.h"
#include "camera/formats/ByteOrder.h"
#include "EmulatedBoard.h"
#include "camera/firmware/fx3/FX3BootDownload.h"
#include "FX3BootLoaderModel.h"
#include "camera/firmware/fx3/FX3ControlTransport.h"
#include "InstantSleep.h"
#include <LentaraSDK/LentaraSDK.h>
#include "LogCapture.h"
#include "camera/cameras/LxLentaraUVCCamera.h"
#include "ModuleBoards.h"
#include "camera/firmware/fx3/cyusb.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// One section of a generated boot image: the load address and the number of 32-bit data words that
// follow its two-word header.
struct Section {
    uint32_t address;
    size_t words;
};

// A boot image: "CY", control byte, 0xB0, the sections (word i of a section is seed + i), the end
// section with the entry and the checksum (plus `checksumDelta`).
Bytes Fx3Image(const std::vector<Section>& sections, uint32_t entry, uint8_t control = 0x00,
               uint32_t checksumDelta = 0) {
    // Four header bytes; the tests change the second byte to break the signature and the fourth to
    // break the image type, and pass `control` to choose the EEPROM size or to set bit 0.
    Bytes image = {'C', 'Y', control, 0xB0};
    // Only data words are summed, never the headers or the end section, and the sum wraps at 2^32.
    uint32_t checksum = 0;
    uint32_t seed = 0x01020304;
    // Every word goes out little-endian, so the tests can patch a count in place with
    // WriteLittleEndian32 at a known byte offset.
    auto put = [&image](uint32_t word) {
        uint8_t bytes[4];
        WriteLittleEndian32(bytes, word);
        image.insert(image.end(), bytes, bytes + 4);
    };
    for (const Section& s : sections) {
        // The word count comes before the address. The first section's data therefore starts at
        // byte 12 (4 header bytes plus 8), which is where the tests slice from and where they
        // overwrite the count to make an image claim more words than it holds.
        put(static_cast<uint32_t>(s.words));
        put(s.address);
        for (size_t i = 0; i < s.words; ++i) {
            // Each word differs from the one before it, so a misplaced or repeated piece shows up
            // in a compare. Example: section 0 word 2 is 0x01020304 + 2 x 0x01010101 = 0x03040506.
            const uint32_t word = seed + static_cast<uint32_t>(i) * 0x01010101u;
            checksum += word;
            put(word);
        }
        // The next section starts from a different seed (0x01020315 for the second), so two
        // sections never hold the same bytes.
        seed += 0x11;
    }
    // The end section is 12 bytes: a zero word count, the entry address, then the checksum.
    // Cutting 12 bytes drops it whole; cutting 4 drops only the checksum.
    put(0);
    put(entry);
    // A non-zero `checksumDelta` makes the stored sum disagree with the data by exactly that
    // amount.
    put(checksum + checksumDelta);
    return image;
}

// An image of exactly `size` bytes (size = 24 + 4 x words).
Bytes SizedImage(size_t size, uint8_t control = 0x00) {
    // One section of (size - 24) / 4 words, plus 4 + 8 + 12 bytes of framing. Example: 100 gives
    // 19 words, and 4 + 8 + 76 + 12 = 100. Callers pass sizes of 24 plus a multiple of four.
    return Fx3Image({{0x40000000, (size - 24) / 4}}, 0x40000000, control);
}

// Zero-fills up to `size`. This models how the code under test rounds an image up to whole EEPROM
// blocks or flash pages before writing it.
Bytes Padded(Bytes bytes, size_t size) {
    bytes.resize(size, 0);
    return bytes;
}

// Copies `count` bytes starting at `from`; the caller keeps from + count within the vector.
Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + static_cast<long>(from),
                 bytes.begin() + static_cast<long>(from + count));
}

// The default vendor 0x04B4 matches the "04b4" lines of the config texts. The tests give 0x00F3 to
// devices they expect to be programmed and 0x00F1 to one that is listed but left alone.
board::UsbCamera Fx3Device(uint16_t productId, const std::string& port, uint16_t vendor = 0x04B4) {
    board::UsbCamera device;
    device.vendorId = vendor;
    device.productId = productId;
    device.manufacturer = "Lentara Imaging";
    device.product = "FX3";
    device.port = port;
    return device;
}

// Stdout and stderr of the code under test.
class Output {
public:
    // Starts capturing both streams at once. The tests keep at most one Output alive at a time,
    // scoping a new one to each case or block.
    Output() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    ~Output() { Finish(); }
    // Runs once; a later call keeps the first capture. Out() and Err() call it, so reading either
    // stream ends the capture of both.
    void Finish() {
        if (!m_done) {
            m_out = testing::internal::GetCapturedStdout();
            m_err = testing::internal::GetCapturedStderr();
            m_done = true;
        }
    }
    const std::string& Out() {
        Finish();
        return m_out;
    }
    const std::string& Err() {
        Finish();
        return m_err;
    }

private:
    bool m_done = false;
    std::string m_out, m_err;
};

// Each test gets its own temporary directory, config file path and environment, plus an optional
// emulated board with the USB devices it needs.
class Fx3Test : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps parallel test processes from sharing files.
        m_dir = fs::temp_directory_path() / ("fx3test-" + std::to_string(getpid()));
        fs::create_directories(m_dir);
        // Points the device layer at a config file inside the test directory that WriteConf fills.
        // A test that never writes it meets a missing file. The previous path is kept so TearDown
        // can put it back.
        m_previousConfig = FX3SetConfigFilePath((m_dir / "cyusb.conf").string());
        // With CYUSB_ROOT unset, the flash programmer image is found only when a test sets the
        // variable to m_dir and writes fx3_images/cyfxflashprog.img beneath it.
        unsetenv("CYUSB_ROOT");
    }
    void TearDown() override {
        // Closes the device table while the board that backs its handles still exists, then
        // restores the path and the environment before deleting the files.
        cyusb_close();
        FX3SetConfigFilePath(m_previousConfig);
        unsetenv("CYUSB_ROOT");
        m_board.reset();
        fs::remove_all(m_dir);
    }
    // Replaces any earlier board. Tests that attach again close the device layer and reset m_board
    // first, so one board exists at a time.
    void Attach(const std::vector<board::UsbCamera>& devices) {
        board::Board description;
        description.usbCameras = devices;
        m_board = std::make_unique<board::EmulatedBoard>(description);
    }
    void WriteConf(const std::string& text) { std::ofstream(m_dir / "cyusb.conf") << text; }
    // Parent directories are created first so nested names such as fx3_images/cyfxflashprog.img
    // can be written. The returned path is what the functions under test are given.
    std::string Write(const std::string& name, const Bytes& bytes) {
        const fs::path path = m_dir / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    // Captures `this`, so the callback must not outlive the fixture. The upgrade and download
    // calls invoke it with each percentage they report.
    std::function<void(int)> Recorder() {
        return [this](int percent) { m_progress.push_back(percent); };
    }
    // Every report before the last is in range and none goes back; the last is 100.
    void ExpectProgressEndsAt100(int ceiling) {
        ASSERT_FALSE(m_progress.empty());
        EXPECT_EQ(m_progress.back(), 100);
        // Only the reports before the last are checked against the ceiling and for order. Example:
        // {0, 40, 30, 100} fails on 30 < 40, while {0, 98, 100} passes with a ceiling of 98.
        for (size_t i = 0; i + 1 < m_progress.size(); ++i) {
            EXPECT_LE(m_progress[i], ceiling);
            if (i > 0) {
                EXPECT_GE(m_progress[i], m_progress[i - 1]);
            }
        }
    }

    // Records each wait the code under test asks for; the tests count the waits and read their
    // durations.
    InstantSleep m_sleep;
    // The boot-loader model for tests that do not create their own; it starts in boot-loader mode
    // unless SetMode says otherwise.
    sim::FX3BootLoaderModel m_fx3;
    fs::path m_dir;
    std::string m_previousConfig;
    std::unique_ptr<board::EmulatedBoard> m_board;
    std::vector<int> m_progress;
};

// ---- Boot image ----

TEST_F(Fx3Test, ImageLoadingChecksSizeSignatureAndType) {
    // `romSize` is checked only when `result` is 0; `message` is the exact text expected on
    // stderr.
    struct Case {
        const char* name;
        Bytes image;
        int result;
        int romSize;
        const char* message;
    };
    // Each bad image differs from a good 100-byte one in a single place: the second signature
    // byte, bit 0 of the control byte, or the type byte 0xB0 turned into 0xB1.
    Bytes noCy = SizedImage(100);
    noCy[1] = 'X';
    Bytes noCode = SizedImage(100, 0x01);
    Bytes notNormal = SizedImage(100);
    notNormal[3] = 0xB1;
    // The control byte chooses the reported size: 0x00 gives 1024, 0x0C gives 65536 and 0x0E gives
    // 131072. Padding to 0x80001 bytes puts the file one byte over the largest image the loader
    // takes.
    const Case cases[] = {
        {"small.img", SizedImage(100, 0x0C), 0, 65536, ""},
        {"large.img", SizedImage(100, 0x0E), 0, 131072, ""},
        {"smallest.img", SizedImage(100, 0x00), 0, 1024, ""},
        {"huge.img", Padded(SizedImage(100), 0x80001), -2, 0,
         "Error: File size exceeds maximum firmware image size\n"},
        {"nocy.img", noCy, -4, 0, "Error: Image does not have 'CY' at start.\n"},
        {"short.img", {'C'}, -4, 0, "Error: Image does not have 'CY' at start.\n"},
        {"nocode.img", noCode, -5, 0, "Error: Image does not contain executable code\n"},
        {"type.img", notNormal, -6, 0, "Error: Not a normal FW binary with checksum\n"},
    };
    // One buffer of the maximum image size is reused for every case. A successful load must leave
    // the file's bytes in it unchanged, and `fileSize` must match the file length.
    std::vector<unsigned char> buffer(kFx3MaxImageSize, 0);
    for (const Case& c : cases) {
        const std::string path = Write(c.name, c.image);
        int romSize = 0;
        int fileSize = 0;
        Output output;
        EXPECT_EQ(fx3_load_image_file(path.c_str(), buffer.data(), &romSize, &fileSize), c.result)
            << c.name;
        EXPECT_EQ(output.Err(), c.message) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(romSize, c.romSize) << c.name;
            EXPECT_EQ(fileSize, static_cast<int>(c.image.size()));
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + fileSize), c.image);
        }
    }
    // A missing path fails the stat with -1, while the test directory itself passes the stat and
    // is then refused with -3. Both messages collect in the single capture below.
    int romSize = 0;
    int fileSize = 0;
    Output output;
    const std::string missing = (m_dir / "missing.img").string();
    EXPECT_EQ(fx3_load_image_file(missing.c_str(), buffer.data(), &romSize, &fileSize), -1);
    EXPECT_EQ(fx3_load_image_file(m_dir.c_str(), buffer.data(), &romSize, &fileSize), -3);
    EXPECT_EQ(output.Err(), "Error: Failed to stat file " + missing + "\nError: File not found\n");
}

// ---- RAM ----

TEST_F(Fx3Test, RamDownloadWritesEverySectionInPiecesThenJumps) {
    // 700 words are 2800 bytes, more than one 2048-byte piece, so the first section has to be
    // split. The second section sits in a different 64 KiB page, which shows up as a different
    // index.
    const Bytes image = Fx3Image({{0x40000000, 700}, {0x40013000, 4}}, 0x40000100);
    const std::string path = Write("app.img", image);
    Output output;
    ASSERT_EQ(fx3_usbboot_download(nullptr, path.c_str(), Recorder()), 0);

    // The RAM is compared with the image bytes after each section header: offset 12 for the first
    // section, and 12 + 2800 + 8 for the second.
    EXPECT_EQ(m_fx3.Ram(0x40000000, 2800), Slice(image, 12, 2800));
    EXPECT_EQ(m_fx3.Ram(0x40013000, 16), Slice(image, 12 + 2800 + 8, 16));
    EXPECT_EQ(m_fx3.JumpAddress(), 0x40000100u);
    std::vector<std::vector<int>> writes;
    for (const sim::FX3Transfer& t : m_fx3.Log()) {
        EXPECT_EQ(t.requestType, 0x40);
        EXPECT_EQ(t.request, 0xA0);
        EXPECT_EQ(t.timeoutMs, 5000u);
        // Every transfer is the same vendor write with a 5 s timeout. `value` carries the low 16
        // bits of the address and `index` the high 16.
        writes.push_back({t.value, t.index, static_cast<int>(t.data.size())});
    }
    // The first section goes out as 2048 + 752 bytes from 0x40000000 and the second as 16 bytes at
    // 0x40013000. The jump to the entry 0x40000100 is a zero-length write.
    EXPECT_EQ(writes, (std::vector<std::vector<int>>{{0x0000, 0x4000, 2048},
                                                     {0x0800, 0x4000, 752},
                                                     {0x3000, 0x4001, 16},
                                                     {0x0100, 0x4000, 0}}));
    // Progress is reported after each section and then at the jump: 97, 98, 100.
    EXPECT_EQ(m_progress, (std::vector<int>{97, 98, 100}));
}

TEST_F(Fx3Test, RamDownloadRefusesBadImagesAndReportsFailedWrites) {
    // Two sections of 600 and 8 words; the second section's word count sits at byte 12 + 2400.
    const Bytes good = Fx3Image({{0x40000000, 600}, {0x40010000, 8}}, 0x40000000);
    Bytes lying = good;
    // Overwrites the first section's word count.
    WriteLittleEndian32(&lying[4], 100000);  // more words than the file holds
    Bytes lyingLater = good;
    // Overwrites the second section's word count, so the lie only shows after the first section
    // has been read.
    WriteLittleEndian32(&lyingLater[12 + 2400], 0x00FFFFFF);
    // Dropping 12 bytes removes the end section entirely; dropping 4 removes only its checksum.
    const Bytes noEnd = Slice(good, 0, good.size() - 12);
    const Bytes shortEnd = Slice(good, 0, good.size() - 4);
    struct Case {
        const char* name;
        Bytes image;
        // `ramBytes` is what reached the model's RAM before the refusal; it is 0 unless the image
        // itself was sound.
        int failOnCall;  // the RAM write that stalls; 0: none
        int result;
        size_t ramBytes;  // written before the refusal
        const char* message;
    };
    const Case cases[] = {
        // A bad image is judged whole before its first byte goes out.
        {"checksum", Fx3Image({{0x40000000, 600}}, 0x40000000, 0, 1), 0, -4, 0,
         "Error: Checksum error in firmware binary\n"},
        {"lying", lying, 0, -2, 0, "is truncated"},
        {"lying-later", lyingLater, 0, -2, 0, "is truncated"},
        {"no-end", noEnd, 0, -2, 0, "is truncated"},
        {"short-end", shortEnd, 0, -2, 0, "is truncated"},
        {"stall", good, 2, -3, 2048,
         "Error: Vendor write to FX3 RAM failed\nError: Failed to download data to FX3 RAM\n"},
        {"not-an-image", {'M', 'Z', 0, 0}, 0, -2, 0, "Error: Failed to read firmware file"},
    };
    for (const Case& c : cases) {
        sim::FX3BootLoaderModel fx3;
        if (c.failOnCall != 0) {
            // The model stalls only the given call of this request. Call 2 is the second 2048-byte
            // piece, so exactly one piece (2048 bytes) lands first.
            fx3.FailRequest(0xA0, LIBUSB_ERROR_PIPE, static_cast<unsigned>(c.failOnCall));
        }
        m_progress.clear();
        const std::string path = Write(std::string(c.name) + ".img", c.image);
        Output output;
        EXPECT_EQ(fx3_usbboot_download(nullptr, path.c_str(), Recorder()), c.result) << c.name;
        EXPECT_NE(output.Err().find(c.message), std::string::npos) << c.name << output.Err();
        EXPECT_EQ(fx3.RamBytesWritten(), c.ramBytes) << c.name;
        // No refused or failed download reaches the jump, and none reports 100.
        EXPECT_FALSE(fx3.JumpAddress().has_value()) << c.name;
        EXPECT_TRUE(m_progress.empty() || m_progress.back() != 100) << c.name;
    }
}

// ---- I2C EEPROM ----

TEST_F(Fx3Test, I2cDownloadSpreadsTheImageOverTheEepromDevices) {
    // `lengths` are the bytes expected on each device in `devices`, in order; together they make
    // up the padded image.
    struct Case {
        uint8_t control;
        size_t size;
        std::vector<int> devices;
        std::vector<size_t> lengths;  // written to each device
    };
    // With 64 KiB parts, 102400 bytes split into 65536 + 36864 on devices 0 and 1. The 128 KiB
    // part takes the same split, with its upper half addressed as device 4. A 1000-byte image
    // rounds up to 1024, a multiple of 64.
    const Case cases[] = {
        {0x0C, 102400, {0, 1}, {65536, 36864}},  // 64 KiB parts
        {0x0E, 102400, {0, 4}, {65536, 36864}},  // one 128 KiB part, upper half at device 4
        {0x0C, 1000, {0}, {1024}},               // rounded up to 64 bytes
    };
    for (const Case& c : cases) {
        sim::FX3BootLoaderModel fx3;
        fx3.SetMode(sim::FX3BootLoaderModel::Mode::FlashProgrammer);
        m_progress.clear();
        const Bytes image = SizedImage(c.size, c.control);
        const std::string path = Write("eeprom.img", image);
        Output output;
        ASSERT_EQ(fx3_i2cboot_download(nullptr, path.c_str(), Recorder()), 0) << c.size;
        EXPECT_EQ(fx3.EepromDevices(), c.devices);
        // The whole image is padded once, and each device's share is compared as consecutive
        // slices of that padded image.
        const Bytes padded =
            Padded(image, c.lengths[0] + (c.lengths.size() > 1 ? c.lengths[1] : 0));
        size_t offset = 0;
        for (size_t i = 0; i < c.devices.size(); ++i) {
            EXPECT_EQ(fx3.Eeprom(c.devices[i]), Slice(padded, offset, c.lengths[i])) << c.size;
            offset += c.lengths[i];
        }
        // No single EEPROM write may exceed 2048 bytes.
        for (const sim::FX3Transfer& t : fx3.Requests(0xBA)) {
            EXPECT_LE(t.data.size(), 2048u);
        }
        EXPECT_TRUE(fx3.Requests(0xA0).empty());  // the programmer was already running
        // The first report is 0, the reports before the end stay at or below 98, and the last is
        // 100.
        EXPECT_EQ(m_progress.front(), 0);
        ExpectProgressEndsAt100(98);
        EXPECT_NE(output.Out().find("Info: I2C programming completed"), std::string::npos);
    }
}

// The device number of an EEPROM has three bits: an image longer than eight EEPROMs of the size
// its control byte names is refused before the flash programmer is loaded (the device waits in
// its boot loader, the programmer's image at hand); one that fills the eight exactly is written
// to devices 0 to 7 (by a device that runs the programmer already).
TEST_F(Fx3Test, I2cDownloadTakesNoMoreThanEightEeproms) {
    setenv("CYUSB_ROOT", m_dir.c_str(), 1);
    Write("fx3_images/cyfxflashprog.img", Fx3Image({{0x40000000, 64}}, 0x40000010));
    const struct {
        uint8_t control;  // bits 1..3: the EEPROM size
        size_t size;
        int result;
    } cases[] = {
        {0x00, 8192, 0},                                         // eight of 1 KiB
        {0x00, 8196, -2},  {0x00, 20024, -2}, {0x02, 16384, 0},  // eight of 2 KiB
        {0x02, 16388, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        sim::FX3BootLoaderModel fx3;
        // Only cases that should succeed start in programmer mode; refused ones stay in the boot
        // loader.
        if (c.result == 0) {
            fx3.SetMode(sim::FX3BootLoaderModel::Mode::FlashProgrammer);
        }
        const std::string path = Write("eeprom.img", SizedImage(c.size, c.control));
        Output output;
        const int result = fx3_i2cboot_download(nullptr, path.c_str(), nullptr);
        // Ends the capture before the expectations run, so their output and the streaming of Out()
        // and Err() into a failure message are not swallowed.
        output.Finish();
        EXPECT_EQ(result, c.result) << output.Out() << output.Err();
        if (c.result == 0) {
            EXPECT_EQ(fx3.EepromDevices(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
            continue;
        }
        EXPECT_NE(output.Err().find("Error: Image of " + std::to_string(c.size) +
                                    " bytes is larger than the 8 I2C EEPROMs of"),
                  std::string::npos)
            << output.Err();
        EXPECT_TRUE(fx3.Log().empty()) << "no programmer loaded, nothing written";
    }
}

TEST_F(Fx3Test, I2cDownloadFailuresAreReported) {
    // A 5000-byte image with 64 KiB parts goes to device 0 alone.
    const std::string path = Write("eeprom.img", SizedImage(5000, 0x0C));
    {
        sim::FX3BootLoaderModel fx3;
        fx3.SetMode(sim::FX3BootLoaderModel::Mode::FlashProgrammer);
        // Read-back returns wrong data, so the write itself succeeds but the verify fails with -3.
        fx3.CorruptEepromReads(true);
        Output output;
        EXPECT_EQ(fx3_i2cboot_download(nullptr, path.c_str(), nullptr), -3);
        EXPECT_NE(output.Err().find("Error: Failed to read expected data from I2C EEPROM\n"
                                    "Error: Read-verify from I2C EEPROM failed\n"),
                  std::string::npos);
    }
    {
        sim::FX3BootLoaderModel fx3;
        fx3.SetMode(sim::FX3BootLoaderModel::Mode::FlashProgrammer);
        // A timeout on the second EEPROM write yields -4 and exactly these two lines on stderr.
        fx3.FailRequest(0xBA, LIBUSB_ERROR_TIMEOUT, 2);
        Output output;
        EXPECT_EQ(fx3_i2cboot_download(nullptr, path.c_str(), nullptr), -4);
        EXPECT_EQ(output.Err(), "Error: I2C write failed\nError: Write to I2C EEPROM failed\n");
    }
    {
        // The model stays in boot-loader mode and CYUSB_ROOT is unset, so the programmer image
        // cannot be found and the download returns -1.
        sim::FX3BootLoaderModel fx3;  // boot loader, and no programmer image anywhere
        Output output;
        EXPECT_EQ(fx3_i2cboot_download(nullptr, path.c_str(), nullptr), -1);
        EXPECT_EQ(output.Err(),
                  "Error: Failed to find cyfxflashprog.img file\n"
                  "Error: FX3 flash programmer not found\n");
    }
}

TEST_F(Fx3Test, FlashDownloadsJudgeTheWholeImageBeforeTouchingTheDevice) {
    setenv("CYUSB_ROOT", m_dir.c_str(), 1);
    Write("fx3_images/cyfxflashprog.img", Fx3Image({{0x40000000, 64}}, 0x40000010));
    // Tells the model where the programmer's entry lies, so a jump there would bring the
    // programmer up. The empty log shows no jump was ever made.
    m_fx3.SetProgrammerEntry(0x40000010);
    Bytes lying = SizedImage(5000, 0x0C);
    WriteLittleEndian32(&lying[4], 100000);  // more words than the file holds
    // A bad checksum and an overstated word count, each with control 0x0C so they are valid EEPROM
    // images in every other respect.
    const Bytes images[] = {Fx3Image({{0x40000000, 600}}, 0x40000000, 0x0C, 1), lying};
    for (const Bytes& image : images) {
        const std::string path = Write("bad.img", image);
        for (bool spi : {false, true}) {
            // The same file is tried for both targets, with a fresh log for each. The I2C path
            // returns -2 and the SPI path -3.
            m_fx3.ClearLog();
            Output output;
            const int result = spi ? fx3_spiboot_download(nullptr, path.c_str(), nullptr)
                                   : fx3_i2cboot_download(nullptr, path.c_str(), nullptr);
            EXPECT_EQ(result, spi ? -3 : -2);
            EXPECT_NE(output.Err().find("does not contain valid FX3 firmware image"),
                      std::string::npos)
                << output.Err();
            // No programmer loaded, nothing erased or written.
            EXPECT_TRUE(m_fx3.Log().empty()) << spi;
        }
    }
}

// ---- SPI flash ----

TEST_F(Fx3Test, SpiDownloadErasesSectorsThenWritesPages) {
    m_fx3.SetMode(sim::FX3BootLoaderModel::Mode::FlashProgrammer);
    // Each status read reports busy twice before ready.
    m_fx3.SetBusyPolls(2);
    const Bytes image = SizedImage(200000);
    const std::string path = Write("spi.img", image);
    Output output;
    ASSERT_EQ(fx3_spiboot_download(nullptr, path.c_str(), Recorder()), 0);
    // The erase covers four sectors, 0 to 3, before any page is written.
    EXPECT_EQ(m_fx3.ErasedSectors(), (std::vector<int>{0, 1, 2, 3}));
    // 200000 bytes round up to 782 pages of 256 bytes, which is 200192.
    EXPECT_EQ(Slice(m_fx3.SpiFlash(), 0, 200192), Padded(image, 200192));  // 256-byte pages
    const auto writes = m_fx3.Requests(0xC2);
    // 200192 bytes in 2048-byte writes make 98 writes: 97 full ones and a last of 200192 % 2048 =
    // 1536 bytes.
    ASSERT_EQ(writes.size(), 98u);
    // The second write starts at index 8, which is 2048 / 256 pages after the first.
    EXPECT_EQ(writes[1].index, 8);
    EXPECT_EQ(writes.back().data.size(), 200192u % 2048);
    // Two busy polls and one ready poll per sector, times four sectors, gives 12 waits.
    EXPECT_EQ(m_sleep.Sleeps().size(), 12u);  // three polls per sector, a second after each
    // The progress values are packed into bytes only to reuse Slice on them; erasing takes the
    // first reports, 0, 7, 15 and 22, and writing starts at 31 or later.
    EXPECT_EQ(Slice(Bytes(m_progress.begin(), m_progress.end()), 0, 4), (Bytes{0, 7, 15, 22}));
    EXPECT_GE(m_progress[4], 31);
    ExpectProgressEndsAt100(99);
}

TEST_F(Fx3Test, SpiDownloadFailuresAreReported) {
    const std::string path = Write("spi.img", SizedImage(1000));
    struct Case {
        uint8_t request;
        int busyPolls;
        int result;
        const char* message;
    };
    // Ten busy polls run past the status wait and time out. A stalled 0xC4 fails the sector erase,
    // and a stalled 0xC2 fails the page write with -1 instead of -4.
    const Case cases[] = {
        {0x00, 10, -4, "Error: Timed out on SPI status read\nError: Failed to erase SPI flash\n"},
        {0xC4, 0, -4, "Error: SPI sector erase failed\nError: Failed to erase SPI flash\n"},
        {0xC2, 0, -1, "Error: Write to SPI flash failed\nError: SPI write failed\n"},
    };
    for (const Case& c : cases) {
        sim::FX3BootLoaderModel fx3;
        fx3.SetMode(sim::FX3BootLoaderModel::Mode::FlashProgrammer);
        fx3.SetBusyPolls(c.busyPolls);
        if (c.request != 0) {
            // Without a call count, every transfer of this request fails.
            fx3.FailRequest(c.request, LIBUSB_ERROR_PIPE);
        }
        Output output;
        EXPECT_EQ(fx3_spiboot_download(nullptr, path.c_str(), nullptr), c.result);
        EXPECT_EQ(output.Err(), c.message);
    }
}

// ---- Flash programmer and the device table ----

TEST_F(Fx3Test, FlashProgrammerIsLoadedAndTheRestartedDeviceReopened) {
    // A single boot-loader device on port 1, listed by the config file so that cyusb_open takes
    // it.
    Attach({Fx3Device(0x00F3, "1")});
    WriteConf("<VPD>\n04b4 00f3 FX3-boot\n</VPD>\n");
    setenv("CYUSB_ROOT", m_dir.c_str(), 1);
    const Bytes programmer = Fx3Image({{0x40000000, 64}}, 0x40000010);
    Write("fx3_images/cyfxflashprog.img", programmer);
    m_fx3.SetProgrammerEntry(0x40000010);
    ASSERT_EQ(cyusb_open(), 1);
    // The download is handed this handle by address, because loading the programmer restarts the
    // device and the handle has to be replaced.
    libusb_device_handle* handle = cyusb_gethandle(0);
    const Bytes image = SizedImage(1000, 0x0C);
    const std::string path = Write("eeprom.img", image);

    Output output;
    ASSERT_EQ(Fx3I2cBootDownload(&handle, path.c_str(), nullptr), 0);
    // The programmer image went into RAM before the EEPROM write.
    EXPECT_EQ(m_fx3.Ram(0x40000000, 256), Slice(programmer, 12, 256));
    EXPECT_EQ(m_fx3.Eeprom(0), Padded(image, 1024));
    ASSERT_NE(handle, nullptr);
    // The new handle is the one now at table entry 0, and the EEPROM writes went through it.
    EXPECT_EQ(handle, cyusb_gethandle(0));
    EXPECT_EQ(m_fx3.Requests(0xBA).front().handle, handle);
    EXPECT_NE(output.Out().find("Info: Found FX3 flash programmer\n"
                                "Info: Got handle to FX3 flash programmer\n"),
              std::string::npos);
}

// The programmer image exists, but the model is given no programmer entry, unlike the tests where
// the attach succeeds.
TEST_F(Fx3Test, FlashProgrammerThatNeverAnswersGivesUpAfterFiveTries) {
    Attach({Fx3Device(0x00F3, "1")});
    WriteConf("<VPD>\n04b4 00f3 FX3-boot\n</VPD>\n");
    setenv("CYUSB_ROOT", m_dir.c_str(), 1);
    Write("fx3_images/cyfxflashprog.img", Fx3Image({{0x40000000, 64}}, 0x40000010));
    ASSERT_EQ(cyusb_open(), 1);
    libusb_device_handle* handle = cyusb_gethandle(0);
    Output output;
    EXPECT_EQ(fx3_attach_flash_programmer(&handle), -2);
    EXPECT_EQ(handle, nullptr);
    // Five tries, each after a wait, before giving up; the handle is cleared and the table is left
    // empty.
    EXPECT_EQ(m_sleep.Sleeps().size(), 5u);
    EXPECT_EQ(output.Err(), "Error: Failed to get handle to flash programmer\n");
    EXPECT_EQ(cyusb_device_count, 0);
}

TEST_F(Fx3Test, FlashProgrammerBackOnTheOtherBusIsTakenOnlyAsTheOneDeviceThatAppeared) {
    // The restarted bridge leaves bus 1 port 1 and comes back on port 1 of bus 2 (its port's
    // peer on the controller's other bus). With nothing on its own port any more, the one device
    // in programming mode that was not attached before is the bridge; a device that was attached
    // before never is, and two that appeared leave no choice.
    setenv("CYUSB_ROOT", m_dir.c_str(), 1);
    Write("fx3_images/cyfxflashprog.img", Fx3Image({{0x40000000, 64}}, 0x40000010));
    // Keys are bus and port. `peer` shares the port number with `ours` on the other bus.
    const sim::FX3DeviceKey ours{1, "1"};
    const sim::FX3DeviceKey peer{2, "1"};
    const sim::FX3DeviceKey other{1, "2"};     // a bridge that runs the programmer already
    const sim::FX3DeviceKey stranger{2, "2"};  // one that appears with ours
    struct Case {
        const char* name;
        bool otherAttached;
        bool strangerAppears;
        bool programmerMoves;  // false: the device back on the peer runs the boot loader
        int result;
        const char* message;
        // `sleeps` is the number of waits expected: a single one when the device is taken or when
        // two appear, and five when the attach gives up.
        size_t sleeps;
    };
    const Case cases[] = {
        {"alone", false, false, true, 0, "", 1},
        {"beside a programmer that was there", true, false, true, 0, "", 1},
        {"back without the programmer", true, false, false, -2,
         "Error: Failed to get handle to flash programmer\n", 5},
        {"two appeared", false, true, true, -2,
         "Error: Failed to find the restarted device: 2 devices in programming mode appeared, "
         "none on its port\n"
         "Error: Failed to get handle to flash programmer\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a closed table, a new board and an empty wait record, because the
        // restart callback moves devices on the board.
        cyusb_close();
        m_board.reset();
        m_sleep.Clear();
        std::vector<board::UsbCamera> devices = {Fx3Device(0x00F3, ours.port)};
        if (c.otherAttached) {
            devices.push_back(Fx3Device(0x00F3, other.port));
        }
        Attach(devices);
        WriteConf("<VPD>\n04b4 00f3 FX3-boot\n</VPD>\n");
        sim::FX3BootLoaderModel fx3;
        fx3.SetProgrammerEntry(0x40000010);
        // These two keys run the programmer from the start. `other` is attached only in some
        // cases, and `stranger` only shows up when its case adds it.
        fx3.Device(other).SetMode(sim::FX3BootLoaderModel::Mode::FlashProgrammer);
        fx3.Device(stranger).SetMode(sim::FX3BootLoaderModel::Mode::FlashProgrammer);
        // On restart the USB device always moves to the peer port. The model's device moves with
        // it only when the programmer should answer there; otherwise a boot loader answers at the
        // peer.
        fx3.OnRestart([&](const sim::FX3DeviceKey& key) {
            m_board->MoveUsbDevice(key.bus, key.port, peer.bus, peer.port);
            if (c.programmerMoves) {
                fx3.MoveDevice(key, peer);
            }
            if (c.strangerAppears) {
                board::Board more;
                more.usbCameras.push_back(Fx3Device(0x00F3, stranger.port));
                more.usbCameras.back().busnum = stranger.bus;
                m_board->Add(more);
            }
        });
        // Both attached devices are listed by the config, so the table holds 1 or 2 entries.
        ASSERT_EQ(cyusb_open(), c.otherAttached ? 2 : 1);
        CyusbLocation ourPlace;
        ourPlace.busnum = ours.bus;
        // The port path is the single hop {1}, matching the string port "1".
        ourPlace.ports = {1};
        libusb_device_handle* handle = CyusbHandleAt(ourPlace);
        ASSERT_NE(handle, nullptr);
        Output output;
        EXPECT_EQ(fx3_attach_flash_programmer(&handle), c.result);
        EXPECT_EQ(output.Err(), c.message);
        EXPECT_EQ(m_sleep.Sleeps().size(), c.sleeps);
        for (const sim::FX3Transfer& t : fx3.Log()) {
            // The device that ran the programmer before the restart never receives a request, in
            // any case.
            EXPECT_FALSE(t.device == other) << "the bridge that was there is never asked";
        }
        if (c.result != 0) {
            EXPECT_EQ(handle, nullptr);
            EXPECT_EQ(cyusb_device_count, 0);
            continue;
        }
        ASSERT_NE(handle, nullptr);
        // The handle that comes back lies on bus 2, port {1}, and is the device the last 0xB0
        // request went to.
        const CyusbLocation place = CyusbLocationOf(handle);
        EXPECT_EQ(place.busnum, peer.bus);
        EXPECT_EQ(place.ports, std::vector<uint8_t>{1});
        EXPECT_EQ(fx3.Requests(0xB0).back().device, peer);
        EXPECT_NE(output.Out().find("Info: Restarted device found on bus 2\n"
                                    "Info: Found FX3 flash programmer\n"
                                    "Info: Got handle to FX3 flash programmer\n"),
                  std::string::npos);
    }
}

TEST_F(Fx3Test, ConfigFileListsTheDevicesThatAreOpened) {
    // Three devices, of which the config lists only the two with 0x00F3. Its lines show a comment,
    // an '=' key, a blank line of whitespace, a tab-separated entry and a space-separated key.
    Attach({Fx3Device(0x00F3, "1"), Fx3Device(0x1234, "2"), Fx3Device(0x00F3, "3")});
    WriteConf(
        "# devices of the kit\n"
        "LogFile=/var/log/fx3.log\n"
        "   \t\n"
        "<VPD>\n"
        "04b4\t00f3 FX3-boot-loader-with-a-very-long-description\n"
        "04b4 4720 FX3-other\n"
        "</VPD>\n"
        "PIDFile /run/fx3.pid\n");
    // Every open reads the list afresh: the same file twice gives the same two entries.
    for (int open = 0; open < 2; ++open) {
        ASSERT_EQ(cyusb_open(), 2);
        EXPECT_STREQ(logfile, "/var/log/fx3.log");
        EXPECT_STREQ(pidfile, "/run/fx3.pid");
        ASSERT_EQ(cyusb_vpd_count, 2);
        EXPECT_EQ(cyusb_vpd_table[0].pid, 0x00F3);
        // The description is truncated to 29 characters.
        EXPECT_STREQ(cyusb_vpd_table[0].desc, "FX3-boot-loader-with-a-very-l");  // 29 kept
        EXPECT_EQ(cyusb_vpd_table[1].pid, 0x4720);
        for (int i = 0; i < 2; ++i) {
            const cyusb_device& entry = cyusb_device_table[i];
            EXPECT_EQ(entry.vid, 0x04B4);
            EXPECT_EQ(entry.pid, 0x00F3);
            EXPECT_EQ(entry.is_open, 1);
            EXPECT_EQ(entry.busnum, 1);
            EXPECT_EQ(cyusb_getproduct(cyusb_gethandle(i)), 0x00F3);
        }
        // The two opened devices sit on the same bus but at different addresses.
        EXPECT_NE(cyusb_device_table[0].devaddr, cyusb_device_table[1].devaddr);
        cyusb_close();
        // Closing empties the table, and a handle asked for afterwards is null.
        EXPECT_EQ(cyusb_device_count, 0);
        EXPECT_EQ(cyusb_gethandle(0), nullptr);
    }

    // Rewriting the file also drops the VPD list, so the next open finds nothing.
    WriteConf("LogFile = /var/log/fx3.log\n");  // the blank before '=' makes '=' the value
    EXPECT_EQ(cyusb_open(), 0);  // the devices of the earlier file are listed no more
    EXPECT_EQ(cyusb_vpd_count, 0);
    EXPECT_STREQ(logfile, "=");
}

TEST_F(Fx3Test, OpeningWorksWithoutTheConfigFileOnlyByIds) {
    Attach({Fx3Device(0x00F3, "1")});
    {
        Output output;
        EXPECT_EQ(cyusb_open(), -2);
        // Without a config file the plain open fails with -2, and the message names
        // /etc/cyusb.conf even though the configured path differs.
        EXPECT_EQ(output.Out(), "/etc/cyusb.conf file not found. Exiting\n");
    }
    // The open by vendor and product id does not need the file.
    ASSERT_EQ(cyusb_open(0x04B4, 0x00F3), 1);
    EXPECT_EQ(cyusb_device_table[0].pid, 0x00F3);
    EXPECT_EQ(cyusb_device_count, 1);
    Output output;
    EXPECT_EQ(cyusb_open(0x04B4, 0x9999), -19);
    EXPECT_EQ(output.Out(), "Device not found\n");
}

TEST_F(Fx3Test, TheTableHoldsAtMostTenDevices) {
    std::vector<board::UsbCamera> devices;
    // Twelve matching devices are attached, but only the first ten get table entries.
    for (int port = 1; port <= 12; ++port) {
        devices.push_back(Fx3Device(0x00F3, std::to_string(port)));
    }
    Attach(devices);
    WriteConf("<VPD>\n04b4 00f3 FX3\n</VPD>\n");
    EXPECT_EQ(cyusb_open(), 10);
}

TEST_F(Fx3Test, ConfigFileItCannotTakeFailsTheOpenNotTheProcess) {
    Attach({Fx3Device(0x00F3, "1")});
    const std::string path = (m_dir / "cyusb.conf").string();
    struct Case {
        const char* name;
        std::string text;
        const char* key;
    };
    const Case cases[] = {
        {"indented comment", "  # a comment must start in the first column\n", "#"},
        {"equals only", "=\n", "="},
        {"unknown key", "<VPD>\n04b4 00f3 FX3\n</VPD>\nLogLevel 3\n", "LogLevel"},
    };
    for (const Case& c : cases) {
        WriteConf(c.text);
        Output output;
        EXPECT_EQ(cyusb_open(), kCyusbConfigError) << c.name;
        // The offending key is followed by a space and a newline on stdout, and nothing is opened.
        EXPECT_EQ(output.Out(), "Error in config file " + path + ": " + c.key + " \n") << c.name;
        EXPECT_EQ(cyusb_device_count, 0) << c.name;
    }
    // The upgrade reports it at once: another attempt would read the same file.
    const std::string image = Write("app.img", SizedImage(100));
    LogCapture log;
    Output output;
    // The config error comes back unchanged, with no retry, so no "No devices found" attempt is
    // logged and no transfer reaches the model.
    EXPECT_EQ(LxUpgradeFX3FW(LX_FX3_FW_TARGET::FW_TARGET_RAM, image, nullptr), kCyusbConfigError);
    EXPECT_TRUE(log.Contains("[StartFX3FWUpgrade]"));
    EXPECT_TRUE(log.Contains("Failed to open the FX3 devices: error in config file"));
    EXPECT_EQ(log.Count("No devices found"), 0);
    EXPECT_TRUE(m_fx3.Log().empty());
}

TEST_F(Fx3Test, OrdinaryConfigFilesAreRead) {
    Attach({Fx3Device(0x00F3, "1")});
    // A 301-character comment line and a path of about 210 characters, longer than a small line
    // buffer would hold.
    const std::string longComment = "#" + std::string(300, '-') + "\n";
    const std::string longPath = "/var/log/" + std::string(200, 'l') + ".log";
    struct Case {
        const char* name;
        std::string text;
        std::string logFile;
    };
    const Case cases[] = {
        {"crlf", "LogFile=/var/log/fx3.log\r\n\r\n<VPD>\r\n04b4 00f3 FX3\r\n</VPD>\r\n",
         "/var/log/fx3.log"},
        {"byte-order mark", "\xEF\xBB\xBFLogFile=/var/log/bom.log\n<VPD>\n04b4 00f3 FX3\n</VPD>\n",
         "/var/log/bom.log"},
        {"long comment", longComment + "LogFile=/l.log\n<VPD>\n04b4 00f3 FX3\n</VPD>\n", "/l.log"},
        {"long path", "LogFile=" + longPath + "\n<VPD>\n04b4 00f3 FX3\n</VPD>\n", longPath},
    };
    for (const Case& c : cases) {
        WriteConf(c.text);
        Output output;
        EXPECT_EQ(cyusb_open(), 1) << c.name << output.Out();
        EXPECT_EQ(std::string(logfile), c.logFile) << c.name;
        cyusb_close();
    }
}

TEST_F(Fx3Test, LayerRamLoadChecksTheImageBeforeJumping) {
    // 1100 words are 4400 bytes, so this layer's first RAM write of 4096 bytes cannot take the
    // section whole.
    const Bytes good = Fx3Image({{0x40000000, 1100}}, 0x40000000);
    Bytes lying = good;
    // The word count is overwritten with the value of an address, far larger than the file.
    WriteLittleEndian32(&lying[4], 0x40000000);
    struct Case {
        Bytes image;
        int result;
        bool jumps;
    };
    // Every refusal returns -22. The cases are a bad checksum, the overstated count, and the end
    // section cut off.
    const Case cases[] = {
        {good, 0, true},
        {Fx3Image({{0x40000000, 8}}, 0x40000000, 0, 1), -22, false},
        {lying, -22, false},
        {Slice(good, 0, good.size() - 12), -22, false},
    };
    for (const Case& c : cases) {
        sim::FX3BootLoaderModel fx3;
        const std::string path = Write("layer.img", c.image);
        Output output;
        EXPECT_EQ(cyusb_download_fx3(nullptr, path.c_str()), c.result);
        EXPECT_EQ(fx3.JumpAddress().has_value(), c.jumps);
        if (c.jumps) {
            EXPECT_EQ(fx3.Requests(0xA0).front().data.size(), 4096u);
        } else {
            EXPECT_EQ(fx3.RamBytesWritten(), 0u);  // judged whole before the first byte
        }
    }
    {
        sim::FX3BootLoaderModel fx3;
        // The first RAM write stalls on an otherwise sound image, which also gives -22 and no
        // jump.
        fx3.FailRequest(0xA0, LIBUSB_ERROR_PIPE, 1);
        const std::string path = Write("layer.img", good);
        Output output;
        EXPECT_EQ(cyusb_download_fx3(nullptr, path.c_str()), -22);
        EXPECT_FALSE(fx3.JumpAddress().has_value());
    }
    sim::FX3BootLoaderModel fx3;
    // One byte over the limit, refused before any transfer; the message states the limit as 524288
    // bytes.
    const std::string path = Write("huge.img", Padded(good, kFx3BootImageMaxSize + 1));
    Output output;
    EXPECT_EQ(cyusb_download_fx3(nullptr, path.c_str()), -22);
    EXPECT_NE(output.Out().find("Image is larger than 524288 bytes. aborting"), std::string::npos);
    EXPECT_TRUE(fx3.Log().empty());
}

TEST_F(Fx3Test, Fx2HexDownloadFailsOnMalformedRecordsAndAFailedRestart) {
    // Two data records of 3 and 2 bytes and an end record, which explains the 5 bytes reported.
    const std::string good =
        ":0300000002004DAE\n"
        ":02004D00E4FFCE\n"
        ":00000001FF\n";
    {
        sim::FX3BootLoaderModel fx3;
        std::string path = Write("good.hex", Bytes(good.begin(), good.end()));
        Output output;
        EXPECT_EQ(cyusb_download_fx2(nullptr, path.data(), 0xA0), 0);
        EXPECT_NE(output.Out().find("Total bytes downloaded = 5"), std::string::npos);
        const auto writes = fx3.Requests(0xA0);
        // A stop write, one write per data record, and a start write, in that order.
        ASSERT_EQ(writes.size(), 4u);  // stop, two records, start
        // The third write carries the second record's load address 0x004D as its value, and the
        // start write is a single zero byte.
        EXPECT_EQ(writes[2].value, 0x004D);
        EXPECT_EQ(writes[3].data, (Bytes{0}));
    }
    // A record is 11 + 2n characters with a checksum that holds; the file is judged whole before
    // the CPU is stopped.
    const std::string cases[] = {
        ":0300000002004DAE\n:0A004D00E4FF\n:00000001FF\n",      // shorter than it announces
        ":0300000002004DAE\n:03004D00E4FFCE\n:00000001FF\n",    // one byte short
        ":0300000002004DAE\n:02004D00E4FFCE00\n:00000001FF\n",  // one byte long
        ":0300000002004DAE\n:02004D00E4FFCF\n:00000001FF\n",    // wrong checksum
        ":0300000002004DAE\n:02004D00G4FFCE\n:00000001FF\n",    // not hexadecimal
        ":0300000002004DAE\n02004D00E4FFCE\n:00000001FF\n",     // no colon
        ":0300000002004DAE\n:00000001FE\n",                     // end record's checksum
    };
    for (const std::string& text : cases) {
        sim::FX3BootLoaderModel fx3;
        std::string path = Write("bad.hex", Bytes(text.begin(), text.end()));
        Output output;
        EXPECT_EQ(cyusb_download_fx2(nullptr, path.data(), 0xA0), -1) << text;
        EXPECT_EQ(output.Out(), "Malformed HEX record in line 2\n") << text;
        EXPECT_TRUE(fx3.Log().empty()) << text;  // the CPU was not even stopped
    }
    // Nothing to write, or a file cut short: the CPU is not stopped.
    const struct {
        const char* name;
        std::string text;
        const char* printed;
    } incomplete[] = {
        {"empty file", "", "No data record in the HEX file\n"},
        {"blank lines only", "\n\r\n", "No data record in the HEX file\n"},
        {"the end record only", ":00000001FF\n", "No data record in the HEX file\n"},
        {"no end record", ":0300000002004DAE\n:02004D00E4FFCE\n",
         "No end record in the HEX file\n"},
    };
    for (const auto& c : incomplete) {
        sim::FX3BootLoaderModel fx3;
        std::string path = Write("incomplete.hex", Bytes(c.text.begin(), c.text.end()));
        Output output;
        EXPECT_EQ(cyusb_download_fx2(nullptr, path.data(), 0xA0), -1) << c.name;
        EXPECT_EQ(output.Out(), c.printed) << c.name;
        EXPECT_TRUE(fx3.Log().empty()) << c.name;
    }
    {
        sim::FX3BootLoaderModel fx3;
        // CRLF endings and a blank line between the records are accepted, and the same four writes
        // follow.
        const std::string crlf = ":0300000002004DAE\r\n\r\n:02004D00E4FFCE\r\n:00000001FF\r\n";
        std::string path = Write("crlf.hex", Bytes(crlf.begin(), crlf.end()));
        Output output;
        EXPECT_EQ(cyusb_download_fx2(nullptr, path.data(), 0xA0), 0) << output.Out();
        EXPECT_EQ(fx3.Requests(0xA0).size(), 4u);
    }
    sim::FX3BootLoaderModel fx3;
    // The fourth write, the restart, stalls after both records have been written.
    fx3.FailRequest(0xA0, LIBUSB_ERROR_PIPE, 4);  // the restart
    std::string path = Write("good.hex", Bytes(good.begin(), good.end()));
    Output output;
    EXPECT_EQ(cyusb_download_fx2(nullptr, path.data(), 0xA0), -1);
    EXPECT_NE(output.Out().find("Error in control_transfer"), std::string::npos);
}

// ---- The public upgrade ----

TEST_F(Fx3Test, UpgradeRefusesMissingInputs) {
    LogCapture log;
    // An empty file name is refused before the target is checked.
    EXPECT_EQ(LxUpgradeFX3FW(LX_FX3_FW_TARGET::FW_TARGET_RAM, "", nullptr), -1);
    EXPECT_EQ(log.Count("Firmware binary or target not specified"), 1);
    const std::string missing = (m_dir / "missing.img").string();
    // A path that cannot be opened is logged with the system's reason.
    EXPECT_EQ(LxUpgradeFX3FW(LX_FX3_FW_TARGET::FW_TARGET_RAM, missing, nullptr), -1);
    EXPECT_TRUE(
        log.Contains("Cannot open firmware file '" + missing + "': No such file or directory"));
    const std::string path = Write("app.img", SizedImage(100));
    // TARGET_NONE is refused with the same message as an empty name, which is now logged twice. No
    // case reaches the device.
    EXPECT_EQ(LxUpgradeFX3FW(LX_FX3_FW_TARGET::FW_TARGET_NONE, path, nullptr), -1);
    EXPECT_EQ(log.Count("Firmware binary or target not specified"), 2);
    EXPECT_TRUE(m_fx3.Log().empty());
}

TEST_F(Fx3Test, UpgradeWithoutDevicesTriesFiveTimes) {
    Attach({Fx3Device(0x00F3, "1")});
    // The config lists 0x4720 while the board has only 0x00F3, so every open finds nothing.
    WriteConf("<VPD>\n04b4 4720 FX3\n</VPD>\n");  // lists another device
    const std::string path = Write("app.img", SizedImage(100));
    LogCapture log;
    Output output;
    EXPECT_EQ(LxUpgradeFX3FW(LX_FX3_FW_TARGET::FW_TARGET_RAM, path, nullptr), -19);
    for (int attempt = 1; attempt <= 5; ++attempt) {
        EXPECT_TRUE(log.Contains("No devices found, attempt " + std::to_string(attempt) + " of 5"));
    }
    // Five attempts with a wait of one second between each pair, which makes four waits. The
    // upgrade then returns -19 with the device layer closed.
    EXPECT_EQ(m_sleep.Sleeps(), std::vector<std::chrono::nanoseconds>(4, std::chrono::seconds(1)));
    EXPECT_EQ(cyusb_device_list, nullptr);  // the access layer was closed
}

TEST_F(Fx3Test, UpgradeFailsWhenAnyDeviceFails) {
    Attach({Fx3Device(0x00F3, "1"), Fx3Device(0x00F3, "2")});
    WriteConf("<VPD>\n04b4 00f3 FX3-boot\n</VPD>\n");
    const std::string path = Write("app.img", Fx3Image({{0x40000000, 64}}, 0x40000040));
    // With two devices, only the first device's first RAM write fails.
    m_fx3.FailRequest(0xA0, LIBUSB_ERROR_PIPE, 1);  // the first device's first RAM write
    LogCapture log;
    Output output;
    // The failure of one device decides the result (-3), while the other device is still
    // programmed.
    EXPECT_EQ(LxUpgradeFX3FW(LX_FX3_FW_TARGET::FW_TARGET_RAM, path, nullptr), -3);
    EXPECT_EQ(log.Count("Error: FX3 firmware programming failed"), 1);
    EXPECT_EQ(log.Count("FX3 firmware programming completed"), 1);  // the second went on
}

TEST_F(Fx3Test, UpgradeProgramsDevicesInProgrammingModeOnly) {
    // Both devices are listed, but only the 0x00F3 device is in programming mode; the 0x00F1
    // device is opened and left alone.
    Attach({Fx3Device(0x00F1, "1"), Fx3Device(0x00F3, "2")});
    WriteConf("<VPD>\n04b4 00f1 FX3-app\n04b4 00f3 FX3-boot\n</VPD>\n");
    const Bytes image = Fx3Image({{0x40000000, 64}}, 0x40000040);
    const std::string path = Write("app.img", image);
    // Records, for each request code, how many waits had happened by its latest transfer. The last
    // 0xA0 is the jump, so the comparison checks what lies between the jump and the done request.
    std::map<uint8_t, size_t> sleptBefore;  // by request: the waits before its last transfer
    m_fx3.OnTransfer(
        [&](const sim::FX3Transfer& t) { sleptBefore[t.request] = m_sleep.Sleeps().size(); });
    LogCapture log;
    Output output;
    ASSERT_EQ(LxUpgradeFX3FW(LX_FX3_FW_TARGET::FW_TARGET_RAM, path, Recorder()), 0);
    // The done request follows the download after one wait of 100 ms.
    ASSERT_EQ(sleptBefore.at(0xB1), sleptBefore.at(0xA0) + 1);
    // The single wait between the jump and the done request is 100 ms, and it is also the last
    // wait overall.
    EXPECT_EQ(m_sleep.Sleeps().at(sleptBefore.at(0xA0)), std::chrono::milliseconds(100));
    EXPECT_TRUE(log.Contains("[info] [StartFX3FWUpgrade]"));
    EXPECT_TRUE(log.Contains("Found 2 device(s)"));
    EXPECT_TRUE(log.Contains("Found device 0"));
    EXPECT_TRUE(log.Contains("Found device 1"));
    EXPECT_TRUE(log.Contains("FX3 firmware programming completed"));
    EXPECT_EQ(m_fx3.JumpAddress(), 0x40000040u);
    const auto done = m_fx3.Requests(0xB1);
    ASSERT_EQ(done.size(), 1u);
    // The done request is a vendor write of one byte with a 1 s timeout, sent once for the one
    // device programmed.
    EXPECT_EQ(done[0].requestType, 0x40);
    EXPECT_EQ(done[0].data.size(), 1u);
    EXPECT_EQ(done[0].timeoutMs, 1000u);
    EXPECT_EQ(m_sleep.Sleeps().back(), std::chrono::milliseconds(100));
    EXPECT_EQ(m_progress.back(), 100);
    // The upgrade closes the device table before it returns.
    EXPECT_EQ(cyusb_device_count, 0);  // closed
}

TEST_F(Fx3Test, UpgradeResultsForOtherDevicesTargetsAndFailures) {
    Attach({Fx3Device(0x00F3, "1")});
    WriteConf("<VPD>\n04b4 00f3 FX3-boot\n</VPD>\n");
    // Eight words with a wrong checksum.
    const std::string bad = Write("bad.img", Fx3Image({{0x40000000, 8}}, 0x40000000, 0, 1));
    {
        LogCapture log;
        Output output;
        // The loader's -4 is passed on. The log reports -1 as an unknown error, and no done
        // request follows.
        EXPECT_EQ(LxUpgradeFX3FW(LX_FX3_FW_TARGET::FW_TARGET_RAM, bad, nullptr), -4);
        EXPECT_TRUE(log.Contains("Error: FX3 firmware programming failed"));
        EXPECT_TRUE(log.Contains(
            "Error: Firmware download failed unexpectedly with error code: -1 (unknown error)"));
        EXPECT_TRUE(m_fx3.Requests(0xB1).empty());
    }
    {
        LogCapture log;
        Output output;
        // Target value 7 is not among the enum's named targets; it returns -22 and still closes
        // the device layer.
        EXPECT_EQ(LxUpgradeFX3FW(static_cast<LX_FX3_FW_TARGET>(7), bad, nullptr), -22);
        EXPECT_TRUE(log.Contains("Error: Invalid target specified"));
        EXPECT_EQ(cyusb_device_list, nullptr);  // the access layer was closed
    }
    // The first board is torn down before a second one with only a 0x00F1 device is attached.
    cyusb_close();
    m_board.reset();  // one testbed at a time
    Attach({Fx3Device(0x00F1, "1")});
    WriteConf("<VPD>\n04b4 00f1 FX3-app\n</VPD>\n");
    LogCapture log;
    Output output;
    m_fx3.ClearLog();
    // A caller who forgot the programming mode: listed, opened, nothing programmed, no success.
    EXPECT_EQ(LxUpgradeFX3FW(LX_FX3_FW_TARGET::FW_TARGET_SPI, bad, nullptr), -19);
    EXPECT_TRUE(log.Contains("Found 1 device(s)"));
    EXPECT_TRUE(log.Contains("Found device 0"));
    EXPECT_TRUE(
        log.Contains("] Failed to program the FX3 firmware: no device in programming mode found"));
    EXPECT_EQ(log.Count("[error] [StartFX3FWUpgrade]["), 1) << log.Text();
    EXPECT_TRUE(m_fx3.Log().empty());
    EXPECT_EQ(cyusb_device_list, nullptr);  // the access layer was closed
}

TEST_F(Fx3Test, SpiUpgradeThroughTheFlashProgrammerEndsOnTheProgrammersHandle) {
    Attach({Fx3Device(0x00F3, "1")});
    WriteConf("<VPD>\n04b4 00f3 FX3-boot\n</VPD>\n");
    setenv("CYUSB_ROOT", m_dir.c_str(), 1);
    // The programmer image and entry are in place, so the SPI upgrade first has to load the
    // programmer and reattach.
    Write("fx3_images/cyfxflashprog.img", Fx3Image({{0x40000000, 64}}, 0x40000010));
    m_fx3.SetProgrammerEntry(0x40000010);
    const Bytes image = SizedImage(1000);
    const std::string path = Write("spi.img", image);
    Output output;
    ASSERT_EQ(LxUpgradeFX3FW(LX_FX3_FW_TARGET::FW_TARGET_SPI, path, Recorder()), 0);
    EXPECT_EQ(Slice(m_fx3.SpiFlash(), 0, 1024), Padded(image, 1024));
    const auto done = m_fx3.Requests(0xB1);
    ASSERT_EQ(done.size(), 1u);
    // The done request goes through the programmer's handle, the same handle that carried the last
    // page write, not the original boot-loader handle.
    EXPECT_NE(done[0].handle, nullptr);
    EXPECT_EQ(done[0].handle, m_fx3.Requests(0xC2).back().handle);
    // Progress runs 0, then 99 after the write, then 100 after the done request.
    EXPECT_EQ(m_progress, (std::vector<int>{0, 99, 100}));
}

TEST_F(Fx3Test, UpgradeWritesEachBridgeThroughItsOwnFlashProgrammer) {
    // Each bridge is given the flash programmer, and its image goes to that bridge whichever of
    // the two fails: not through the first bridge of the reopened table. A restarted bridge may
    // come back under a new address on its port, as real ones do.
    setenv("CYUSB_ROOT", m_dir.c_str(), 1);
    Write("fx3_images/cyfxflashprog.img", Fx3Image({{0x40000000, 64}}, 0x40000010));
    const Bytes image = SizedImage(1000, 0x0C);
    const std::string path = Write("flash.img", image);
    const sim::FX3DeviceKey first{1, "1"};
    const sim::FX3DeviceKey second{1, "2"};
    // The device addresses before the restart; `after` swaps them for 12 and 14 when a case
    // re-addresses.
    const std::map<sim::FX3DeviceKey, uint8_t> before = {{first, 7}, {second, 9}};
    struct Case {
        LX_FX3_FW_TARGET target;
        uint8_t writeRequest;
        int failedResult;
    };
    // The write request that fails, and the result the upgrade returns when one bridge's write
    // fails: -4 for I2C and -1 for SPI.
    const Case cases[] = {{LX_FX3_FW_TARGET::FW_TARGET_I2C, 0xBA, -4},
                          {LX_FX3_FW_TARGET::FW_TARGET_SPI, 0xC2, -1}};
    for (const Case& c : cases) {
        for (const bool readdressed : {false, true}) {
            for (const sim::FX3DeviceKey& failing : {second, first}) {
                // `good` is whichever bridge is not `failing`. Every combination of target,
                // re-addressing and failing bridge runs once.
                const sim::FX3DeviceKey& good = failing == first ? second : first;
                SCOPED_TRACE(std::to_string(static_cast<int>(c.target)) +
                             (failing == first ? " first" : " second") + " fails" +
                             (readdressed ? ", new addresses" : ""));
                m_board.reset();
                board::UsbCamera a = Fx3Device(0x00F3, first.port);
                a.devnum = before.at(first);
                board::UsbCamera b = Fx3Device(0x00F3, second.port);
                b.devnum = before.at(second);
                Attach({a, b});
                WriteConf("<VPD>\n04b4 00f3 FX3-boot\n</VPD>\n");
                sim::FX3BootLoaderModel fx3;
                fx3.SetProgrammerEntry(0x40000010);
                // Every write of this request fails, but only on the failing bridge.
                fx3.Device(failing).FailRequest(c.writeRequest, LIBUSB_ERROR_PIPE);
                const std::map<sim::FX3DeviceKey, uint8_t> after =
                    readdressed ? std::map<sim::FX3DeviceKey, uint8_t>{{first, 12}, {second, 14}}
                                : before;
                if (readdressed) {
                    // The re-plug keeps the bus and port and changes only the address the device
                    // is found at.
                    fx3.OnRestart([&](const sim::FX3DeviceKey& key) {
                        m_board->ReplugUsbDevice(key.bus, key.port, after.at(key));
                    });
                }
                LogCapture log;
                Output output;
                EXPECT_EQ(LxUpgradeFX3FW(c.target, path, nullptr), c.failedResult);
                EXPECT_EQ(log.Count("FX3 firmware programming completed"), 1);
                EXPECT_EQ(log.Count("Error: FX3 firmware programming failed"), 1);
                for (const sim::FX3DeviceKey& key : {first, second}) {
                    // Both bridges were given the programmer, including the one whose write then
                    // fails.
                    EXPECT_EQ(fx3.Device(key).JumpAddress(), 0x40000010u) << "a programmer each";
                }
                for (const sim::FX3Transfer& t : fx3.Requests(c.writeRequest)) {
                    // Each write's result is negative exactly when it went to the failing bridge,
                    // and each went to the address its bridge had after the restart.
                    EXPECT_EQ(t.result < 0, t.device == failing);
                    EXPECT_EQ(t.address, after.at(t.device)) << "through the restarted device";
                }
                const Bytes written = c.target == LX_FX3_FW_TARGET::FW_TARGET_I2C
                                          ? fx3.Device(good).Eeprom(0)
                                          : Slice(fx3.Device(good).SpiFlash(), 0, 1024);
                // The good bridge holds the padded image in EEPROM device 0 or at the start of its
                // SPI flash, and the failing one has no EEPROM written.
                EXPECT_EQ(written, Padded(image, 1024));
                EXPECT_TRUE(fx3.Device(failing).EepromDevices().empty());
                const auto done = fx3.Requests(0xB1);
                ASSERT_EQ(done.size(), 1u);
                // A single done request, sent to the good bridge at its post-restart address.
                EXPECT_EQ(done[0].device, good);
                EXPECT_EQ(done[0].address, after.at(good));
                EXPECT_EQ(cyusb_device_count, 0);
            }
        }
    }
}

TEST_F(Fx3Test, FlashUpgradeFollowsTheOnlyBridgeToTheOtherBus) {
    setenv("CYUSB_ROOT", m_dir.c_str(), 1);
    Write("fx3_images/cyfxflashprog.img", Fx3Image({{0x40000000, 64}}, 0x40000010));
    const Bytes image = SizedImage(1000);
    const std::string path = Write("spi.img", image);
    Attach({Fx3Device(0x00F3, "1")});
    WriteConf("<VPD>\n04b4 00f3 FX3-boot\n</VPD>\n");
    m_fx3.SetProgrammerEntry(0x40000010);
    // Bus 3 port 1: the only bridge moves to a bus nobody else is on.
    const sim::FX3DeviceKey peer{3, "1"};
    m_fx3.OnRestart([&](const sim::FX3DeviceKey& key) {
        // Both the USB device and the model's device move, so the programmer answers at the peer.
        m_board->MoveUsbDevice(key.bus, key.port, peer.bus, peer.port);
        m_fx3.MoveDevice(key, peer);
    });
    LogCapture log;
    Output output;
    ASSERT_EQ(LxUpgradeFX3FW(LX_FX3_FW_TARGET::FW_TARGET_SPI, path, nullptr), 0);
    // The flash image and the single done request land on the device at its new place.
    EXPECT_EQ(Slice(m_fx3.Device(peer).SpiFlash(), 0, 1024), Padded(image, 1024));
    const auto done = m_fx3.Requests(0xB1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].device, peer);
    EXPECT_EQ(cyusb_device_count, 0);
}

TEST_F(Fx3Test, UpgradeKeepsTheTableItOpened) {
    // The devices come from the table by where they sit; no open by IDs replaces its entries
    // while they are programmed.
    Attach({Fx3Device(0x00F3, "1"), Fx3Device(0x4720, "2")});
    WriteConf("<VPD>\n04b4 00f3 FX3-boot\n04b4 4720 FX3-boot\n</VPD>\n");
    const std::string path = Write("app.img", Fx3Image({{0x40000000, 64}}, 0x40000040));
    std::vector<int> counts;
    std::vector<std::pair<int, int>> entry0;  // bus and address
    // Samples the table on every progress report, which is called while a device is being
    // programmed.
    auto progress = [&](int) {
        counts.push_back(cyusb_device_count);
        entry0.emplace_back(cyusb_device_table[0].busnum, cyusb_device_table[0].devaddr);
    };
    LogCapture log;
    Output output;
    ASSERT_EQ(LxUpgradeFX3FW(LX_FX3_FW_TARGET::FW_TARGET_RAM, path, progress), 0);
    EXPECT_EQ(log.Count("FX3 firmware programming completed"), 2);
    ASSERT_FALSE(counts.empty());
    // The device count stays at 2 and entry 0 keeps its bus and address throughout, so no open by
    // ids replaced the table.
    EXPECT_EQ(counts, std::vector<int>(counts.size(), 2));
    using Place = std::pair<int, int>;
    EXPECT_EQ(entry0, std::vector<Place>(entry0.size(), entry0.front()));
    const auto done = m_fx3.Requests(0xB1);
    ASSERT_EQ(done.size(), 2u);
    // The two done requests go to two different devices.
    EXPECT_FALSE(done[0].device == done[1].device);
}

// ---- Program mode through the bridge ----

TEST(Fx3ProgramModeTest, RequestGoesThroughTheBridgeSelector) {
    // A camera module whose extension unit has a handler for the program-mode selector.
    auto module = std::make_shared<sim::CameraModule>(sim::ModuleKind::Rez);
    // The handler runs on the board's worker thread.
    std::mutex lock;
    std::vector<Bytes> requests;
    int answer = 0;
    module->ExtensionUnit().SetSelectorHandler(sim::xu::kProgramMode,
                                               [&](uint8_t query, uint8_t* data, uint16_t size) {
                                                   EXPECT_EQ(query, UVC_SET_CUR);
                                                   const std::lock_guard<std::mutex> held(lock);
                                                   requests.emplace_back(data, data + size);
                                                   return answer;
                                               });
    sim::ModuleBoard onBoard = sim::UsbModuleBoard(module);
    auto camera = std::make_shared<LxLentaraUVCCamera>(onBoard.record);
    std::shared_ptr<LxCamera> handle = camera;
    // Before LxOpen there is no control channel, so the call fails and the handler sees nothing.
    EXPECT_EQ(LxGotoFX3ProgramMode(handle), -1);  // not open: no control channel
    ASSERT_EQ(LxOpen(handle), 0);
    EXPECT_EQ(LxGotoFX3ProgramMode(handle), 0);
    {
        const std::lock_guard<std::mutex> held(lock);
        // One request carrying the single byte 0x01.
        EXPECT_EQ(requests, (std::vector<Bytes>{{0x01}}));
        // From here on the handler answers EPIPE, which makes the next call fail with -1.
        answer = EPIPE;
    }
    EXPECT_EQ(LxGotoFX3ProgramMode(handle), -1);
    // Closing releases the camera's control channel before the module and board are destroyed.
    LxClose(handle);
}

}  // namespace
