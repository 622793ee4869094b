// The simulated MCU bootstrap loader, driven at the module's I2C bus the way a host's generic
// I2C reaches it: packet framing, the password lock, the flash it erases, programs and verifies,
// and the faults tests plan into its exchanges.
#include <gtest/gtest.h>

#include <linux/i2c.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "BootstrapLoaderModel.h"
#include "CameraModule.h"
#include "camera/formats/BSLPacket.h"
#include "camera/formats/ByteOrder.h"

namespace {

using sim::BootstrapLoaderModel;
using sim::LoaderFault;

constexpr uint16_t kMcu = 0x48;

// Each byte is 0xA0 plus its index, so byte 0 is 0xA0 and byte 1 is 0xA1; SetUp plugs this
// password into the loader and Unlock sends it back, so both must call this to stay equal.
BootstrapLoaderModel::Password TestPassword() {
    BootstrapLoaderModel::Password password{};
    for (size_t i = 0; i < password.size(); ++i) {
        password[i] = static_cast<uint8_t>(0xA0 + i);
    }
    return password;
}

// One exchange as the transport carries it: the packet in one write to register (p0 << 8 | p1),
// then the acknowledgement and the answer read back from that register.
struct Outcome {
    int writeResult = 0;
    int ackResult = 0;
    int answerResult = 0;
    uint8_t ack = 0xEE;
    // Left empty unless the answer transfer returns 0, which lets Message and the fault cases
    // detect a missing answer by its size.
    std::vector<uint8_t> answer;
};

class BootstrapLoaderTest : public ::testing::Test {
protected:
    // The loader is plugged in with the test password before loader mode is switched on, so every
    // test starts in loader mode and locked.
    void SetUp() override {
        m_loader = &sim::PlugBootstrapLoader(m_module, TestPassword());
        m_module.SetLoaderMode(true);
    }

    // Runs three transfers: the packet write, a one-byte acknowledgement read, then the answer
    // read, skipped when answerSize is 0; the register for both reads is the packet's first two
    // bytes, so the packet must hold at least two.
    Outcome Exchange(const std::vector<uint8_t>& packet, size_t answerSize) {
        Outcome outcome;
        std::vector<sim::I2cMessage> write = {{kMcu, 0, packet}};
        outcome.writeResult = m_module.Bus().Transfer(write);
        const std::vector<uint8_t> reg(packet.begin(), packet.begin() + 2);
        std::vector<sim::I2cMessage> ack = {{kMcu, 0, reg}, {kMcu, I2C_M_RD, {0x00}}};
        outcome.ackResult = m_module.Bus().Transfer(ack);
        // The ack byte is copied even when the read failed, so callers check ackResult before
        // trusting it.
        outcome.ack = ack[1].data[0];
        if (answerSize > 0) {
            std::vector<sim::I2cMessage> answer = {
                {kMcu, 0, reg}, {kMcu, I2C_M_RD, std::vector<uint8_t>(answerSize)}};
            outcome.answerResult = m_module.Bus().Transfer(answer);
            if (outcome.answerResult == 0) {
                outcome.answer = answer[1].data;
            }
        }
        return outcome;
    }

    // Expects an OK ack and a full answer, and returns the byte after the response code at index
    // 3; 0xEE stands in when the answer is missing.
    uint8_t Message(const std::vector<uint8_t>& packet) {
        Outcome outcome = Exchange(packet, BSL_MESSAGE_ANSWER_SIZE);
        EXPECT_EQ(outcome.ack, BSL_ACK_OK);
        EXPECT_EQ(outcome.answer.size(), BSL_MESSAGE_ANSWER_SIZE);
        return outcome.answer.size() > 4 ? outcome.answer[4] : 0xEE;
    }

    void Unlock() {
        // The test password fills the front of a BSL_PASSWORD_SIZE array; any remaining bytes stay
        // zero.
        std::array<uint8_t, BSL_PASSWORD_SIZE> password{};
        const auto test = TestPassword();
        std::copy(test.begin(), test.end(), password.begin());
        ASSERT_EQ(Message(UnlockPack(password)), BootstrapLoaderModel::kMessageSuccess);
    }

    sim::CameraModule m_module{sim::ModuleKind::ZemsMipi, kMcu};
    BootstrapLoaderModel* m_loader = nullptr;
};

TEST_F(BootstrapLoaderTest, UnlockedLoaderErasesProgramsAndVerifiesItsFlash) {
    // Non-erased bytes are seeded first, so the mass erase below shows as 0xFF.
    m_loader->SetFlash(0x1000, {0x12, 0x34});
    const std::vector<uint8_t> image = {1, 2, 3, 4, 5};

    // Locked: nothing that touches the flash is carried out.
    EXPECT_EQ(Message(MassErasePack()), BootstrapLoaderModel::kMessageLocked);
    std::array<uint8_t, BSL_PASSWORD_SIZE> wrong{};
    EXPECT_EQ(Message(UnlockPack(wrong)), BootstrapLoaderModel::kMessagePasswordError);
    EXPECT_FALSE(m_loader->Unlocked());
    EXPECT_EQ(m_loader->Flash(0x1000, 2), (std::vector<uint8_t>{0x12, 0x34}));

    Unlock();
    EXPECT_EQ(Message(MassErasePack()), BootstrapLoaderModel::kMessageSuccess);
    // Mass erase leaves every erased byte at 0xFF.
    EXPECT_EQ(m_loader->Flash(0x1000, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(Message(ProgramDataPack(0x1000, image.data(), image.size())),
              BootstrapLoaderModel::kMessageSuccess);
    EXPECT_EQ(m_loader->Flash(0x1000, image.size()), image);

    // Verification uses its own, larger answer size; the CRC32 of the five programmed bytes is
    // what it must report.
    Outcome verified =
        Exchange(StandaloneVerificationPack(0x1000, 5), BSL_VERIFICATION_ANSWER_SIZE);
    EXPECT_EQ(verified.ack, BSL_ACK_OK);
    ASSERT_EQ(verified.answer.size(), BSL_VERIFICATION_ANSWER_SIZE);
    EXPECT_TRUE(BSLVerificationAccepted(verified.answer.data(), verified.answer.size(),
                                        ComputeCRC32(image.data(), image.size())));
    // The answer's own CRC covers its response code and data.
    EXPECT_EQ(ReadLittleEndian32(verified.answer.data() + 8),
              sim::LoaderCrc32(verified.answer.data() + 3, 5));

    // Programming only clears bits: over a byte that was not erased the AND remains.
    const uint8_t over = 0xF0;
    EXPECT_EQ(Message(ProgramDataPack(0x1000, &over, 1)), BootstrapLoaderModel::kMessageSuccess);
    // Worked example: byte 0x1000 held 1 from the image, and 0x01 AND 0xF0 gives 0x00.
    EXPECT_EQ(m_loader->Flash(0x1000, 1), (std::vector<uint8_t>{0x00}));
    // Outside the flash, and a range erase of what was programmed.
    EXPECT_EQ(Message(ProgramDataPack(0x1FFFF, image.data(), 2)),
              BootstrapLoaderModel::kMessageInvalidRange);
    EXPECT_EQ(Message(RangeErasePack(0x1001, 0x1002)), BootstrapLoaderModel::kMessageSuccess);
    // The range end is inclusive: bytes 0x1001 and 0x1002 return to 0xFF, while 0x1000 keeps 0x00
    // and 0x1003 keeps 4.
    EXPECT_EQ(m_loader->Flash(0x1000, 4), (std::vector<uint8_t>{0x00, 0xFF, 0xFF, 4}));

    // Entering the loader anew locks it again.
    m_module.SetLoaderMode(false);
    m_module.SetLoaderMode(true);
    EXPECT_FALSE(m_loader->Unlocked());
    // Every command that reached the loader is logged in order, including the locked erase, the
    // wrong unlock and the out-of-range program: erase, unlock, unlock, erase, program, verify,
    // program, program, range erase.
    EXPECT_EQ(m_loader->Commands(),
              (std::vector<uint8_t>{0x15, 0x21, 0x21, 0x15, 0x20, 0x26, 0x20, 0x20, 0x23}));
}

TEST_F(BootstrapLoaderTest, FramingFaultsAreAcknowledgedWithoutAnAnswer) {
    Unlock();
    std::vector<uint8_t> badCrc = MassErasePack();
    // Flipping the low bit of the last byte spoils the packet's CRC.
    badCrc.back() ^= 0x01;
    // The length field in bytes 1 and 2 is zero.
    std::vector<uint8_t> zeroLength = {0x80, 0x00, 0x00, 0x15, 0, 0, 0, 0};
    std::vector<uint8_t> tooBig(8 + 200, 0x00);
    tooBig[0] = 0x80;
    tooBig[1] = 201;
    // The length field claims 5 bytes while the packet carries one command byte and its CRC.
    std::vector<uint8_t> shortPacket = {0x80, 0x05, 0x00, 0x15, 0, 0, 0, 0};
    const struct {
        std::vector<uint8_t> packet;
        uint8_t ack;
    } cases[] = {
        {badCrc, BSL_ACK_CHECKSUM_INCORRECT},  {zeroLength, BSL_ACK_PACKET_SIZE_ZERO},
        {tooBig, BSL_ACK_PACKET_SIZE_TOO_BIG}, {shortPacket, BSL_ACK_UNKNOWN_ERROR},
        {ConnectionPack(), BSL_ACK_OK},  // acknowledged only, by design
    };
    for (const auto& c : cases) {
        Outcome outcome = Exchange(c.packet, BSL_MESSAGE_ANSWER_SIZE);
        EXPECT_EQ(outcome.writeResult, 0);
        // The streamed value is the length byte, to name the failing case.
        EXPECT_EQ(outcome.ack, c.ack) << int{c.packet[1]};
        EXPECT_EQ(outcome.answerResult, EIO) << "no answer follows";
    }
    EXPECT_EQ(m_loader->Flash(0, 1), (std::vector<uint8_t>{0xFF}));
}

TEST_F(BootstrapLoaderTest, PlannedFaultsHitTheirExchangeOnly) {
    Unlock();
    const uint8_t byte = 0x5A;
    // Each case puts one fault on the program exchange and gives what the transport and flash
    // should show. A Nack's value becomes the ack byte, and FailAnswerRead's value becomes the
    // answer result. Faults on the write or the request itself leave the byte unprogrammed, while
    // faults on the reply path still program it.
    const struct {
        LoaderFault fault;
        int value;
        Outcome expected;
        bool programmed;
    } cases[] = {
        {LoaderFault::Nack, 0x52, {0, 0, EIO, 0x52, {}}, false},
        {LoaderFault::WrongAnswer, 0, {0, 0, 0, 0x00, {0x08, 0x02, 0x00, 0x3B, 0x05}}, false},
        {LoaderFault::WrongResponse, 0, {0, 0, 0, 0x00, {0x08, 0x02, 0x00, 0x31, 0x00}}, true},
        {LoaderFault::FailWrite, 0, {EIO, EIO, EIO, 0xEE, {}}, false},
        {LoaderFault::FailAckRead, 0, {0, EIO, EIO, 0xEE, {}}, true},
        {LoaderFault::FailAnswerRead, ENXIO, {0, 0, ENXIO, 0x00, {}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        // The byte is reset each round because earlier cases program it.
        m_loader->SetFlash(0x100, {0xFF});
        // Counting starts at 1 for the next exchange, so 2 skips the mass erase and hits the
        // program exchange.
        m_loader->InjectAt(2, c.fault, c.value);
        EXPECT_EQ(Message(MassErasePack()), 0x00);
        Outcome outcome = Exchange(ProgramDataPack(0x100, &byte, 1), BSL_MESSAGE_ANSWER_SIZE);
        EXPECT_EQ(outcome.writeResult, c.expected.writeResult);
        EXPECT_EQ(outcome.ackResult, c.expected.ackResult);
        EXPECT_EQ(outcome.answerResult, c.expected.answerResult);
        // The ack is compared only when its read succeeded.
        if (outcome.ackResult == 0) {
            EXPECT_EQ(outcome.ack, c.expected.ack);
        }
        if (!c.expected.answer.empty()) {
            ASSERT_EQ(outcome.answer.size(), BSL_MESSAGE_ANSWER_SIZE);
            EXPECT_EQ(std::vector<uint8_t>(outcome.answer.begin(), outcome.answer.begin() + 5),
                      c.expected.answer);
        }
        EXPECT_EQ(m_loader->Flash(0x100, 1)[0], c.programmed ? byte : 0xFF);
        // The exchange after it is untouched.
        EXPECT_EQ(Message(ProgramDataPack(0x101, &byte, 1)), 0x00);
    }

    // A verification answer with a wrong CRC.
    m_loader->InjectAt(1, LoaderFault::WrongAnswer);
    // Both bytes hold 0x5A: the last case programmed 0x100, and every round programmed 0x101.
    const uint8_t programmed[] = {byte, byte};
    Outcome outcome = Exchange(StandaloneVerificationPack(0x100, 2), BSL_VERIFICATION_ANSWER_SIZE);
    ASSERT_EQ(outcome.answer.size(), BSL_VERIFICATION_ANSWER_SIZE);
    // Only the answer's CRC is wrong; its response code still names a verification, so the
    // rejection comes from the CRC.
    EXPECT_EQ(outcome.answer[3], BSL_RSP_VERIFICATION);
    EXPECT_FALSE(BSLVerificationAccepted(outcome.answer.data(), outcome.answer.size(),
                                         ComputeCRC32(programmed, 2)));
}

}  // namespace
