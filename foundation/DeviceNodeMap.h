// The devices of one folder (/dev) by device number, from a single pass over the folder in its
// readdir order. Reading a media graph names the node of every entity and discovery then looks
// up the sub-device of every sensor: a scan of the folder per lookup made the discovery of a board
// grow with the square of its nodes.
//
// Each lookup answers as its own scan of the folder would have at the time of the pass, with the
// same reports on the standard error stream, and the first entry with the numbers wins:
//   entityNode()  MediaEntity::getDeviceNodeName: character devices, and symbolic links given
//                 by their target text (looked up below the folder);
//   deviceFile()  findDeviceFile: the entry's own name, whatever links lead to a character
//                 device, and a report for each entry before the match that cannot be examined.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

class DeviceNodeMap {
public:
    // Reads `folder` once; a folder that cannot be read gives lookups that report it.
    explicit DeviceNodeMap(std::string folder);

    // The entry name, or the link's target text, of the device numbered major:minor; "" when
    // there is none.
    std::string entityNode(unsigned major, unsigned minor) const;
    // The entry name of the character device numbered major:minor; "" when there is none.
    std::string deviceFile(int major, int minor) const;

private:
    using Numbers = std::pair<unsigned, unsigned>;
    struct Entry {
        std::string name;
        size_t position = 0;  // among the folder's entries, "." and ".." left out
    };

    void Read(const std::string& name, size_t position);

    std::string m_folder;
    int m_openError = 0;            // errno of opendir(), 0 when the folder was read
    std::string m_iteratorFailure;  // findDeviceFile's report when the folder cannot be read
    std::string m_exception;        // what() of an exception that ended the pass early
    std::map<Numbers, std::string> m_entityNodes;
    std::map<Numbers, Entry> m_deviceFiles;
    std::vector<Entry> m_unexamined;  // entries stat() fails on, in folder order
};
