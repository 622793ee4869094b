#include "foundation/DeviceNodeMap.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>

#include "foundation/UniqueFD.h"

namespace fs = std::filesystem;

namespace {

// What findDeviceFile reports when it cannot list `folder`: the failure of its own listing.
std::string ListingFailure(const std::string& folder) {
    try {
        fs::directory_iterator probe(folder);
    } catch (const fs::filesystem_error& e) {
        return std::string("Filesystem error: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("Standard exception: ") + e.what();
    }
    return {};
}

// `folder` and `name` joined by one slash ("/dev" or "/dev/" and "video0": "/dev/video0").
std::string Join(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

DeviceNodeMap::DeviceNodeMap(std::string folder) : m_folder(std::move(folder)) {
    try {
        UniqueDir dir(::opendir(m_folder.c_str()));
        if (!dir) {
            m_openError = errno;
            m_iteratorFailure = ListingFailure(m_folder);
            return;
        }
        size_t position = 0;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                Read(name, position++);
            }
        }
    } catch (const std::exception& e) {
        m_exception = e.what();
    }
}

void DeviceNodeMap::Read(const std::string& name, size_t position) {
    const std::string path = Join(m_folder, name);
    struct stat info {};
    if (::lstat(path.c_str(), &info) < 0) {
        m_unexamined.push_back({name, position});  // stat() fails on it as well
        return;
    }
    const Entry entry{name, position};
    if (!S_ISLNK(info.st_mode)) {
        if (S_ISCHR(info.st_mode)) {
            const Numbers numbers{::major(info.st_rdev), ::minor(info.st_rdev)};
            m_entityNodes.emplace(numbers, name);
            m_deviceFiles.emplace(numbers, entry);
        }
        return;
    }
    // A graph's entity takes the link's target text, looked up below the folder (an absolute
    // target gives a path that does not exist there); readlink() does not terminate the text.
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof(target) - 1);
    struct stat linked {};
    if (length >= 0) {
        std::string text(target, static_cast<size_t>(length));
        if (::stat(Join(m_folder, text).c_str(), &linked) == 0) {
            m_entityNodes.emplace(Numbers{::major(linked.st_rdev), ::minor(linked.st_rdev)},
                                  std::move(text));
        }
    }
    // A device file is the link itself when what it leads to is a character device.
    if (::stat(path.c_str(), &linked) < 0) {
        m_unexamined.push_back(entry);
        return;
    }
    if (S_ISCHR(linked.st_mode)) {
        m_deviceFiles.emplace(Numbers{::major(linked.st_rdev), ::minor(linked.st_rdev)}, entry);
    }
}

std::string DeviceNodeMap::entityNode(unsigned major, unsigned minor) const {
    if (m_openError != 0) {
        std::cerr << "Failed to open directory: " << std::strerror(m_openError) << "\n";
        return "";
    }
    auto found = m_entityNodes.find({major, minor});
    if (found != m_entityNodes.end()) {
        return found->second;
    }
    if (!m_exception.empty()) {
        std::cerr << "Exception while processing: " << m_exception << "\n";
    }
    return "";
}

std::string DeviceNodeMap::deviceFile(int major, int minor) const {
    if (m_openError != 0) {
        if (!m_iteratorFailure.empty()) {
            std::cerr << m_iteratorFailure << std::endl;
        }
        return {};
    }
    auto found = m_deviceFiles.find({static_cast<unsigned>(major), static_cast<unsigned>(minor)});
    // The entries a scan would have passed before it stopped at the match.
    for (const Entry& entry : m_unexamined) {
        if (found != m_deviceFiles.end() && entry.position >= found->second.position) {
            break;
        }
        // A path streams in double quotes with its quotes and backslashes escaped.
        std::cerr << "Error getting stats for file: " << (fs::path(m_folder) / entry.name)
                  << std::endl;
    }
    if (found != m_deviceFiles.end()) {
        return found->second.name;
    }
    if (!m_exception.empty()) {
        std::cerr << "Standard exception: " << m_exception << std::endl;
    }
    return {};
}
