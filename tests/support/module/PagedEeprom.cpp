/*
 * Implements the paged EEPROM on top of Eeprom's storage. Read and Write count every access,
 * refused ones included, so each fault planner can turn its relative count into an absolute one.
 */
#include "PagedEeprom.h"

#include <cerrno>
#include <memory>

namespace sim {

PagedEeprom::PagedEeprom(std::string name, size_t size, size_t pageSize)
    : Eeprom(std::move(name), size), m_pageSize(pageSize) {}

int PagedEeprom::Read(uint32_t address, uint8_t* out, size_t length) {
    auto lock = Lock();
    ++m_reads;
    // The counter is at least 1 after the increment, so a planned value of 0 never matches and
    // means no fault.
    if (m_reads == m_failRead || (m_failReadsFrom != 0 && m_reads >= m_failReadsFrom)) {
        return EIO;
    }
    return Eeprom::Read(address, out, length);
}

int PagedEeprom::Write(uint32_t address, const uint8_t* data, size_t length) {
    auto lock = Lock();
    if (++m_writes == m_failWrite || !InRange(address, 0)) {
        return EIO;
    }
    // Bytes wrap inside the page of the start address, and only that start is range-checked: with
    // 128-byte pages, 4 bytes at 0x7E land at 0x7E, 0x7F, 0x00 and 0x01.
    const size_t pageStart = address - address % m_pageSize;
    size_t offset = address - pageStart;
    for (size_t i = 0; i < length; ++i) {
        m_memory[pageStart + offset] = data[i];
        offset = (offset + 1) % m_pageSize;
    }
    m_cycles.push_back({address, length});
    return 0;
}

// After 5 writes, FailWrite(2) makes the 7th write fail, and FailWrite(0) never fires.
void PagedEeprom::FailWrite(unsigned nth) {
    auto lock = Lock();
    m_failWrite = m_writes + nth;
}

void PagedEeprom::FailRead(unsigned nth) {
    auto lock = Lock();
    m_failRead = m_reads + nth;
}

void PagedEeprom::FailReadsFrom(unsigned nth) {
    auto lock = Lock();
    m_failReadsFrom = m_reads + nth;
}

void PagedEeprom::ClearFaults() {
    auto lock = Lock();
    m_failWrite = 0;
    m_failRead = 0;
    m_failReadsFrom = 0;
}

std::vector<EepromWriteCycle> PagedEeprom::WriteCycles() const {
    auto lock = Lock();
    return m_cycles;
}

void PagedEeprom::ClearWriteCycles() {
    auto lock = Lock();
    m_cycles.clear();
}

PagedEeprom& PlugPagedEeprom(CameraModule& module) {
    Eeprom& old = module.Bootdata();
    auto paged = std::make_unique<PagedEeprom>("paged bootdata EEPROM", old.Size(), 128);
    // The old content is copied while the old EEPROM is still the module's bootdata, before Plug
    // replaces it.
    paged->Fill(0, old.Bytes(0, old.Size()));
    return module.Plug(Space::Bootdata, std::move(paged));
}

}  // namespace sim
