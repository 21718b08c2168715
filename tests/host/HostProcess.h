#pragma once

#include "ChildProcess.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One quelvora-host "instance" process on the build tree's bundle: a command
// line in, an answer line out.
class HostProcess final
{
public:
    explicit HostProcess (const std::vector<std::string>& extraArguments = {});

    // With variables set on top of the test's environment, and its stderr (where
    // the plug-in's log lines go) to a file when a path is given.
    HostProcess (const std::vector<std::string>& extraArguments,
                 const std::vector<std::pair<std::string, std::string>>& environment,
                 const std::string& errorPath);

    bool isRunning() { return process.isRunning(); }

    // The process's signal masks as the kernel reports them, "SigIgn" or "SigCgt".
    bool hasSignalInMask (const char* field, int signal) const;

    std::optional<std::string> readLine (int timeoutMs = defaultAnswerMs);

    // The answer to one command; empty when none came in time.
    std::string command (const std::string& line, int timeoutMs = defaultAnswerMs);

    bool waitUntilReady();

    // The hosted parameters as the host sees them.
    std::map<std::string, double> parameters (int index = 0);

    void closeInput() { process.closeInput(); }
    void killNow() { process.killNow(); }
    bool waitForExit (int timeoutMs) { return process.waitForExit (timeoutMs); }

    pid_t getPid() const noexcept { return process.getPid(); }
    int getExitStatus() const noexcept { return process.getExitStatus(); }

    static constexpr int defaultAnswerMs = 3000;

private:
    ChildProcess process;
};

// The words of a line, split at blanks.
std::vector<std::string> splitWords (const std::string& text);
