/*
 * Answers a simulated driver's V4L2 get, set and query calls from a map of controls keyed by id,
 * and logs every call with its outcome. Each public call takes the part's lock. Get, set and query
 * first ask the fault injector, so an injected errno fails the call before any lookup and is
 * logged as injected. Set normalises the value by control type, stores it, then runs the control's
 * handler, whose result becomes the result of the set.
 */
#include "ControlTable.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sim {

namespace {

// The control framework's rounding of an integer control: clamp, then snap to the step.
int32_t RoundToRange(const ControlInfo& info, int32_t value) {
    // The offset arithmetic runs in 64 bits so that offset plus half a step cannot overflow.
    // Example: minimum 0, maximum 10, step 4 and value 7 give offset 7, then (7+2)/4*4 = 8.
    int64_t clamped = std::min<int64_t>(std::max<int64_t>(value, info.minimum), info.maximum);
    if (info.step > 1) {
        int64_t offset = clamped - info.minimum;
        offset = (offset + info.step / 2) / info.step * info.step;
        // Rounding up can pass the maximum, so clamp again. With value 10 the rounding gives 12,
        // which falls back to 10. The maximum stays reachable even when it is off the step grid.
        clamped = std::min<int64_t>(info.minimum + offset, info.maximum);
    }
    return static_cast<int32_t>(clamped);
}

}  // namespace

ControlTable::ControlTable() {
    // The injector starts on the table's own mutex, so Next runs under the same lock as the
    // lookups.
    m_faults.ShareLock(SharedMutex());
}

void ControlTable::ShareLock(std::shared_ptr<std::recursive_mutex> mutex) {
    // Both the injector and the table move onto the new mutex together, so they never guard their
    // state with different locks.
    m_faults.ShareLock(mutex);
    ModulePart::ShareLock(std::move(mutex));
}

void ControlTable::Add(const ControlInfo& info) {
    auto lock = Lock();
    // Adding an id again replaces that control, which resets its value to the default and drops
    // its handler. SetHandler must therefore come after Add.
    m_controls[info.id] = Control{info, info.defaultValue, nullptr};
}

void ControlTable::SetHandler(uint32_t id, SetHook handler) {
    auto lock = Lock();
    m_controls.at(id).handler = std::move(handler);
}

void ControlTable::SetValue(uint32_t id, int32_t value) {
    auto lock = Lock();
    m_controls.at(id).value = value;
}

int32_t ControlTable::Value(uint32_t id) const {
    auto lock = Lock();
    return m_controls.at(id).value;
}

// Callers already hold the lock. Record returns the result so each path can log and return in one
// statement.
int ControlTable::Record(ControlTransfer::Op op, uint32_t id, int32_t value, int result,
                         bool injected) {
    m_log.push_back(ControlTransfer{op, id, value, result, injected});
    return result;
}

int ControlTable::GetControl(uint32_t id, int32_t& value) {
    auto lock = Lock();
    // One injected fault is used up per call whatever the id. It is logged with value 0.
    if (int injected = m_faults.Next(); injected != 0) {
        return Record(ControlTransfer::Op::Get, id, 0, injected, true);
    }
    auto found = m_controls.find(id);
    if (found == m_controls.end()) {
        return Record(ControlTransfer::Op::Get, id, 0, EINVAL, false);
    }
    if ((found->second.info.flags & V4L2_CTRL_FLAG_WRITE_ONLY) != 0) {
        return Record(ControlTransfer::Op::Get, id, 0, EACCES, false);
    }
    value = found->second.value;
    return Record(ControlTransfer::Op::Get, id, value, 0, false);
}

int ControlTable::SetControl(uint32_t id, int32_t value) {
    auto lock = Lock();
    if (int injected = m_faults.Next(); injected != 0) {
        return Record(ControlTransfer::Op::Set, id, value, injected, true);
    }
    auto found = m_controls.find(id);
    if (found == m_controls.end()) {
        return Record(ControlTransfer::Op::Set, id, value, EINVAL, false);
    }
    Control& control = found->second;
    if ((control.info.flags & V4L2_CTRL_FLAG_READ_ONLY) != 0) {
        return Record(ControlTransfer::Op::Set, id, value, EACCES, false);
    }
    switch (control.info.type) {
        case V4L2_CTRL_TYPE_BOOLEAN:
            // Any nonzero value becomes 1, and no range check applies.
            value = value != 0 ? 1 : 0;
            break;
        case V4L2_CTRL_TYPE_MENU:
        case V4L2_CTRL_TYPE_INTEGER_MENU:
            // Menu indices are rejected, not clamped. The value is logged but not stored.
            if (value < control.info.minimum || value > control.info.maximum) {
                return Record(ControlTransfer::Op::Set, id, value, ERANGE, false);
            }
            break;
        default:
            value = RoundToRange(control.info, value);
            break;
    }
    // The value is stored before the handler runs, so a handler that fails leaves it stored.
    control.value = value;
    int result = control.handler ? control.handler(value) : 0;
    return Record(ControlTransfer::Op::Set, id, value, result, false);
}

int ControlTable::QueryControl(v4l2_queryctrl& query) {
    auto lock = Lock();
    if (int injected = m_faults.Next(); injected != 0) {
        return Record(ControlTransfer::Op::Query, query.id, 0, injected, true);
    }
    auto found = m_controls.find(query.id);
    if (found == m_controls.end()) {
        return Record(ControlTransfer::Op::Query, query.id, 0, EINVAL, false);
    }
    const ControlInfo& info = found->second.info;
    // Zeroing clears the reserved fields. Copying one byte short of the buffer keeps a terminator
    // even for a long name.
    std::memset(&query, 0, sizeof(query));
    query.id = info.id;
    query.type = info.type;
    std::strncpy(reinterpret_cast<char*>(query.name), info.name.c_str(), sizeof(query.name) - 1);
    query.minimum = info.minimum;
    query.maximum = info.maximum;
    query.step = info.step;
    query.default_value = info.defaultValue;
    query.flags = info.flags;
    return Record(ControlTransfer::Op::Query, info.id, 0, 0, false);
}

std::vector<ControlTransfer> ControlTable::Log() const {
    auto lock = Lock();
    return m_log;
}

void ControlTable::ClearLog() {
    auto lock = Lock();
    m_log.clear();
}

}  // namespace sim
