// Capacity-checked forms of the public calls that fill or read a caller's buffer of unstated size.
// They are exported for the language bindings, which know the size of every buffer they pass,
// and are not part of the public header: applications keep the public forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <LentaraSDK/LentaraSDK.h>

// LxGetImage into `buffer` of `capacity` bytes: a frame that does not fit, or that is larger
// than a frame of the format set, is refused (LX_OTHER_ERROR, nothing written). The other
// results are LxGetImage's.
LX_API int LxGetImageChecked(std::shared_ptr<LxCamera> camera, uint8_t* buffer, size_t capacity,
                             int* size, uint16_t timeout);

// LxGenericI2CRead and LxGenericI2CWrite over a buffer of `capacity` bytes: a longer transfer is
// refused with -1 and a message before anything else is looked at, the camera included.
LX_API int LxGenericI2CReadChecked(std::shared_ptr<LxCamera> camera, uint8_t i2cAddr,
                                   uint8_t regAddrLen, uint16_t regAddr, uint16_t length,
                                   uint8_t* buffer, size_t capacity);
LX_API int LxGenericI2CWriteChecked(std::shared_ptr<LxCamera> camera, uint8_t i2cAddr,
                                    uint8_t regAddrLen, uint16_t regAddr, uint16_t length,
                                    uint8_t* data, size_t capacity);
