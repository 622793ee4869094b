// Captures what the legacy logger (lrlog) writes while the object lives. The logger writes on its
// own worker thread, so the capture reads the log file the logger keeps in a folder of this test
// process, after waiting for the worker to have written every message logged before the call.
// While a capture lives the logger lets every level through; the level it had comes back after.
#pragma once

#include <cstdint>
#include <string>

class LrLogCapture {
public:
    LrLogCapture();
    ~LrLogCapture();
    LrLogCapture(const LrLogCapture&) = delete;
    LrLogCapture& operator=(const LrLogCapture&) = delete;

    // Every message captured so far, one line each as the file holds it ("%+" pattern).
    std::string Text();
    bool Contains(const std::string& fragment);
    // Number of captured lines that contain `fragment`.
    int Count(const std::string& fragment);
    // Whether a captured line is the message `text` at `level` ("debug", "error", ...) under
    // `operation`: "[level] [operation][<source line>] text", the text whole.
    bool HasLine(const std::string& level, const std::string& operation, const std::string& text);
    void Clear();

    // The folder of this process's capture file ("<folder>/LrLog.log").
    static const std::string& Folder();
    // Waits until the worker has written every message logged so far; false after 10 s.
    static bool Drain();

private:
    uintmax_t m_start = 0;
    int m_level = 3;
};
