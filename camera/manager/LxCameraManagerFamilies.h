// Which camera class a record becomes, and the pieces of discovery that need the families of the
// kit's ISP modules.
#pragma once

#include <memory>
#include <string>

#include "foundation/CameraInfo.h"

class LxCamera;

enum class CameraFamily {
    Generic,  // LxGenericCamera: any camera not listed below
    ZEMS,     // LxZEMSCamera: a ZEMS module on MIPI
    VUR,      // LxVURCamera: a ZEMS-type module on any other interface
    REZ,      // LxREZCamera: a ZEMI-type module on any other interface
};

// The family of a record by its interface and product type.
CameraFamily ChooseCameraFamily(const cameraInfo& record);

// A new, unopened camera of `family` for `record`, wired with the family's addresses and
// helpers. Made with one shared allocation.
std::shared_ptr<LxCamera> MakeCamera(CameraFamily family, const cameraInfo& record);

// Reads the product name from the bootdata header of the ZEMS module on MIPI that `record`
// describes (through a temporary camera of its family). 0 or more with `name`, else negative.
int ReadZEMSModuleProductName(const cameraInfo& record, std::string& name);
