// Reader of the optional product-family file "LxConfig.conf": section -> key -> values.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

// Section name -> key -> values in the order they were read. Entries before the first section
// line belong to the section with the empty name.
using ConfigMap =
    std::unordered_map<std::string, std::unordered_map<std::string, std::vector<std::string>>>;

// Stateless: the members are static so that both `LxReadConfig::CheckConfigFile(...)` and calls
// on a local object work.
class LxReadConfig {
public:
    // Where the file is looked for, in order: "$LENTARASDK_CONFIG_PATH/LxConfig.conf" (only when
    // the variable is set, even to the empty string), "config/LxConfig.conf", "LxConfig.conf"
    // and "/usr/share/lentarasdk/LxConfig.conf".
    static std::vector<std::string> CandidatePaths();

    // The pieces of `text` between `delimiter`s. Two delimiters in a row give an empty piece; a
    // delimiter at the very end adds none; an empty text gives no piece.
    static std::vector<std::string> split(std::string text, char delimiter);

    // The first candidate that exists (as any kind of file), or "" after logging the list. A
    // candidate whose existence test fails for another reason than "not found" (for example a
    // name too long) is logged and passed over.
    static std::string CheckConfigFile(std::vector<std::string> candidates);

    // Adds the entries of the file at `path` to `map`. Line grammar (nothing is trimmed):
    //   empty line or first character '/'  skipped
    //   "[name]"                           the following entries belong to section `name`
    //   "key = v1,v2,..."                  values appended to `key` of the current section
    //   anything else                      skipped
    // Returns 0, or -1 when the file does not exist, cannot be tested or cannot be opened.
    static int ReadConfigFile(std::string& path, ConfigMap& map);
};
