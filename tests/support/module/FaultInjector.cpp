/*
 * Plans failures by absolute transfer number. Each planning call turns "n transfers from now" into
 * m_seen + n under the lock. Next counts one transfer and returns the first that applies: the
 * blanket silence errno, then the errno of a silence that starts at a number, then a planned
 * errno, which it erases once used.
 */
#include "FaultInjector.h"

namespace sim {

void FaultInjector::FailNth(unsigned nth, int error) {
    auto lock = Lock();
    if (nth > 0) {
        // With m_seen 3, FailNth(2) plans transfer 5; an nth of 0 plans nothing.
        m_planned[m_seen + nth] = error;
    }
}

void FaultInjector::FailNext(unsigned count, int error) {
    auto lock = Lock();
    for (unsigned i = 1; i <= count; ++i) {
        m_planned[m_seen + i] = error;
    }
}

void FaultInjector::StopAnswering(int error) {
    auto lock = Lock();
    m_silentError = error;
}

void FaultInjector::StopAnsweringFrom(unsigned nth, int error) {
    auto lock = Lock();
    if (nth > 0) {
        m_silentFrom = m_seen + nth;
        m_silentFromError = error;
    }
}

void FaultInjector::Clear() {
    auto lock = Lock();
    m_planned.clear();
    m_silentError = 0;
    m_silentFrom = 0;
    m_silentFromError = 0;
}

int FaultInjector::Next() {
    auto lock = Lock();
    ++m_seen;
    if (m_silentError != 0) {
        return m_silentError;
    }
    if (m_silentFrom != 0 && m_seen >= m_silentFrom) {
        return m_silentFromError;
    }
    auto planned = m_planned.find(m_seen);
    if (planned == m_planned.end()) {
        return 0;
    }
    int error = planned->second;
    m_planned.erase(planned);
    return error;
}

unsigned FaultInjector::Seen() const {
    auto lock = Lock();
    return m_seen;
}

}  // namespace sim
