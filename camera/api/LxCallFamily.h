// The checks every camera function of the current interface makes before its work, one template
// per call family. A public function picks its family and hands the target as a callable:
//
//     int LxOpen(std::shared_ptr<LxCamera> camera) {
//         return callfamily::Direct(__func__, camera, [](LxCamera& c) { return c.Open(); });
//     }
//
// Refusals are logged at error level with the public function's name and give the family's
// result. Nothing leaves a public function by an exception: whatever the checks or the target
// let escape is logged at error level with the public function's name and gives the family's
// failure result, so a host (or the Python binding) always sees a status.
//
// The casting families are templates over their target class, so this header needs no more
// than a declaration of the ISP and bridge classes; the cast is made where the function that
// uses it includes the class.
#pragma once

#include <memory>
#include <utility>

#include "camera/cameras/LxCamera.h"
#include "foundation/CallGuard.h"
#include "foundation/LxLogger.h"

class LxGenericCamera;
class LxLentaraCamera;
class LxLentaraUVCCamera;

namespace callfamily {

// Logs an exception that escaped a public function; logging must not throw out of it either.
inline void LogEscaped(const char* function, const char* what) noexcept {
    try {
        LxLogger::m_logger->error("{}: Failed to complete the call: {}", function, what);
    } catch (...) {
    }
}

// Runs `work` and turns anything it throws into `failure` and a log line.
template <typename Result, typename Work>
Result Guard(const char* function, Result failure, Work&& work) noexcept {
    return GuardCall(failure, std::forward<Work>(work),
                     [function](const char* what) { LogEscaped(function, what); });
}

// The same for work without a result: anything it throws is only logged.
template <typename Work>
void GuardVoid(const char* function, Work&& work) noexcept {
    GuardVoidCall(std::forward<Work>(work),
                  [function](const char* what) { LogEscaped(function, what); });
}

// The refusal of an empty camera pointer, shared by every family that logs one.
inline int RefuseEmptyPointer(const char* function, int result) {
    LxLogger::m_logger->error("{}: Invalid Camera Pointer", function);
    return result;
}

// The refusal of a camera of the wrong class or interface.
inline int RefuseCamera(const char* function, const LxCamera& camera) {
    LxLogger::m_logger->error("{}: Cannot Support this Function: {}",
                              camera.GetCameraInfo().deviceName, function);
    return -1;
}

// Direct family: any camera; an empty pointer gives `refusal` (-1, or LX_OTHER_ERROR for the
// two frame grabs), and so does an exception. `target` takes an LxCamera&.
template <typename Target>
int Direct(const char* function, const std::shared_ptr<LxCamera>& camera, Target&& target,
           int refusal = -1) noexcept {
    return Guard(function, refusal, [&]() -> int {
        if (!camera) {
            return RefuseEmptyPointer(function, refusal);
        }
        return std::forward<Target>(target)(*camera);
    });
}

// Record getter family: reads the camera's description record; an empty pointer gives -1 and
// logs nothing. `target` takes a const cameraInfo&.
template <typename Target>
int RecordGetter(const char* function, const std::shared_ptr<LxCamera>& camera,
                 Target&& target) noexcept {
    return Guard(function, -1, [&]() -> int {
        if (!camera) {
            return -1;
        }
        return std::forward<Target>(target)(camera->GetCameraInfo());
    });
}

// The casting families: the camera must be a `Class`; `usbOnly` also requires the USB
// interface. The cast camera is held by a second owner for the call, so it lives until the
// call returns whatever the caller's other references do. `target` takes a Class&.
template <typename Class, bool usbOnly = false, typename Target>
int Cast(const char* function, const std::shared_ptr<LxCamera>& camera, Target&& target) noexcept {
    return Guard(function, -1, [&]() -> int {
        if (!camera) {
            return RefuseEmptyPointer(function, -1);
        }
        std::shared_ptr<Class> cast = std::dynamic_pointer_cast<Class>(camera);
        const bool usb = camera->GetCameraInfo().interfaceType ==
                         static_cast<int>(LX_CAMERA_INTERFACE_TYPE::INTERFACE_USB);
        if (!cast || (usbOnly && !usb)) {
            return RefuseCamera(function, *camera);
        }
        return std::forward<Target>(target)(*cast);
    });
}

// UVC family: an LxGenericCamera on USB.
template <typename Class = LxGenericCamera, typename Target>
int UVC(const char* function, const std::shared_ptr<LxCamera>& camera, Target&& target) noexcept {
    return Cast<Class, true>(function, camera, std::forward<Target>(target));
}

// ISP family: one of the kit's ISP modules (an LxLentaraCamera), on any interface.
template <typename Class = LxLentaraCamera, typename Target>
int ISP(const char* function, const std::shared_ptr<LxCamera>& camera, Target&& target) noexcept {
    return Cast<Class>(function, camera, std::forward<Target>(target));
}

// Bridge family: a module behind the kit's USB bridge (an LxLentaraUVCCamera).
template <typename Class = LxLentaraUVCCamera, typename Target>
int Bridge(const char* function, const std::shared_ptr<LxCamera>& camera,
           Target&& target) noexcept {
    return Cast<Class>(function, camera, std::forward<Target>(target));
}

// Camera-independent family: no camera, no check; the function's own handling decides, and an
// exception gives `failure`.
template <typename Result, typename Target>
Result CameraIndependent(const char* function, Result failure, Target&& target) noexcept {
    return Guard(function, std::move(failure), std::forward<Target>(target));
}

// The same for the functions without a result.
template <typename Target>
void CameraIndependent(const char* function, Target&& target) noexcept {
    GuardVoid(function, std::forward<Target>(target));
}

}  // namespace callfamily
