// The module MCU's bootstrap loader as the host meets it over I2C while the MCU runs it (ZEMS
// modules, behind the USB bridge or on MIPI): packets written to the register address formed by
// their first two bytes (80 LL), then the acknowledgement byte and the answer read back from the
// same address. Plug it into a module with PlugBootstrapLoader; every host of the loader (the
// current firmware upgrader, the legacy MCU flash) then reaches it through the module's I2C path.
//
//   auto& loader = sim::PlugBootstrapLoader(*module, password);
//   loader.InjectAt(2, sim::LoaderFault::Nack, 0x52);   // the 2nd packet from now is refused
//   ... host unlocks, erases, programs, verifies ...
//   EXPECT_EQ(loader.Flash(0x1000, image.size()), image);
//
// What the loader does with each packet:
//   - it checks the frame first: header 0x80 (else ack 0x51), a length field that is not 0
//     (0x53), not above the loader's buffer (0x54), that matches the bytes written (0x55), and the
//     packet's CRC-32 (0x52); a refused packet gets its acknowledgement only;
//   - connection and start-application are acknowledged only; every other command is
//     acknowledged with 0x00 and then answered: a message answer (08 02 00 3B msg crc, 9 bytes)
//     or, for a standalone verification, the loader's CRC-32 of the range (08 05 00 32 crc32 crc,
//     12 bytes); each answer carries its own CRC-32 over its response code and data;
//   - until the password arrives (unlock, 32 bytes) every command that touches the flash answers
//     the message kMessageLocked and does nothing; a wrong password answers
//     kMessagePasswordError;
//   - mass erase sets the whole flash to 0xFF, range erase the bytes first..last;
//   - program data works as flash does: it can only clear bits (a byte programmed over a byte
//     that was not erased holds the AND of both), so a host that programs without erasing shows
//     up at its verification;
//   - a range outside the flash answers kMessageInvalidRange; an unknown command
//     kMessageUnknownCommand.
// Reads hand out the acknowledgement, then the answer, in the order and sizes the host asks for;
// a read for more bytes than are waiting (an answer after a refused packet, a second read of the
// same answer) fails with EIO. A new packet drops whatever was still waiting. Entering the loader
// mode anew restarts the loader: locked, nothing waiting.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "CameraModule.h"
#include "RegisterSpace.h"

namespace sim {

// Faults of one exchange (a packet with the reads of its acknowledgement and answer).
enum class LoaderFault {
    Nack,            // the acknowledgement is `value` (default 0x55); the command is not run
    WrongAnswer,     // a message answer carries message `value` (default 0x05) and the command
                     // is not run; a verification answer carries a CRC with every bit flipped
    WrongResponse,   // the answer's response code (byte 3) is `value` (default 0x31)
    WrongCrcByte,    // a verification answer's CRC byte `value` (0-3, default 0) has every
                     // bit flipped, the other three as computed
    FailWrite,       // the packet's write fails with errno `value` (default EIO), not received
    FailAckRead,     // the acknowledgement's read fails with errno `value`, nothing handed out
    FailAnswerRead,  // the answer's read fails with errno `value`, nothing handed out
};

// One exchange as the loader saw it.
struct LoaderExchange {
    std::vector<uint8_t> packet;  // the whole packet, header included
    uint8_t command = 0;          // packet[3], 0 when the packet was shorter
    uint8_t ack = 0;              // the acknowledgement prepared (not sent after FailWrite)
    std::vector<uint8_t> answer;  // the answer prepared, empty when there is none
    bool received = true;         // false when an injected FailWrite dropped the packet
};

class BootstrapLoaderModel : public RegisterSpace {
public:
    static constexpr size_t kPasswordSize = 32;
    static constexpr size_t kDefaultFlashSize = 0x20000;  // MCU flash 0x00000-0x1FFFF
    // Command, a 4-byte address and 128 data bytes: the largest program packet.
    static constexpr size_t kDefaultBufferSize = 1 + 4 + 128;

    static constexpr uint8_t kAnswerHeader = 0x08;
    static constexpr uint8_t kMessageSuccess = 0x00;
    static constexpr uint8_t kMessageLocked = 0x04;
    static constexpr uint8_t kMessagePasswordError = 0x05;
    static constexpr uint8_t kMessageUnknownCommand = 0x07;
    static constexpr uint8_t kMessageInvalidRange = 0x08;

    using Password = std::array<uint8_t, kPasswordSize>;

    explicit BootstrapLoaderModel(const Password& password, size_t flashSize = kDefaultFlashSize,
                                  size_t bufferSize = kDefaultBufferSize);

    // RegisterSpace: `address` is the register address the host used (0x80LL).
    int Read(uint32_t address, uint8_t* out, size_t length) override;
    int Write(uint32_t address, const uint8_t* data, size_t length) override;

    // The loader starts over, as when the MCU enters it: locked, nothing waiting to be read.
    void Restart();

    // Presets and inspection (not logged). The flash starts erased (0xFF); SetFlash and Flash
    // throw std::out_of_range past its end.
    void SetFlash(uint32_t address, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> Flash(uint32_t address, size_t length) const;
    size_t FlashSize() const { return m_flash.size(); }
    bool Unlocked() const;

    // The nth exchange from now (1: the next packet) meets `fault`; several faults may be
    // planned, one per exchange. `value` 0 takes the fault's default.
    void InjectAt(unsigned nth, LoaderFault fault, int value = 0);
    void ClearFaults();

    std::vector<LoaderExchange> Exchanges() const;
    // The commands of the received packets, in order.
    std::vector<uint8_t> Commands() const;
    void ClearExchanges();

private:
    struct PlannedFault {
        LoaderFault fault;
        int value;
    };
    // What the current exchange still has to hand out, and how its reads fail.
    struct Pending {
        std::vector<uint8_t> ack;
        std::vector<uint8_t> answer;
        int ackReadError = 0;
        int answerReadError = 0;
    };

    // Checks the frame; 0x00 when the packet may be run.
    uint8_t CheckFrame(const std::vector<uint8_t>& packet) const;
    // Runs a framed packet's command; returns the answer (empty for ack-only commands).
    std::vector<uint8_t> Run(const std::vector<uint8_t>& packet, const PlannedFault* fault);
    uint8_t Erase(const uint8_t* data, size_t size);
    uint8_t Program(const uint8_t* data, size_t size);
    bool InFlash(uint64_t address, uint64_t length) const;
    static std::vector<uint8_t> Answer(uint8_t code, const std::vector<uint8_t>& data);
    int HandOut(std::vector<uint8_t>& source, int error, uint8_t* out, size_t length);

    Password m_password;
    size_t m_bufferSize;
    std::vector<uint8_t> m_flash;
    bool m_unlocked = false;
    Pending m_pending;
    unsigned m_exchangeCount = 0;
    std::map<unsigned, PlannedFault> m_faults;  // exchange number (absolute) -> fault
    std::vector<LoaderExchange> m_log;
};

// Plugs a loader with `password` into a ZEMS module (VUR or MIPI) as its Loader space; entering
// the loader mode restarts it. Returns the loader.
BootstrapLoaderModel& PlugBootstrapLoader(
    CameraModule& module, const BootstrapLoaderModel::Password& password,
    size_t flashSize = BootstrapLoaderModel::kDefaultFlashSize);

// The loader's CRC-32 (polynomial 0xEDB88320 reflected, initial value 0xFFFFFFFF, no final XOR),
// for tests that build expected answers.
uint32_t LoaderCrc32(const uint8_t* data, size_t size);

}  // namespace sim
