// The simulated camera module's parts share one lock: the board calls into them on umockdev's
// ioctl worker thread while the test thread presets registers and reads logs. The lock is
// recursive so that behaviour added to one part (a register write that flips the MCU into its
// loader, say) may call other parts of the same module.
#pragma once

#include <memory>
#include <mutex>

namespace sim {

class ModulePart {
public:
    ModulePart() : m_mutex(std::make_shared<std::recursive_mutex>()) {}
    virtual ~ModulePart() = default;
    ModulePart(const ModulePart&) = delete;
    ModulePart& operator=(const ModulePart&) = delete;

    // Makes this part use the lock of the module it joins; parts made of parts pass it on.
    virtual void ShareLock(std::shared_ptr<std::recursive_mutex> mutex) {
        m_mutex = std::move(mutex);
    }

protected:
    std::unique_lock<std::recursive_mutex> Lock() const {
        return std::unique_lock<std::recursive_mutex>(*m_mutex);
    }
    const std::shared_ptr<std::recursive_mutex>& SharedMutex() const { return m_mutex; }

private:
    std::shared_ptr<std::recursive_mutex> m_mutex;
};

}  // namespace sim
