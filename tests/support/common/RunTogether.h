// Helpers for tests that run several threads against the library at once.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace together {

// Runs body(0) .. body(count - 1) on threads of their own, released together; returns once all
// have ended.
inline void RunTogether(int count, const std::function<void(int)>& body) {
    std::atomic<int> waiting{count};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&waiting, &body, i] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
                std::this_thread::yield();
            }
            body(i);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// Wrong answers seen by any thread: how many, and the first one in words.
class WrongAnswers {
public:
    void Add(const std::string& what) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_count++ == 0) {
            m_first = what;
        }
    }
    int Count() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }
    std::string First() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_first;
    }

private:
    mutable std::mutex m_mutex;
    int m_count = 0;
    std::string m_first;
};

// "N cameras: [a] [b]": a list of display strings for a failure message.
inline std::string Listed(const std::vector<std::string>& names) {
    std::string text = std::to_string(names.size()) + " cameras:";
    for (const std::string& name : names) {
        text += " [" + name + "]";
    }
    return text;
}

}  // namespace together
