/*
 * Simulates a flash bootstrap loader reached as a register space. Each Write is one framed command
 * packet: it is checked, executed at once against an in-memory flash, and its acknowledgement byte
 * and any answer frame are queued in m_pending for the Reads that follow. Faults planned with
 * InjectAt are keyed by exchange number; they can fail the write or a read, or change the ack, the
 * message, the response code or a CRC byte. Every write is logged as a LoaderExchange.
 * PlugBootstrapLoader wires Restart to the module's loader-entry handler, which relocks the loader
 * and drops any queued bytes.
 */
#include "BootstrapLoaderModel.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

namespace {

constexpr uint8_t kHeader = 0x80;
constexpr uint8_t kCmdConnection = 0x12;
constexpr uint8_t kCmdUnlock = 0x21;
constexpr uint8_t kCmdProgramData = 0x20;
constexpr uint8_t kCmdRangeErase = 0x23;
constexpr uint8_t kCmdMassErase = 0x15;
constexpr uint8_t kCmdVerification = 0x26;
constexpr uint8_t kCmdStartApp = 0x40;

constexpr uint8_t kAckOk = 0x00;
constexpr uint8_t kAckHeaderIncorrect = 0x51;
constexpr uint8_t kAckChecksumIncorrect = 0x52;
constexpr uint8_t kAckPacketSizeZero = 0x53;
constexpr uint8_t kAckPacketSizeTooBig = 0x54;
constexpr uint8_t kAckUnknownError = 0x55;

constexpr uint8_t kResponseMessage = 0x3B;
constexpr uint8_t kResponseVerification = 0x32;

// Frame layout: header byte, 16-bit little-endian length of the command plus its payload, those
// bytes, then a 4-byte CRC over them. A connection command with no payload declares 1 and is 8
// bytes long.
constexpr size_t kFrameOverhead = 3 + 4;  // header, length field, CRC

uint32_t Little32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

void AppendLittle32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// These defaults are used when InjectAt is given a value of 0, so a fault value of 0 cannot be
// chosen explicitly.
int DefaultValue(LoaderFault fault) {
    switch (fault) {
        case LoaderFault::Nack:
            return kAckUnknownError;
        case LoaderFault::WrongAnswer:
            return BootstrapLoaderModel::kMessagePasswordError;
        case LoaderFault::WrongResponse:
            return 0x31;
        case LoaderFault::WrongCrcByte:
            return 0;
        case LoaderFault::FailWrite:
        case LoaderFault::FailAckRead:
        case LoaderFault::FailAnswerRead:
            return EIO;
    }
    return 0;
}

}  // namespace

// Bit by bit, independent of the library's table-driven CRC, so that the two check each other.
uint32_t LoaderCrc32(const uint8_t* data, size_t size) {
    // The CRC starts from all ones and is returned without a final inversion.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return crc;
}

BootstrapLoaderModel::BootstrapLoaderModel(const Password& password, size_t flashSize,
                                           size_t bufferSize)
    : RegisterSpace("bootstrap loader"),
      m_password(password),
      m_bufferSize(bufferSize),
      m_flash(flashSize, 0xFF) {}

void BootstrapLoaderModel::Restart() {
    auto lock = Lock();
    m_unlocked = false;
    m_pending = Pending{};
}

int BootstrapLoaderModel::Write(uint32_t address, const uint8_t* data, size_t length) {
    auto lock = Lock();
    // Starting a new exchange drops any ack or answer bytes the host left unread from the previous
    // one.
    m_pending = Pending{};
    // Exchanges are numbered from 1 and the counter only grows, so each planned fault can match at
    // most one exchange.
    const unsigned number = ++m_exchangeCount;
    const PlannedFault* fault = nullptr;
    auto planned = m_faults.find(number);
    if (planned != m_faults.end()) {
        fault = &planned->second;
    }

    // The register address is the packet's first two bytes.
    LoaderExchange exchange;
    // The register address supplies the packet's first two bytes, high byte first: the header and
    // the low length byte.
    exchange.packet = {static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    exchange.packet.insert(exchange.packet.end(), data, data + length);
    exchange.command = exchange.packet.size() > 3 ? exchange.packet[3] : 0;
    if (fault != nullptr && fault->fault == LoaderFault::FailWrite) {
        // A failed write is logged but not run and queues nothing; Commands leaves it out.
        exchange.received = false;
        m_log.push_back(std::move(exchange));
        return fault->value;
    }

    exchange.ack = CheckFrame(exchange.packet);
    // A planned Nack replaces only an ok ack, so a malformed frame still reports its own error.
    if (exchange.ack == kAckOk && fault != nullptr && fault->fault == LoaderFault::Nack) {
        exchange.ack = static_cast<uint8_t>(fault->value);
    }
    if (exchange.ack == kAckOk) {
        exchange.answer = Run(exchange.packet, fault);
    }
    m_pending.ack = {exchange.ack};
    m_pending.answer = exchange.answer;
    if (fault != nullptr && fault->fault == LoaderFault::FailAckRead) {
        m_pending.ackReadError = fault->value;
    }
    if (fault != nullptr && fault->fault == LoaderFault::FailAnswerRead) {
        m_pending.answerReadError = fault->value;
    }
    m_log.push_back(std::move(exchange));
    return 0;
}

int BootstrapLoaderModel::Read(uint32_t, uint8_t* out, size_t length) {
    auto lock = Lock();
    if (!m_pending.ack.empty()) {
        // The acknowledgement first; a longer read runs on into the answer.
        if (m_pending.ackReadError != 0) {
            int error = m_pending.ackReadError;
            m_pending = Pending{};
            return error;
        }
        std::vector<uint8_t> waiting = m_pending.ack;
        // One read of more than a byte returns the ack followed by the answer. After a successful
        // unlock, the host may read 1 byte and then 9, or 10 at once.
        if (length > 1) {
            if (m_pending.answerReadError != 0) {
                int error = m_pending.answerReadError;
                m_pending = Pending{};
                return error;
            }
            waiting.insert(waiting.end(), m_pending.answer.begin(), m_pending.answer.end());
            m_pending.answer.clear();
        }
        m_pending.ack.clear();
        return HandOut(waiting, 0, out, length);
    }
    return HandOut(m_pending.answer, m_pending.answerReadError, out, length);
}

int BootstrapLoaderModel::HandOut(std::vector<uint8_t>& source, int error, uint8_t* out,
                                  size_t length) {
    // Asking for more bytes than are queued fails with EIO and discards everything pending.
    // Otherwise the bytes are consumed from the front.
    if (error != 0 || length > source.size()) {
        m_pending = Pending{};
        return error != 0 ? error : EIO;
    }
    std::copy_n(source.begin(), length, out);
    source.erase(source.begin(), source.begin() + static_cast<long>(length));
    return 0;
}

uint8_t BootstrapLoaderModel::CheckFrame(const std::vector<uint8_t>& packet) const {
    if (packet.empty() || packet[0] != kHeader) {
        return kAckHeaderIncorrect;
    }
    if (packet.size() < 3) {
        return kAckUnknownError;
    }
    const size_t declared = size_t{packet[1]} | size_t{packet[2]} << 8;
    if (declared == 0) {
        return kAckPacketSizeZero;
    }
    if (declared > m_bufferSize) {
        return kAckPacketSizeTooBig;
    }
    // The packet must be exactly as long as declared plus the overhead, so a trailing extra byte
    // is rejected even when the CRC would match.
    if (packet.size() != declared + kFrameOverhead) {
        return kAckUnknownError;
    }
    if (LoaderCrc32(&packet[3], declared) != Little32(&packet[3 + declared])) {
        return kAckChecksumIncorrect;
    }
    return kAckOk;
}

std::vector<uint8_t> BootstrapLoaderModel::Run(const std::vector<uint8_t>& packet,
                                               const PlannedFault* fault) {
    const uint8_t command = packet[3];
    const uint8_t* data = &packet[4];
    // Counts the payload bytes after the command byte. An unlock with an 8-byte password makes a
    // 16-byte packet, and size is 8.
    const size_t size = packet.size() - kFrameOverhead - 1;
    const bool wrongAnswer = fault != nullptr && fault->fault == LoaderFault::WrongAnswer;
    const bool wrongResponse = fault != nullptr && fault->fault == LoaderFault::WrongResponse;

    // Connection and start-application commands get only the ack and no answer frame.
    if (command == kCmdConnection || command == kCmdStartApp) {
        return {};
    }

    std::vector<uint8_t> answer;
    // A verification is answered with a CRC only when the loader is unlocked and the payload is
    // exactly the start address and length of a range inside flash. Any other verification falls
    // through to a message.
    if (command == kCmdVerification && m_unlocked && size == 8 &&
        InFlash(Little32(data), Little32(data + 4))) {
        uint32_t crc = LoaderCrc32(m_flash.data() + Little32(data), Little32(data + 4));
        std::vector<uint8_t> crcBytes;
        AppendLittle32(crcBytes, wrongAnswer ? ~crc : crc);
        if (fault != nullptr && fault->fault == LoaderFault::WrongCrcByte) {
            crcBytes.at(static_cast<size_t>(fault->value)) ^= 0xFF;
        }
        answer = Answer(kResponseVerification, crcBytes);
    } else {
        uint8_t message = kMessageSuccess;
        // A WrongAnswer fault replaces the message and skips the command's effect entirely, so an
        // unlock under this fault leaves the lock state unchanged.
        if (wrongAnswer) {
            message = static_cast<uint8_t>(fault->value);
        } else if (command == kCmdUnlock) {
            // An unlock is checked even when the loader is already unlocked, and a wrong password
            // locks it again.
            m_unlocked = size == kPasswordSize && std::equal(data, data + size, m_password.begin());
            message = m_unlocked ? kMessageSuccess : kMessagePasswordError;
        } else if (command != kCmdMassErase && command != kCmdRangeErase &&
                   command != kCmdProgramData && command != kCmdVerification) {
            message = kMessageUnknownCommand;  // the device id is not offered either
        } else if (!m_unlocked) {
            message = kMessageLocked;
        } else if (command == kCmdMassErase) {
            std::fill(m_flash.begin(), m_flash.end(), 0xFF);
        } else if (command == kCmdRangeErase) {
            message = Erase(data, size);
        } else if (command == kCmdProgramData) {
            message = Program(data, size);
        } else {
            message = kMessageInvalidRange;  // a verification of a malformed or outside range
        }
        answer = Answer(kResponseMessage, {message});
    }
    if (wrongResponse) {
        // Byte 3 is the response code, after the header and the two length bytes. The CRC is not
        // recomputed, so it still covers the original code.
        answer[3] = static_cast<uint8_t>(fault->value);
    }
    return answer;
}

uint8_t BootstrapLoaderModel::Erase(const uint8_t* data, size_t size) {
    if (size != 8) {
        return kMessageInvalidRange;
    }
    const uint32_t first = Little32(data);
    const uint32_t last = Little32(data + 4);
    // The range is inclusive and computed in 64 bits, so last = 0xFFFFFFFF cannot wrap. First 0x10
    // and last 0x1F erase 16 bytes.
    if (first > last || !InFlash(first, uint64_t{last} - first + 1)) {
        return kMessageInvalidRange;
    }
    std::fill(m_flash.begin() + first, m_flash.begin() + last + 1, 0xFF);
    return kMessageSuccess;
}

uint8_t BootstrapLoaderModel::Program(const uint8_t* data, size_t size) {
    // The payload is a 4-byte start address followed by at least one data byte.
    if (size < 5) {
        return kMessageInvalidRange;
    }
    const uint32_t start = Little32(data);
    const size_t count = size - 4;
    if (!InFlash(start, count)) {
        return kMessageInvalidRange;
    }
    for (size_t i = 0; i < count; ++i) {
        // Programming only clears bits: writing 0x0F over 0xF0 leaves 0x00, so a host that skips
        // the erase gets the AND of the old and new bytes.
        m_flash[start + i] &= data[4 + i];
    }
    return kMessageSuccess;
}

bool BootstrapLoaderModel::InFlash(uint64_t address, uint64_t length) const {
    // Written so the check cannot overflow. A zero-length range ending exactly at the end of flash
    // passes.
    return address <= m_flash.size() && length <= m_flash.size() - address;
}

std::vector<uint8_t> BootstrapLoaderModel::Answer(uint8_t code, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> core = {code};
    core.insert(core.end(), data.begin(), data.end());
    // The length byte counts the code and its data, and the next byte is always 0. A one-byte
    // message gives a core of 2 bytes and a 9-byte answer.
    std::vector<uint8_t> answer = {kAnswerHeader, static_cast<uint8_t>(core.size()), 0x00};
    answer.insert(answer.end(), core.begin(), core.end());
    AppendLittle32(answer, LoaderCrc32(core.data(), core.size()));
    return answer;
}

void BootstrapLoaderModel::SetFlash(uint32_t address, const std::vector<uint8_t>& bytes) {
    auto lock = Lock();
    if (!InFlash(address, bytes.size())) {
        throw std::out_of_range("loader flash preset past the end");
    }
    std::copy(bytes.begin(), bytes.end(), m_flash.begin() + address);
}

std::vector<uint8_t> BootstrapLoaderModel::Flash(uint32_t address, size_t length) const {
    auto lock = Lock();
    if (!InFlash(address, length)) {
        throw std::out_of_range("loader flash read past the end");
    }
    return std::vector<uint8_t>(m_flash.begin() + address, m_flash.begin() + address + length);
}

bool BootstrapLoaderModel::Unlocked() const {
    auto lock = Lock();
    return m_unlocked;
}

void BootstrapLoaderModel::InjectAt(unsigned nth, LoaderFault fault, int value) {
    auto lock = Lock();
    if (nth == 0) {
        throw std::invalid_argument("exchanges are counted from 1");
    }
    // nth counts from the exchanges already made: after 5 exchanges, nth 1 targets exchange 6. A
    // second fault for the same exchange replaces the first.
    m_faults[m_exchangeCount + nth] = PlannedFault{fault, value != 0 ? value : DefaultValue(fault)};
}

void BootstrapLoaderModel::ClearFaults() {
    auto lock = Lock();
    m_faults.clear();
}

std::vector<LoaderExchange> BootstrapLoaderModel::Exchanges() const {
    auto lock = Lock();
    return m_log;
}

std::vector<uint8_t> BootstrapLoaderModel::Commands() const {
    auto lock = Lock();
    std::vector<uint8_t> commands;
    for (const LoaderExchange& exchange : m_log) {
        if (exchange.received) {
            commands.push_back(exchange.command);
        }
    }
    return commands;
}

void BootstrapLoaderModel::ClearExchanges() {
    auto lock = Lock();
    m_log.clear();
}

BootstrapLoaderModel& PlugBootstrapLoader(CameraModule& module,
                                          const BootstrapLoaderModel::Password& password,
                                          size_t flashSize) {
    auto& loader =
        module.Plug(Space::Loader, std::make_unique<BootstrapLoaderModel>(password, flashSize));
    BootstrapLoaderModel* plugged = &loader;
    // Every entry into the loader relocks it and drops queued bytes, as a real restart would.
    module.SetLoaderEntryHandler([plugged] { plugged->Restart(); });
    return loader;
}

}  // namespace sim
