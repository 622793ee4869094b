// What the sensors' names tell every discovery: a sensor entity or sub-device is named after its
// I2C client ("zems 2-0048": adapter 2, address 0x48).
#pragma once

#include <string>
#include <vector>

// The lines of the sub-device name files in `video4linuxClass` (normally
// /sys/class/video4linux), files in name order, as a shell glob of v4l-subdev* lists them. Read
// directly rather than through a shell. False when the folder cannot be read.
bool ReadSubdevNames(const std::string& video4linuxClass, std::vector<std::string>& lines);

// Bus and address texts of an i.MX6S sensor name line such as "zems 2-0048": the digits from
// the first digit after the first space up to the next '-', and the address after it up to the
// next space with its leading zeros dropped ("0048" gives "48", "000a" gives "a"). False when a
// part is missing, the address is all zeros, or the bus is not all digits.
bool ParseIMX6SSensorLine(const std::string& line, std::string& busText, std::string& addressText);

// The "<bus>-<address>" part of a sensor entity's name ("2" and "0048" of "zems 2-0048"); false
// when the name has none.
bool ParseSensorClientName(const std::string& name, std::string& busText,
                           std::string& addressGroup);
