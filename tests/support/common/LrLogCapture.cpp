#include "LrLogCapture.h"

#include "LogCapture.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <LentaraSDK/LentaraCamSDK.h>
#include "legacy/LrLog.h"

namespace {

constexpr const char* kMarker = "lrlog-capture-marker-";

std::string ReadFrom(const std::string& path, uintmax_t offset) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string CaptureFile() {
    return LrLogCapture::Folder() + "/LrLog.log";
}

uintmax_t FileSize() {
    std::error_code error;
    uintmax_t size = std::filesystem::file_size(CaptureFile(), error);
    return error ? 0 : size;
}

// What the logger wrote to the capture file from `offset` on. It moves a full file aside to
// "LrLog.1.log" and starts a new one (a program run with --gtest_repeat fills one): a file shorter
// than `offset` was moved since, and what came after `offset` is split over the two.
std::string WrittenSince(uintmax_t offset) {
    if (FileSize() >= offset) {
        return ReadFrom(CaptureFile(), offset);
    }
    return ReadFrom(LrLogCapture::Folder() + "/LrLog.1.log", offset) + ReadFrom(CaptureFile(), 0);
}

}  // namespace

const std::string& LrLogCapture::Folder() {
    static const std::string folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "lrlog-capture-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        std::string path = made != nullptr ? std::string(made) : std::string();
        // Removed when the test program ends (the logger may still hold the file open), and only
        // by the process that made it: a forked child ending must not take it from the parent.
        static struct Remover {
            std::string path;
            pid_t owner;
            ~Remover() {
                if (getpid() != owner) {
                    return;
                }
                std::error_code error;
                std::filesystem::remove_all(path, error);
            }
        } remover{path, getpid()};
        LcSetLrLogPath(path.c_str());
        return path;
    }();
    return folder;
}

bool LrLogCapture::Drain() {
    static std::atomic<unsigned> counter{0};
    const std::string marker = kMarker + std::to_string(counter++);
    const uintmax_t start = FileSize();
    lrlog->error("%s", marker.c_str());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (WrittenSince(start).find(marker) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

LrLogCapture::LrLogCapture() {
    Folder();
    m_level = lrlog->Level();
    LcSetLogLevel(LR_LOG_TRACE);
    Drain();
    m_start = FileSize();
}

LrLogCapture::~LrLogCapture() {
    LcSetLogLevel(static_cast<LrLogLevel>(m_level));
}

std::string LrLogCapture::Text() {
    Drain();
    std::istringstream lines(WrittenSince(m_start));
    std::string text;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(kMarker) == std::string::npos) {
            text += line + "\n";
        }
    }
    return text;
}

bool LrLogCapture::Contains(const std::string& fragment) {
    return Count(fragment) > 0;
}

int LrLogCapture::Count(const std::string& fragment) {
    return CountLinesContaining(Text(), fragment);
}

bool LrLogCapture::HasLine(const std::string& level, const std::string& operation,
                           const std::string& text) {
    const std::string log = Text();
    const std::string head = "[" + level + "] [" + operation + "][";
    for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
        size_t end = at + head.size();
        while (end < log.size() && std::isdigit(static_cast<unsigned char>(log[end]))) {
            ++end;
        }
        if (log.compare(end, 2, "] ") == 0 &&
            log.compare(end + 2, text.size() + 1, text + "\n") == 0) {
            return true;
        }
    }
    return false;
}

void LrLogCapture::Clear() {
    Drain();
    m_start = FileSize();
}
