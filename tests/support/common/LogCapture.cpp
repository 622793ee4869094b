#include "LogCapture.h"

#include <algorithm>

#include "foundation/LxLogger.h"

LogCapture::LogCapture()
    : m_stream(std::make_shared<std::ostringstream>()),
      m_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(*m_stream)) {
    LxLogger logger;  // makes sure the shared logger exists
    m_sink->set_pattern("[%l] %v");
    m_logger = LxLogger::m_logger.shared();
    m_logger->sinks().push_back(m_sink);
}

LogCapture::~LogCapture() {
    auto& sinks = m_logger->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
}

std::string LogCapture::Text() const {
    return m_stream->str();
}

bool LogCapture::Contains(const std::string& fragment) const {
    return Count(fragment) > 0;
}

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
    return CountLinesContaining(m_stream->str(), fragment);
}

void LogCapture::Clear() {
    m_stream->str("");
}
