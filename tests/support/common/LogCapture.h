// Captures what the shared logger writes while the object lives, formatted as the file sink
// formats it, so tests can assert on messages.
#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <spdlog/spdlog.h>

// Number of lines of `text` that contain `fragment`.
int CountLinesContaining(const std::string& text, const std::string& fragment);

// Each line of `text` that holds `fragment`, from the fragment on, and how often it was seen.
std::map<std::string, int> Tokens(const std::string& text, const std::string& fragment);

// How many of the lines were seen more than once, and the first of them ("" when none).
std::string WrittenMoreThanOnce(const std::map<std::string, int>& lines);

// The sink a LogCapture adds; defined where it is used.
class CaptureSink;

// Threads may log while another reads or clears what was captured.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything captured so far.
    std::string Text() const;
    // Whether some captured line contains `fragment`.
    bool Contains(const std::string& fragment) const;
    // Number of captured lines that contain `fragment`.
    int Count(const std::string& fragment) const;
    void Clear();

private:
    std::shared_ptr<CaptureSink> m_sink;
    std::shared_ptr<spdlog::logger> m_logger;  // the logger the sink was added to
};
