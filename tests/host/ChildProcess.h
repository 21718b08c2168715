#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A program the test runs. It dies with the test process whatever ends that
// (the kernel kills it when its parent goes), and the destructor ends it: first
// by closing its input, then by SIGKILL.
class ChildProcess final
{
public:
    struct Setup
    {
        // The program (a path, or a name looked up on PATH) and its arguments.
        std::vector<std::string> arguments;

        // stdin from writeInput, else /dev/null; stdout to readLine and
        // readToEnd, else the test's own.
        bool pipeInput = false;
        bool pipeOutput = false;

        // A descriptor of the test's that the program inherits under the same number.
        int inheritedDescriptor = -1;

        // Variables set for the program on top of the test's own environment.
        std::vector<std::pair<std::string, std::string>> environment = {};

        // stderr to this file, made anew, else the test's own. A file, unlike a
        // pipe, never stops a program that writes more than the test reads.
        std::string errorPath = {};
    };

    explicit ChildProcess (const Setup& setup);
    ~ChildProcess();

    bool hasStarted() const noexcept { return pid > 0; }
    pid_t getPid() const noexcept { return pid; }

    bool isRunning();
    bool waitForExit (int timeoutMs);

    // The wait status once it has ended.
    int getExitStatus() const noexcept { return exitStatus; }

    bool writeInput (const std::string& text);
    void closeInput();

    // The next line of its output without the newline; nothing when none came in time.
    std::optional<std::string> readLine (int timeoutMs);

    // All of its output until it closes it; nothing when that did not happen in time.
    std::optional<std::string> readToEnd (int timeoutMs);

    void killNow();

    // SIGTERM, then SIGKILL if it has not ended within the grace time.
    void terminate (int graceMs);

    // How long the destructor gives a program whose input it closed.
    static constexpr int exitWaitMs = 6000;

private:
    // Waits for more output; false at its end or when none came in time.
    bool readMore (int timeoutMs);

    pid_t pid = -1;
    // A mover thread may write while the test closes the input.
    std::mutex inputLock;
    int input = -1, output = -1;
    bool exited = false;
    int exitStatus = 0;
    std::string buffer;
};

struct CommandResult
{
    bool finished = false; // it ended in time, else it was killed
    int exitStatus = 0;
    std::string output;

    bool succeeded() const;
};

// Runs a program to its end, its output collected.
CommandResult runCommand (const std::vector<std::string>& arguments, int timeoutMs = 5000);
