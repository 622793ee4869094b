// The IPU6 sensor configuration file, read for both interfaces: which Sensor entry (its position
// among all Sensor entries) serves the kit module of a product on an I2C bus. The IPU6 camera
// source addresses a camera by that position.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace ipu {

// One "zems" videonode of a Sensor's first MediaCtlConfig.
struct SensorNode {
    // The kit product in the Sensor's lower-cased name ("zems-ar0830" of "ZEMS-AR0830-2"): the
    // first "zems-" followed by letters and digits. Empty when the name has none.
    std::string product;
    int bus = 0;          // the I2C bus number before the first dash of the node's name
    int sensorIndex = 0;  // the Sensor's position, counting every Sensor from 0
};

struct SensorFile {
    bool loaded = false;  // false: the file could not be read or parsed
    std::vector<SensorNode> nodes;
    // "zems" videonode names that name no bus (no digits right before the first dash).
    std::vector<std::string> unkeyedNodes;
};

// Reads the configured file ("/etc/camera/ipu_adl/sensors/zems.xml"). Throws nothing the file's
// content can cause; a bus number too large for an int leaves the node unkeyed.
SensorFile ReadSensorFile();

// The key of a module in the maps both interfaces build: the lower-cased name, '-', the bus.
std::string SensorKey(const std::string& name, int bus);

// Where the file is read from; an empty path restores the system's file.
void SetSensorFilePathForTesting(const std::string& path);

}  // namespace ipu
