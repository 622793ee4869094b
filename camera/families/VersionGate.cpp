#include "camera/families/VersionGate.h"

#include <cctype>
#include <cstdint>
#include <vector>

namespace {

// Splits at '.'; like reading the text with getline, a final empty piece (an empty text, or a
// text ending in '.') is no part.
std::vector<std::string> SplitVersion(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < text.size()) {
        size_t dot = text.find('.', start);
        if (dot == std::string::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
    return parts;
}

// The low eight bits of the part's decimal value. Accumulating modulo 256 keeps the low byte
// exact for any number of digits, so a long part neither overflows nor throws.
uint8_t VersionPartByte(const std::string& part) {
    size_t i = 0;
    while (i < part.size() && std::isspace(static_cast<unsigned char>(part[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < part.size() && (part[i] == '+' || part[i] == '-')) {
        negative = part[i] == '-';
        ++i;
    }
    uint32_t value = 0;
    for (; i < part.size() && std::isdigit(static_cast<unsigned char>(part[i])); ++i) {
        value = (value * 10 + static_cast<uint32_t>(part[i] - '0')) & 0xFF;
    }
    return static_cast<uint8_t>(negative ? (256 - value) & 0xFF : value);
}

}  // namespace

int CompareVersions(const std::string& a, const std::string& b) {
    std::vector<std::string> left = SplitVersion(a);
    std::vector<std::string> right = SplitVersion(b);
    if (left.size() < 4) {
        return -1;
    }
    for (size_t i = 0; i < 4; ++i) {
        uint8_t mine = VersionPartByte(left[i]);
        uint8_t theirs = i < right.size() ? VersionPartByte(right[i]) : 0;
        if (mine != theirs) {
            return mine < theirs ? -1 : 1;
        }
    }
    return 0;
}

bool PassesVersionGate(const std::string& version, const std::string& required) {
    return CompareVersions(version, required) != -1;
}
