/*
 * Talks to the MCU's bootstrap loader through a transport of register writes and reads. Exchange
 * is the core step: it writes a packet to the register named by its first two bytes, optionally
 * waits, reads a one-byte acknowledgement and then the answer into response[1..]. Message adds the
 * loader's acceptance check, and Unlock, Verify and Program build their packets and go through it.
 * VerifyReported, VerifyPrimed and VerifyPieces add a CRC comparison and hand each failure to the
 * caller's messages callback.
 */
#include "camera/firmware/BSLSession.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/LxSleep.h"
#include "foundation/SecretWipe.h"

namespace {

constexpr size_t kRegisterBytes = 2;
constexpr size_t kCrcBytes = 4;
// Where the response code and the CRC lie in an answer, counted after the acknowledgement.
constexpr size_t kAnswerCrc = 4;
// With answer = &response[1], the code lies at response[4] and the CRC at response[5] to
// response[8].
constexpr size_t kAnswerCode = 3;

}  // namespace

BSLSession::BSLSession(BSLTransport transport) : m_transport(std::move(transport)) {}

BSLOutcome BSLSession::Exchange(const uint8_t* packet, size_t size, size_t answerSize,
                                BSLResponse& response, std::chrono::milliseconds ackDelay) const {
    // Zeroed first, so every early return leaves no bytes from an earlier exchange.
    response.fill(0);
    // The register address is the packet's first two bytes; the rest must fit one write.
    if (packet == nullptr || size < kRegisterBytes || size - kRegisterBytes > UINT8_MAX ||
        answerSize > response.size() - 1) {
        return BSLOutcome::WriteFailed;
    }
    const uint16_t reg = BSLPacketRegister(packet);
    // An unlock packet carries the loader password: the copy wipes itself however the write
    // ends, a transport that throws included.
    bool written = false;
    {
        SecretBytes payload(packet + kRegisterBytes, size - kRegisterBytes);
        written = m_transport.write(reg, payload.data(), payload.size());
    }
    if (!written) {
        return BSLOutcome::WriteFailed;
    }
    // A zero or negative delay reads the acknowledgement at once.
    if (ackDelay.count() > 0) {
        LxSleepFor(ackDelay);
    }
    if (!m_transport.read(reg, &response[0], 1)) {
        // Zeroed again so a partial read is never mistaken for an answer.
        response.fill(0);
        return BSLOutcome::AckReadFailed;
    }
    // Refused keeps the acknowledgement byte in response[0] for the report.
    if (response[0] != BSL_ACK_OK) {
        return BSLOutcome::Refused;
    }
    // An answerSize of 0 asks for the acknowledgement only.
    if (answerSize > 0 && !m_transport.read(reg, &response[1], answerSize)) {
        response.fill(0);
        return BSLOutcome::AnswerReadFailed;
    }
    return BSLOutcome::Answered;
}

BSLOutcome BSLSession::Message(const uint8_t* packet, size_t size, BSLResponse& response,
                               std::chrono::milliseconds ackDelay) const {
    const BSLOutcome exchanged =
        Exchange(packet, size, BSL_MESSAGE_ANSWER_SIZE, response, ackDelay);
    if (exchanged != BSLOutcome::Answered) {
        return exchanged;
    }
    return BSLMessageAccepted(&response[1], BSL_MESSAGE_ANSWER_SIZE) ? BSLOutcome::Answered
                                                                     : BSLOutcome::Rejected;
}

BSLOutcome BSLSession::Unlock(const BSLPassword& password, BSLResponse& response) const {
    // Held in SecretBytes because the unlock packet carries the password; Exchange wipes its own
    // copy of the payload as well.
    const SecretBytes packet(UnlockPack(password.bytes()));
    return Message(packet.data(), packet.size(), response);
}

BSLOutcome BSLSession::Verify(uint32_t address, uint32_t length, const uint8_t* fileCrc,
                              BSLResponse& response) const {
    const std::vector<uint8_t> packet = StandaloneVerificationPack(address, length);
    const BSLOutcome exchanged =
        Exchange(packet.data(), packet.size(), BSL_VERIFICATION_ANSWER_SIZE, response);
    if (exchanged != BSLOutcome::Answered) {
        return exchanged;
    }
    const uint8_t* answer = &response[1];
    if (answer[kAnswerCode] != BSL_RSP_VERIFICATION) {
        return BSLOutcome::NotVerification;
    }
    // A null fileCrc skips the comparison, which lets a priming verification pass on any answer
    // that carries the verification code.
    if (fileCrc != nullptr && !std::equal(fileCrc, fileCrc + kCrcBytes, answer + kAnswerCrc)) {
        return BSLOutcome::CrcMismatch;
    }
    return BSLOutcome::Answered;
}

bool BSLSession::Program(uint32_t address, const uint8_t* data, size_t length,
                         const BSLMessages& messages,
                         const std::function<void(uint64_t offset)>& beforePacket) const {
    std::array<uint8_t, BSL_PROGRAM_PACKET_CAPACITY> packet{};
    BSLResponse response{};
    // A length of 0 sends nothing and returns true. With a length of 2.5 times BSL_MAX_DATA,
    // packets go at offsets 0, BSL_MAX_DATA and 2 * BSL_MAX_DATA, the last one holding half of
    // BSL_MAX_DATA.
    for (uint64_t offset = 0; offset < length; offset += BSL_MAX_DATA) {
        if (beforePacket) {
            beforePacket(offset);
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(length - offset, BSL_MAX_DATA));
        const uint32_t at = static_cast<uint32_t>(address + offset);
        const size_t size = WriteProgramDataPacket(at, data + offset, n, packet);
        const BSLOutcome programmed = Message(packet.data(), size, response);
        if (programmed != BSLOutcome::Answered) {
            // The report names the failing packet's address, carries no CRC and is not marked as
            // priming; later packets are not sent.
            messages(BSLReport{programmed, response, at, nullptr, false});
            return false;
        }
    }
    return true;
}

bool BSLSession::VerifyReported(uint32_t address, uint32_t length, const uint8_t* data,
                                bool compare, bool priming, const BSLMessages& messages) const {
    std::array<uint8_t, kCrcBytes> crc{};
    // The CRC is computed either way, but it is compared and reported only when compare is set.
    CRC32(length, data, crc.data());
    BSLResponse response{};
    const BSLOutcome verified = Verify(address, length, compare ? crc.data() : nullptr, response);
    if (verified != BSLOutcome::Answered) {
        messages(BSLReport{verified, response, address, compare ? crc.data() : nullptr, priming});
        return false;
    }
    return true;
}

bool BSLSession::VerifyPrimed(uint32_t address, const uint8_t* data, uint32_t length,
                              BSLPrime prime, const BSLMessages& messages) const {
    // With Ignored, a failing priming verification is still reported but does not stop the second
    // one; otherwise a priming failure ends here before the comparing verification.
    if (prime == BSLPrime::Ignored) {
        VerifyReported(address, length, data, true, true, messages);
    } else if (!VerifyReported(address, length, data, false, true, messages)) {
        return false;
    }
    return VerifyReported(address, length, data, true, false, messages);
}

bool BSLSession::VerifyPieces(uint32_t address, const uint8_t* data, size_t length,
                              const BSLMessages& messages) const {
    // Each piece is verified against its own CRC, and the first failure stops the loop. A length
    // of kVerificationPiece + 10 gives two pieces, the second of 10 bytes at address +
    // kVerificationPiece.
    for (size_t offset = 0; offset < length; offset += kVerificationPiece) {
        const size_t piece = std::min<size_t>(kVerificationPiece, length - offset);
        if (!VerifyReported(static_cast<uint32_t>(address + offset), static_cast<uint32_t>(piece),
                            data + offset, true, false, messages)) {
            return false;
        }
    }
    return true;
}
