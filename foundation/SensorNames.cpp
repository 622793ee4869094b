/*
 * Reads the name lines of the sensor sub-devices from a sysfs class folder and splits an I2C
 * client name into its bus and address texts. The i.MX6S line format is scanned by hand and other
 * entity names by a regular expression. Neither parser turns the texts into numbers.
 */
#include "foundation/SensorNames.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <system_error>

#include "foundation/BoundedFileRead.h"
#include "foundation/NeverDestroyed.h"

namespace {

bool IsDecimal(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

bool ReadSubdevNames(const std::string& video4linuxClass, std::vector<std::string>& lines) {
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<std::string> files;
    // The error_code forms keep a missing or unreadable folder from throwing; a failure part-way
    // ends the loop, and the function then returns false with `lines` unchanged.
    for (fs::directory_iterator it(video4linuxClass, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        // rfind at position 0 is a prefix test: "v4l-subdev3" passes, "video0" does not.
        if (name.rfind("v4l-subdev", 0) == 0) {
            files.push_back(it->path().string() + "/name");
        }
    }
    if (error) {
        return false;
    }
    // Sorting whole paths orders them as text, so "v4l-subdev10" comes before "v4l-subdev2", as a
    // shell glob does.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        std::vector<std::string> fileLines;
        // A file that yields no lines adds nothing to `lines`.
        ReadBoundedLines(file, kSysfsAttributeLimit, fileLines);
        lines.insert(lines.end(), fileLines.begin(), fileLines.end());
    }
    return true;
}

bool ParseIMX6SSensorLine(const std::string& line, std::string& busText, std::string& addressText) {
    size_t space = line.find(' ');
    if (space == std::string::npos) {
        return false;
    }
    // The search starts at the space itself; for "zems 2-0048" the first digit is the "2" at index
    // 5.
    auto digit =
        std::find_if(line.begin() + static_cast<std::ptrdiff_t>(space), line.end(), IsDecimal);
    if (digit == line.end()) {
        return false;
    }
    size_t busStart = static_cast<size_t>(digit - line.begin());
    size_t dash = line.find('-', busStart);
    if (dash == std::string::npos) {
        return false;
    }
    // The kernel writes the address as four hexadecimal digits: 0x0a is "000a".
    size_t addressEnd = line.find(' ', dash + 1);
    // Trace of "zems 2-0048": dash is 6, addressEnd is npos and addressStart is 9, giving busText
    // "2" and addressText "48". For "0000" or "0000 x", addressStart reaches npos or the space,
    // and the line is refused.
    size_t addressStart = line.find_first_not_of('0', dash + 1);
    if (addressStart == std::string::npos || addressStart >= addressEnd) {
        return false;
    }
    busText = line.substr(busStart, dash - busStart);
    addressText =
        line.substr(addressStart, addressEnd == std::string::npos ? std::string::npos
                                                                  : addressEnd - addressStart);
    // The bus is checked only after both outputs are written, so a false return here still leaves
    // them changed.
    return !busText.empty() && std::all_of(busText.begin(), busText.end(), IsDecimal);
}

bool ParseSensorClientName(const std::string& name, std::string& busText,
                           std::string& addressGroup) {
    // Built once on first call and never destroyed. The \b before the bus digits keeps
    // "cam12-0048" from matching at all.
    static const NeverDestroyed<std::regex> client(R"(\b(\d+)-(\w+)\b)");
    std::smatch match;
    if (!std::regex_search(name, match, *client)) {
        return false;
    }
    busText = match.str(1);
    // Unlike the i.MX6S parser, the address keeps its leading zeros ("0048"), and it may hold
    // letters or underscores, since \w matches them.
    addressGroup = match.str(2);
    return true;
}
