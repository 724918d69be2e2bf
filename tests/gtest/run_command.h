// Runs the tessary command line for the C-level tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

// A file name in the test folder that no other test process uses, however
// many run at once.
inline std::string PrivateTempPath(const std::string &name) {
    return testing::TempDir() + "leafpress-" + std::to_string(getpid()) + "-" + name;
}

struct CommandOutcome {
    int status = -1;     // the exit code; -1 when the process did not exit
    std::string output;  // what it printed on stdout (and stderr, when joined)
};

inline std::string ShellQuote(const std::string &word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell command; answers its exit code and its standard output.
inline CommandOutcome RunShell(const std::string &command) {
    CommandOutcome run;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
