#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "camera/firmware/BSLSession.h"
#include "camera/formats/BSLPacket.h"

namespace {

// A loader behind a scripted transport: which transfer fails, the acknowledgement it gives and
// the answer it reads back; every write is kept.
struct ScriptedLoader {
    int failWrite = -1;  // the write (counted from 0) that fails
    int failRead = -1;   // the read (counted from 0) that fails
    uint8_t ack = BSL_ACK_OK;
    std::vector<uint8_t> answer = std::vector<uint8_t>(BSL_VERIFICATION_ANSWER_SIZE, 0);
    std::vector<std::vector<uint8_t>> writes;
    int reads = 0;

    BSLTransport Transport() {
        return BSLTransport{[this](uint16_t, uint8_t* data, size_t size) {
                                writes.emplace_back(data, data + size);
                                return static_cast<int>(writes.size()) - 1 != failWrite;
                            },
                            [this](uint16_t, uint8_t* data, size_t size) {
                                if (reads++ == failRead) {
                                    data[0] = 0xEE;  // a torn read must not survive
                                    return false;
                                }
                                if (size == 1 && reads % 2 == 1) {
                                    data[0] = ack;
                                } else {
                                    std::copy(answer.begin(), answer.begin() + size, data);
                                }
                                return true;
                            }};
    }
};

TEST(BSLSession, ExchangeOutcomes) {
    struct Case {
        const char* name;
        int failWrite;
        int failRead;
        uint8_t ack;
        BSLOutcome expected;
        uint8_t responseAck;
    };
    const Case cases[] = {
        {"answered", -1, -1, BSL_ACK_OK, BSLOutcome::Answered, 0},
        {"write fails", 0, -1, BSL_ACK_OK, BSLOutcome::WriteFailed, 0},
        {"ack read fails", -1, 0, BSL_ACK_OK, BSLOutcome::AckReadFailed, 0},
        {"refused", -1, -1, BSL_ACK_CHECKSUM_INCORRECT, BSLOutcome::Refused,
         BSL_ACK_CHECKSUM_INCORRECT},
        {"answer read fails", -1, 1, BSL_ACK_OK, BSLOutcome::AnswerReadFailed, 0},
    };
    const std::vector<uint8_t> packet = MassErasePack();
    for (const Case& c : cases) {
        ScriptedLoader loader;
        loader.failWrite = c.failWrite;
        loader.failRead = c.failRead;
        loader.ack = c.ack;
        const BSLSession session(loader.Transport());
        BSLResponse response;
        response.fill(0xAA);
        EXPECT_EQ(session.Exchange(packet.data(), packet.size(), BSL_MESSAGE_ANSWER_SIZE, response),
                  c.expected)
            << c.name;
        EXPECT_EQ(response[0], c.responseAck) << c.name;
        ASSERT_EQ(loader.writes.size(), 1u) << c.name;
        EXPECT_EQ(loader.writes[0], std::vector<uint8_t>(packet.begin() + 2, packet.end()))
            << c.name;
    }
}

TEST(BSLSession, PacketsTheLoaderCannotTakeAreNotSent) {
    ScriptedLoader loader;
    const BSLSession session(loader.Transport());
    BSLResponse response{};
    const std::vector<uint8_t> tooLong(2 + 256, 0x80);
    EXPECT_EQ(session.Exchange(tooLong.data(), tooLong.size(), 0, response),
              BSLOutcome::WriteFailed);
    EXPECT_EQ(session.Exchange(tooLong.data(), 1, 0, response), BSLOutcome::WriteFailed);
    EXPECT_EQ(session.Exchange(tooLong.data(), 8, response.size(), response),
              BSLOutcome::WriteFailed);
    EXPECT_TRUE(loader.writes.empty());
}

TEST(BSLSession, PrimingCountsAsItsCallerSays) {
    // A verification answer whose CRC never matches: an ignored priming still reaches the
    // deciding verification, a priming that must answer (and compares nothing) passes too; the
    // deciding one fails both times.
    for (const BSLPrime prime : {BSLPrime::Ignored, BSLPrime::MustAnswer}) {
        ScriptedLoader loader;
        loader.answer[3] = BSL_RSP_VERIFICATION;
        const BSLSession session(loader.Transport());
        const std::vector<uint8_t> data(200, 0x5A);
        std::vector<bool> priming;
        const bool verified =
            session.VerifyPrimed(0x8000, data.data(), static_cast<uint32_t>(data.size()), prime,
                                 [&](const BSLReport& report) {
                                     EXPECT_EQ(report.outcome, BSLOutcome::CrcMismatch);
                                     priming.push_back(report.priming);
                                 });
        EXPECT_FALSE(verified);
        EXPECT_EQ(loader.writes.size(), 2u);
        const std::vector<bool> expected =
            prime == BSLPrime::Ignored ? std::vector<bool>{true, false} : std::vector<bool>{false};
        EXPECT_EQ(priming, expected);
    }
}

TEST(BSLSession, PiecesAndPacketsSplitWhereTheLoaderNeeds) {
    ScriptedLoader loader;
    loader.answer[3] = BSL_RSP_MESSAGE;  // a message answer reporting success
    const BSLSession session(loader.Transport());
    const std::vector<uint8_t> data(2 * BSLSession::kVerificationPiece + 1, 0x11);
    std::vector<uint64_t> offsets;
    EXPECT_TRUE(session.Program(
        0, data.data(), 300, [](const BSLReport&) { FAIL(); },
        [&](uint64_t offset) { offsets.push_back(offset); }));
    EXPECT_EQ(offsets, (std::vector<uint64_t>{0, 128, 256}));

    loader.writes.clear();
    // A message answer to a verification: the first piece fails.
    int failures = 0;
    EXPECT_FALSE(session.VerifyPieces(0, data.data(), data.size(), [&](const BSLReport& report) {
        EXPECT_EQ(report.outcome, BSLOutcome::NotVerification);
        ++failures;
    }));
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(loader.writes.size(), 1u);
}

}  // namespace
