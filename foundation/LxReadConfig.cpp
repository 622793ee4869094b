/*
 * Finds and parses the product-family config file. CandidatePaths gives the places to look,
 * CheckConfigFile returns the first that exists, and ReadConfigFile reads that file in lines of
 * bounded total size and merges its entries into a ConfigMap. Calls run in that order, and they
 * share no state. Every failure is logged through the shared logger and reported as "" or -1; none
 * of them throws.
 */
#include "foundation/LxReadConfig.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "foundation/BoundedFileRead.h"
#include "foundation/LxLogger.h"

namespace {

constexpr const char* kConfigFileName = "LxConfig.conf";
constexpr const char* kEntrySeparator = " = ";
// Must equal the length of kEntrySeparator, since the values start that many characters after the
// separator is found.
constexpr size_t kEntrySeparatorLength = 3;
// Far more than any list of product families needs.
constexpr size_t kConfigFileLimit = 1024 * 1024;

}  // namespace

std::vector<std::string> LxReadConfig::CandidatePaths() {
    std::vector<std::string> candidates;
    // When the variable is set but empty, this candidate becomes "/LxConfig.conf", a file at the
    // root.
    if (const char* folder = std::getenv("LENTARASDK_CONFIG_PATH")) {
        candidates.push_back(std::string(folder) + "/" + kConfigFileName);
    }
    // The two relative candidates are resolved against the process's working directory, not the
    // library's location.
    candidates.push_back(std::string("config/") + kConfigFileName);
    candidates.push_back(kConfigFileName);
    candidates.push_back(std::string("/usr/share/lentarasdk/") + kConfigFileName);
    return candidates;
}

std::vector<std::string> LxReadConfig::split(std::string text, char delimiter) {
    std::vector<std::string> pieces;
    std::istringstream stream(text);
    std::string piece;
    while (std::getline(stream, piece, delimiter)) {
        pieces.push_back(piece);
    }
    return pieces;
}

std::string LxReadConfig::CheckConfigFile(std::vector<std::string> candidates) {
    for (const auto& candidate : candidates) {
        // A candidate that cannot even be tested (a name too long, a folder without search
        // permission) is one that is not there: the search, and discovery, go on without it.
        std::error_code error;
        // This overload does not throw. A missing file returns false with `error` cleared, so
        // `error` is set only for other failures.
        if (std::filesystem::exists(candidate, error)) {
            return candidate;
        }
        if (error) {
            LX_LOG_ERROR("Failed to check config file {}: {}", candidate, error.message());
        }
    }
    // With the variable unset, the log reads "config/LxConfig.conf, LxConfig.conf,
    // /usr/share/lentarasdk/LxConfig.conf".
    std::string joined;
    for (const auto& candidate : candidates) {
        if (!joined.empty()) {
            joined += ", ";
        }
        joined += candidate;
    }
    LxLogger::m_logger->error("Config file not found at: {}", joined);
    return "";
}

int LxReadConfig::ReadConfigFile(std::string& path, ConfigMap& map) {
    std::error_code error;
    // Tested again because callers may pass any path. A failed test (`error` set) counts as a
    // missing file.
    if (!std::filesystem::exists(path, error)) {
        LxLogger::m_logger->error("Failed to get Config file");
        return -1;
    }
    std::vector<std::string> lines;
    switch (ReadBoundedLines(path, kConfigFileLimit, lines)) {
        case BoundedRead::Read:
            break;
        case BoundedRead::TooLarge:
            LxLogger::m_logger->error("Failed to read the Config file: larger than {} bytes",
                                      kConfigFileLimit);
            return -1;
        case BoundedRead::NotOpened:
            LxLogger::m_logger->error("Failed to open the Config file");
            return -1;
        case BoundedRead::Failed:
            break;  // a folder of that name: nothing to read
    }

    std::string section;
    for (const std::string& line : lines) {
        // The '/' test skips "//" comment lines, and also any other line that starts with '/'.
        if (line.empty() || line.front() == '/') {
            continue;
        }
        // Because the first and last characters differ, the line has at least two characters and
        // the substr is in range. "[]" selects the empty section.
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        // The first " = " splits the line, so "a = b = c" gives key "a" and the single value "b =
        // c".
        size_t separator = line.find(kEntrySeparator);
        if (separator == std::string::npos) {
            continue;
        }
        // "ids = 1, 2" gives "1" and " 2", since spaces are kept.
        std::vector<std::string> values =
            split(line.substr(separator + kEntrySeparatorLength), ',');
        if (values.empty()) {
            continue;  // an entry without values creates neither the section nor the key
        }
        // operator[] creates the section and the key on first use. A key repeated in a section
        // accumulates its values, duplicates included.
        auto& list = map[section][line.substr(0, separator)];
        list.insert(list.end(), values.begin(), values.end());
    }
    LxLogger::m_logger->debug("Success to get the Config Map");
    return 0;
}
