#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera/firmware/BSLPassword.h"
#include "camera/firmware/BSLSession.h"
#include "camera/formats/BSLPacket.h"
#include "foundation/LxSleep.h"
#include "foundation/SecretWipe.h"

// The thread sanitizer's runtime brings allocation operators of its own, which a program may not
// replace: there the watch is not built and its tests are skipped.
#if defined(__SANITIZE_THREAD__)
#define FREED_MEMORY_WATCH_UNAVAILABLE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FREED_MEMORY_WATCH_UNAVAILABLE 1
#endif
#endif

// Every block this program gives back to the allocator can be searched for a secret: while a
// FreedMemoryWatch lives, a freed block that still holds its bytes is counted. That is how the
// tests below see whether a password was wiped on a path that unwinds through the session.
namespace {

std::atomic<const std::array<uint8_t, BSL_PASSWORD_SIZE>*> g_watchedSecret{nullptr};
std::atomic<int> g_unwipedBlocks{0};

[[maybe_unused]] void InspectFreedBlock(const void* block, size_t size) {
    const std::array<uint8_t, BSL_PASSWORD_SIZE>* secret = g_watchedSecret.load();
    if (secret == nullptr || block == nullptr || size < secret->size()) {
        return;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    if (std::search(bytes, bytes + size, secret->begin(), secret->end()) != bytes + size) {
        ++g_unwipedBlocks;
    }
}

}  // namespace

#ifndef FREED_MEMORY_WATCH_UNAVAILABLE
void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void operator delete(void* block) noexcept {
    if (block != nullptr) {
        InspectFreedBlock(block, malloc_usable_size(block));
    }
    std::free(block);
}
void operator delete[](void* block) noexcept {
    ::operator delete(block);
}
void operator delete(void* block, std::size_t size) noexcept {
    InspectFreedBlock(block, size);
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    ::operator delete(block);
}
#endif

namespace {

class FreedMemoryWatch {
public:
    explicit FreedMemoryWatch(const std::array<uint8_t, BSL_PASSWORD_SIZE>& secret) {
        g_unwipedBlocks = 0;
        g_watchedSecret = &secret;
    }
    ~FreedMemoryWatch() { g_watchedSecret = nullptr; }
    FreedMemoryWatch(const FreedMemoryWatch&) = delete;
    FreedMemoryWatch& operator=(const FreedMemoryWatch&) = delete;
    // Freed blocks that still held the secret.
    int Unwiped() const { return g_unwipedBlocks; }
};

const void* volatile g_escaped = nullptr;

// A password no other memory of the program holds by chance.
std::array<uint8_t, BSL_PASSWORD_SIZE> DistinctPassword() {
    std::array<uint8_t, BSL_PASSWORD_SIZE> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(0xA7 ^ (i * 29));
    }
    return bytes;
}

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

std::vector<std::string>* g_events = nullptr;

void RecordSleep(std::chrono::nanoseconds duration) {
    g_events->push_back(
        "sleep " +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
}

// The loader needs the delay (an erase) between the packet and its acknowledgement: the wait
// falls after the write and before the first read, never elsewhere.
TEST(BSLSession, TheAcknowledgementIsReadAfterItsDelay) {
    for (const std::chrono::milliseconds delay :
         {std::chrono::milliseconds(300), std::chrono::milliseconds(0)}) {
        std::vector<std::string> events;
        g_events = &events;
        const LxSleepHook previous = LxSetSleepHook(RecordSleep);
        const BSLSession session(BSLTransport{[&](uint16_t, uint8_t*, size_t) {
                                                  events.push_back("write");
                                                  return true;
                                              },
                                              [&](uint16_t, uint8_t* data, size_t size) {
                                                  events.push_back("read " + std::to_string(size));
                                                  std::fill(data, data + size, 0);
                                                  if (size == BSL_MESSAGE_ANSWER_SIZE) {
                                                      data[3] = BSL_RSP_MESSAGE;
                                                  }
                                                  return true;
                                              }});
        const std::vector<uint8_t> packet = RangeErasePack(0x8000, 0x1FFFF);
        BSLResponse response{};
        const BSLOutcome outcome = session.Message(packet.data(), packet.size(), response, delay);
        LxSetSleepHook(previous);
        g_events = nullptr;
        EXPECT_EQ(outcome, BSLOutcome::Answered);
        const std::vector<std::string> expected =
            delay.count() > 0 ? std::vector<std::string>{"write", "sleep 300", "read 1", "read 9"}
                              : std::vector<std::string>{"write", "read 1", "read 9"};
        EXPECT_EQ(events, expected);
    }
}

// The watch itself: a plain buffer that held the password is found when it is freed, a
// SecretBytes is not (nor after it was moved), and a password wipes its own storage.
TEST(BSLSession, SecretsWipeThemselvesWhenTheyGo) {
#ifdef FREED_MEMORY_WATCH_UNAVAILABLE
    GTEST_SKIP() << "freed memory cannot be watched in this build";
#endif
    const std::array<uint8_t, BSL_PASSWORD_SIZE> secret = DistinctPassword();
    {
        FreedMemoryWatch watch(secret);
        auto* copy = new std::vector<uint8_t>(secret.begin(), secret.end());
        g_escaped = copy->data();  // (so the compiler cannot leave the allocation out)
        delete copy;
        EXPECT_GE(watch.Unwiped(), 1) << "the watch sees an unwiped copy";
    }
    {
        FreedMemoryWatch watch(secret);
        SecretBytes first(secret.data(), secret.size());
        SecretBytes second(std::move(first));
        SecretBytes third;
        third = std::move(second);
        EXPECT_EQ(third.size(), secret.size());
        third = SecretBytes(secret.data(), secret.size());
        { const SecretBytes adopted(std::vector<uint8_t>(secret.begin(), secret.end())); }
        third = SecretBytes();
        EXPECT_EQ(watch.Unwiped(), 0);
    }
    alignas(BSLPassword) unsigned char storage[sizeof(BSLPassword)];
    BSLPassword* password = new (storage) BSLPassword;
    EXPECT_TRUE(ParseBSLPassword(std::string(64, 'a').c_str(), *password));
    password->~BSLPassword();
    EXPECT_TRUE(std::all_of(std::begin(storage), std::end(storage),
                            [](unsigned char byte) { return byte == 0; }));
}

// A transport that throws part-way through the unlock (its write, the acknowledgement's read,
// the answer's read): the exception reaches the caller, and neither the session's copy of the
// payload nor the unlock packet is freed with the password still in it.
TEST(BSLSession, ThePasswordIsWipedWhenTheTransportThrows) {
#ifdef FREED_MEMORY_WATCH_UNAVAILABLE
    GTEST_SKIP() << "freed memory cannot be watched in this build";
#endif
    const std::array<uint8_t, BSL_PASSWORD_SIZE> secret = DistinctPassword();
    BSLPassword password;
    std::copy(secret.begin(), secret.end(), password.data());
    for (int throwAt = 0; throwAt <= 3; ++throwAt) {  // 3: nothing throws
        SCOPED_TRACE(throwAt);
        int transfers = 0;
        const auto step = [&]() {
            if (transfers++ == throwAt) {
                throw std::runtime_error("the bus went away");
            }
        };
        const BSLSession session(BSLTransport{[&](uint16_t, uint8_t*, size_t) {
                                                  step();
                                                  return true;
                                              },
                                              [&](uint16_t, uint8_t* data, size_t size) {
                                                  step();
                                                  std::fill(data, data + size, 0);
                                                  if (size == BSL_MESSAGE_ANSWER_SIZE) {
                                                      data[3] = BSL_RSP_MESSAGE;
                                                  }
                                                  return true;
                                              }});
        FreedMemoryWatch watch(secret);
        BSLResponse response{};
        if (throwAt < 3) {
            EXPECT_THROW(session.Unlock(password, response), std::runtime_error);
        } else {
            EXPECT_EQ(session.Unlock(password, response), BSLOutcome::Answered);
        }
        EXPECT_EQ(watch.Unwiped(), 0);
    }
}

}  // namespace
