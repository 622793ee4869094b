// The write behaviour of a real I2C EEPROM for the upgrade tests: a write lands in one page
// write cycle, and bytes that run past the end of the page wrap to the page's start (the chip
// has one page buffer), so a host that does not split its data at page boundaries corrupts what
// it already wrote instead of passing unnoticed. Each accepted write is one write cycle in the
// log; a planned fault makes the chip refuse the nth write or read, or every read from the nth
// on (EIO, nothing stored or read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CameraModule.h"
#include "RegisterSpace.h"

namespace sim {

struct EepromWriteCycle {
    uint32_t address = 0;  // where the write started, in the whole memory
    size_t length = 0;
};

class PagedEeprom : public Eeprom {
public:
    PagedEeprom(std::string name, size_t size, size_t pageSize);

    int Read(uint32_t address, uint8_t* out, size_t length) override;
    int Write(uint32_t address, const uint8_t* data, size_t length) override;

    // Counted from 1 over the writes (reads) the chip sees from now on.
    void FailWrite(unsigned nth);
    void FailRead(unsigned nth);
    // Every read from the nth on fails, retried or not, until ClearFaults().
    void FailReadsFrom(unsigned nth);
    void ClearFaults();

    std::vector<EepromWriteCycle> WriteCycles() const;
    void ClearWriteCycles();

private:
    size_t m_pageSize;
    unsigned m_writes = 0;
    unsigned m_reads = 0;
    unsigned m_failWrite = 0;
    unsigned m_failRead = 0;
    unsigned m_failReadsFrom = 0;
    std::vector<EepromWriteCycle> m_cycles;
};

// Replaces a REZ module's bootdata EEPROM by a paged one of 128-byte pages with the same content.
PagedEeprom& PlugPagedEeprom(CameraModule& module);

}  // namespace sim
