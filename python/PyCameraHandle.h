// The camera as Python holds it. The library exports functions only, not its classes, so the
// Python type "LxCamera" is a handle of our own around the library's std::shared_ptr<LxCamera>,
// and the caster below converts at every call: functions that take or return a camera pointer
// are bound as they are. None is the empty pointer both ways. Every module that hands cameras to
// Python includes this header, so all of them share the one registered handle type.
#pragma once

#include <memory>
#include <utility>

#include <pybind11/pybind11.h>

#include <LentaraSDK/LentaraSDK.h>
#include "python/PyCallLock.h"

namespace pylentara {

struct CameraHandle {
    std::shared_ptr<LxCamera> camera;
    std::shared_ptr<CallLock> lock = std::make_shared<CallLock>();
};

}  // namespace pylentara

namespace pybind11 {
namespace detail {

template <>
class type_caster<std::shared_ptr<LxCamera>> {
public:
    PYBIND11_TYPE_CASTER(std::shared_ptr<LxCamera>, const_name("LxCamera"));

    bool load(handle source, bool convert) {
        if (source.is_none()) {
            value = nullptr;
            return true;
        }
        make_caster<pylentara::CameraHandle> handle;
        if (!handle.load(source, convert)) {
            return false;
        }
        value = cast_op<pylentara::CameraHandle&>(handle).camera;
        return true;
    }

    static handle cast(std::shared_ptr<LxCamera> camera, return_value_policy, handle parent) {
        if (!camera) {
            return none().release();
        }
        return make_caster<pylentara::CameraHandle>::cast(
            pylentara::CameraHandle{std::move(camera)}, return_value_policy::move, parent);
    }
};

// The camera argument of the module's functions, with the object's call lock (arguments only).
template <>
class type_caster<pylentara::CameraCall> {
public:
    PYBIND11_TYPE_CASTER(pylentara::CameraCall, const_name("LxCamera"));

    bool load(handle source, bool convert) {
        if (source.is_none()) {
            value = {};
            return true;
        }
        make_caster<pylentara::CameraHandle> handle;
        if (!handle.load(source, convert)) {
            return false;
        }
        const auto& camera = cast_op<pylentara::CameraHandle&>(handle);
        value = {camera.camera, camera.lock};
        return true;
    }
};

}  // namespace detail
}  // namespace pybind11
