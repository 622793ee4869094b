// Failure injection for one channel of the simulated module (the bridge's extension unit, the
// I2C bus, one I2C device, the sensor controls). Transfers are counted from 1 in the order the
// channel sees them; a planned failure makes the transfer fail with the given errno before the
// model acts on it, so nothing is read or written.
#pragma once

#include <cerrno>
#include <map>

#include "ModulePart.h"

namespace sim {

class FaultInjector : public ModulePart {
public:
    // The nth transfer from now (1: the next one) fails with `error`.
    void FailNth(unsigned nth, int error = EIO);
    // The next `count` transfers fail with `error`.
    void FailNext(unsigned count, int error = EIO);
    // Every transfer from now on fails with `error` until Clear().
    void StopAnswering(int error = EIO);
    // The nth transfer from now and every later one fail with `error` until Clear(): a device
    // that stops answering part-way through an exchange, whatever the host's retries.
    void StopAnsweringFrom(unsigned nth, int error = EIO);
    // Drops every planned failure.
    void Clear();

    // Counts one transfer and returns the errno it fails with, or 0.
    int Next();
    // Transfers counted so far.
    unsigned Seen() const;

private:
    unsigned m_seen = 0;
    std::map<unsigned, int> m_planned;  // transfer number (absolute) -> errno
    int m_silentError = 0;
    unsigned m_silentFrom = 0;  // transfer number (absolute) from which m_silentFromError holds
    int m_silentFromError = 0;
};

}  // namespace sim
