// Camera discovery: the board's V4L2 video nodes as camera description records. Also the
// product family by card name; the platform type and device-file lookups are in
// foundation/PlatformLookup.h.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/CameraInfo.h"
#include "foundation/LxReadConfig.h"
#include "foundation/PlatformLookup.h"
#include "foundation/PlatformType.h"

// The media device chosen for the board's capture path.
struct media_info {
    std::string path;                  // /dev/mediaN; empty until one matched
    int platformType = PLATFORM_NONE;  // PlatformType of its model
};

class PlatformCameraList {
public:
    virtual ~PlatformCameraList() = default;
    // Replaces `cameras` by the current list: the MIPI cameras of the first scan, then the USB
    // cameras of a fresh listing. Always 0.
    virtual int EnumPlatformCameraDevices(std::vector<cameraInfo>& cameras) = 0;
};

// Reads the product name stored in a MIPI module's bootdata header. Returns 0 or more with
// `name` set, or a negative value (the record then keeps its card name as the camera's name).
using ModuleProductNameReader = std::function<int(const cameraInfo& record, std::string& name)>;

// The product type of a card name by the configuration's product families ("REZ": ZEMI,
// "VUR": ZEMS), tried in that order: the first "products" value the card name contains decides
// (a name that values of both families contain is REZ's); otherwise generic.
int GetProductTypeByDeviceName(const std::string& cardName, ConfigMap& products);
