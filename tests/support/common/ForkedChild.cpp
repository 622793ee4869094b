#include "ForkedChild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <thread>

namespace forked {

namespace {
int s_reportFd = -1;  // the child's end of its report pipe
}  // namespace

bool ChildResult::ExitedWithZero() const {
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ChildResult::Describe() const {
    std::string outcome;
    if (!ended) {
        outcome = "did not end within its time";
    } else if (WIFEXITED(status)) {
        outcome = "exited with " + std::to_string(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        outcome = "was ended by signal " + std::to_string(WTERMSIG(status));
    } else {
        outcome = "ended with status " + std::to_string(status);
    }
    return "the child " + outcome + "; it reported: " + report;
}

void Report(const std::string& line) {
    const std::string text = line + "\n";
    if (s_reportFd >= 0 && write(s_reportFd, text.data(), text.size()) < 0) {
        s_reportFd = -1;
    }
}

ChildResult RunInChild(const std::function<int()>& body, std::chrono::milliseconds limit) {
    ChildResult result;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.report = "pipe2 failed";
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        s_reportFd = pipeFds[1];
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
        int code = 2;
        try {
            code = body();
        } catch (const std::exception& error) {
            Report(error.what());
        }
        std::exit(code);
    }
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        result.report = "fork failed";
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &result.status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &result.status, 0);
    }
    result.ended = ended == pid;
    char buffer[512];
    ssize_t got;
    while ((got = read(pipeFds[0], buffer, sizeof(buffer))) > 0) {
        result.report.append(buffer, static_cast<size_t>(got));
    }
    close(pipeFds[0]);
    return result;
}

}  // namespace forked
