/*
 * Adds a CaptureSink to the shared spdlog logger that LxLogger keeps, so every message logged
 * through it while a LogCapture lives is also formatted as "[level] message" into a string. Text,
 * Count and Contains read that string through the sink's lock; the free helpers split any text
 * into lines and count or tally the ones holding a fragment. The destructor takes the sink off the
 * logger again.
 */
#include "LogCapture.h"

#include <algorithm>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

#include "foundation/LxLogger.h"

// Keeps what it is given as text, read and emptied under the lock its writes take.
class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Copies under base_sink's mutex_, the lock base_sink holds while it calls sink_it_, so a read
    // never overlaps an append.
    std::string Text() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return m_text;
    }
    void Clear() {
        const std::lock_guard<std::mutex> lock(mutex_);
        m_text.clear();
    }

protected:
    // Called with mutex_ already held; the formatter is the one set_pattern installed.
    void sink_it_(const spdlog::details::log_msg& message) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(message, formatted);
        m_text.append(formatted.data(), formatted.size());
    }
    void flush_() override {}

private:
    std::string m_text;
};

// With the pattern "[%l] %v", an info message "opened" is captured as "[info] opened" plus
// spdlog's line ending.
LogCapture::LogCapture() : m_sink(std::make_shared<CaptureSink>()) {
    LxLogger logger;  // makes sure the shared logger exists
    m_sink->set_pattern("[%l] %v");
    m_logger = LxLogger::m_logger.shared();
    m_logger->sinks().push_back(m_sink);
}

// Removes by pointer equality, so only this capture's sink leaves the logger.
LogCapture::~LogCapture() {
    auto& sinks = m_logger->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
}

std::string LogCapture::Text() const {
    return m_sink->Text();
}

bool LogCapture::Contains(const std::string& fragment) const {
    return Count(fragment) > 0;
}

// An empty fragment is found at position 0 of every line, so it counts them all.
int CountLinesContaining(const std::string& text, const std::string& fragment) {
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        if (line.find(fragment) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

// The key runs from the fragment's first occurrence to the line's end: fragment "cam" in "[info]
// open cam 3" counts under "cam 3".
std::map<std::string, int> Tokens(const std::string& text, const std::string& fragment) {
    std::map<std::string, int> seen;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find(fragment);
        if (at != std::string::npos) {
            ++seen[line.substr(at)];
        }
    }
    return seen;
}

// The map is in key order: {"a":1, "b":2, "c":3} gives "2 lines, the first: b".
std::string WrittenMoreThanOnce(const std::map<std::string, int>& lines) {
    int repeated = 0;
    std::string first;
    for (const auto& [line, count] : lines) {
        if (count > 1 && repeated++ == 0) {
            first = line;
        }
    }
    return repeated == 0 ? "" : std::to_string(repeated) + " lines, the first: " + first;
}

int LogCapture::Count(const std::string& fragment) const {
    return CountLinesContaining(m_sink->Text(), fragment);
}

void LogCapture::Clear() {
    m_sink->Clear();
}
