// One session with the module MCU's bootstrap loader, for every interface that talks to it: the
// packet exchange, the program loop over a part and the verification sequences, over the
// caller's own I2C route (the transport) and reporting every failure to the caller's messages,
// so that each interface keeps its own texts, levels and codes while the loader's protocol lives
// here once.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "camera/firmware/BSLPassword.h"
#include "camera/formats/BSLPacket.h"

// What became of one exchange or one step of the session.
enum class BSLOutcome {
    Answered,          // acknowledged with BSL_ACK_OK and, when one was asked for, answered
    WriteFailed,       // the packet did not go out (or could not: no register, too long)
    AckReadFailed,     // no acknowledgement could be read
    Refused,           // the acknowledgement (response[0]) is not BSL_ACK_OK; no answer was read
    AnswerReadFailed,  // acknowledged, but the answer could not be read
    Rejected,          // a message answer that does not report success
    NotVerification,   // a verification answered with something else than a verification answer
    CrcMismatch,       // a verification answer whose CRC is not the file's
};

// The acknowledgement byte, then the longest answer (a verification) after it.
using BSLResponse = std::array<uint8_t, 1 + BSL_VERIFICATION_ANSWER_SIZE>;

// The caller's route to the loader: one write of `size` payload bytes to the 16-bit register
// `reg` (the session's own copy of them), one read of `size` bytes from it; true when the
// transfer succeeded.
struct BSLTransport {
    std::function<bool(uint16_t reg, uint8_t* data, size_t size)> write;
    std::function<bool(uint16_t reg, uint8_t* data, size_t size)> read;
};

// A failed step as the caller's messages see it.
struct BSLReport {
    BSLOutcome outcome;
    const BSLResponse& response;
    // The flash address of the packet's data (program) or range (verification); 0 otherwise.
    uint32_t address;
    // The file's CRC of a verification (4 bytes, low byte first), when it was compared.
    const uint8_t* fileCrc;
    // A verification that only primes the loader before the one that decides.
    bool priming;
};

// The caller's messages: called once for each step that ends other than it should, before the
// session gives up.
using BSLMessages = std::function<void(const BSLReport&)>;

// How the first of the two verifications of a part counts.
enum class BSLPrime {
    Ignored,     // compared with the file's CRC, but its outcome does not matter
    MustAnswer,  // not compared; it must be answered with a verification answer
};

class BSLSession {
public:
    // The loader computes the CRC of at most this many bytes per verification.
    static constexpr uint32_t kVerificationPiece = 0x10000;

    explicit BSLSession(BSLTransport transport);

    // One exchange: the packet's payload (after its two register bytes) in one write, then the
    // acknowledgement into response[0] and `answerSize` answer bytes into response[1..]. The
    // response is cleared first, so nothing of an earlier exchange can pass for this one's, and
    // again when a read fails. The payload copy is wiped after the write, on every path (an
    // unlock packet carries the loader password). `ackDelay` passes between the write and the
    // acknowledgement.
    BSLOutcome Exchange(const uint8_t* packet, size_t size, size_t answerSize,
                        BSLResponse& response, std::chrono::milliseconds ackDelay = {}) const;
    // An exchange with a message answer, which must report success (else Rejected).
    BSLOutcome Message(const uint8_t* packet, size_t size, BSLResponse& response,
                       std::chrono::milliseconds ackDelay = {}) const;
    // The unlock exchange with the loader password: a message exchange whose packet, like the
    // password, is wiped on every path out, a transport that throws included.
    BSLOutcome Unlock(const BSLPassword& password, BSLResponse& response) const;
    // One verification of `length` bytes at `address`; with `fileCrc` (4 bytes, low byte first)
    // the answered CRC must equal it.
    BSLOutcome Verify(uint32_t address, uint32_t length, const uint8_t* fileCrc,
                      BSLResponse& response) const;

    // Programs `length` bytes of `data` at `address` in packets of at most BSL_MAX_DATA bytes,
    // each a message exchange; `beforePacket` (when set) runs with the offset of each packet
    // before it goes out. False at the first failed packet, reported to `messages`.
    bool Program(uint32_t address, const uint8_t* data, size_t length, const BSLMessages& messages,
                 const std::function<void(uint64_t offset)>& beforePacket = {}) const;
    // The two verifications of a whole part: the first only primes the loader (as `prime`
    // says), the second one decides.
    bool VerifyPrimed(uint32_t address, const uint8_t* data, uint32_t length, BSLPrime prime,
                      const BSLMessages& messages) const;
    // The verification of a part in pieces of kVerificationPiece bytes, each with its CRC.
    bool VerifyPieces(uint32_t address, const uint8_t* data, size_t length,
                      const BSLMessages& messages) const;

private:
    bool VerifyReported(uint32_t address, uint32_t length, const uint8_t* data, bool compare,
                        bool priming, const BSLMessages& messages) const;

    BSLTransport m_transport;
};
