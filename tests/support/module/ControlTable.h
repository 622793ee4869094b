// V4L2 controls of a simulated driver (the ZEMS module's sensor driver on its sub-device). Set
// follows the kernel's control framework: integer values are clamped to the range and rounded
// to the step, booleans become 0 or 1, a menu or integer-menu index outside the range fails with
// ERANGE, a read-only control with EACCES and an unknown id with EINVAL.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "DeviceHooks.h"
#include "FaultInjector.h"

namespace sim {

struct ControlInfo {
    uint32_t id = 0;
    std::string name;
    uint32_t type = V4L2_CTRL_TYPE_INTEGER;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t step = 1;
    int32_t defaultValue = 0;
    uint32_t flags = 0;
};

struct ControlTransfer {
    enum class Op { Get, Set, Query };
    Op op = Op::Get;
    uint32_t id = 0;
    int32_t value = 0;  // the value set (after clamping) or read
    int result = 0;
    bool injected = false;
};

class ControlTable : public board::ControlModel, public ModulePart {
public:
    // Runs after a set was accepted, with the stored value; returns 0 or an errno value that
    // fails the set (the value stays stored: drivers commit before they act).
    using SetHook = std::function<int(int32_t value)>;

    ControlTable();

    // Adds a control holding its default value.
    void Add(const ControlInfo& info);
    void SetHandler(uint32_t id, SetHook handler);
    // Presets and inspection for tests (not logged); both throw std::out_of_range for an
    // unknown id.
    void SetValue(uint32_t id, int32_t value);
    int32_t Value(uint32_t id) const;

    int GetControl(uint32_t id, int32_t& value) override;
    int SetControl(uint32_t id, int32_t value) override;
    int QueryControl(v4l2_queryctrl& query) override;

    FaultInjector& Faults() { return m_faults; }
    std::vector<ControlTransfer> Log() const;
    void ClearLog();

    void ShareLock(std::shared_ptr<std::recursive_mutex> mutex) override;

private:
    struct Control {
        ControlInfo info;
        int32_t value;
        SetHook handler;
    };
    int Record(ControlTransfer::Op op, uint32_t id, int32_t value, int result, bool injected);

    std::map<uint32_t, Control> m_controls;
    FaultInjector m_faults;
    std::vector<ControlTransfer> m_log;
};

}  // namespace sim
