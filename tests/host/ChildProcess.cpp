/*
 * Runs another program under the control of a test: the constructor forks and executes it, pipes
 * carry its input and output, and the destructor sees to its end. isRunning() collects the exit
 * status, and waitForExit(), killNow() and terminate() all build on it. readLine() and readToEnd()
 * draw on one buffer, so text that one has read but not returned is there for the other.
 * runCommand() puts these together for a program that is run once to its end.
 */
#include "ChildProcess.h"

#include "Waiting.h"

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

// Returning before the fork leaves the object without a child. A program that cannot be executed
// shows only later, as exit status 127, because the fork itself has succeeded by then.
ChildProcess::ChildProcess (const Setup& setup)
{
    if (setup.arguments.empty())
        return;

    const int errorFile = setup.errorPath.empty()
                              ? -1
                              : open (setup.errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    if (! setup.errorPath.empty() && errorFile < 0)
        return;

    int toChild[2] = { -1, -1 }, fromChild[2] = { -1, -1 };

    // Close-on-exec keeps the parent's pipe ends out of the program. If it held the writing end of
    // its own input, it would never see that input end.
    if ((setup.pipeInput && pipe2 (toChild, O_CLOEXEC) != 0) ||
        (setup.pipeOutput && pipe2 (fromChild, O_CLOEXEC) != 0))
    {
        if (errorFile >= 0)
            close (errorFile);

        return;
    }

    // Everything the child needs is made before the fork: it may not allocate.
    std::vector<std::string> arguments = setup.arguments;
    // Points into the strings of `arguments`, which must therefore stay unchanged until the exec.
    std::vector<char*> argv;

    for (auto& argument : arguments)
        argv.push_back (argument.data());

    argv.push_back (nullptr);

    std::vector<std::string> variables;

    for (char** variable = environ; *variable != nullptr; ++variable)
    {
        const std::string text (*variable);
        const auto name = text.substr (0, text.find ('='));

        if (std::none_of (setup.environment.begin(), setup.environment.end(),
                          [&] (const auto& entry) { return entry.first == name; }))
            variables.push_back (text);
    }

    for (const auto& [name, value] : setup.environment)
        variables.push_back (name + "=" + value);

    std::vector<char*> envp;

    for (auto& variable : variables)
        envp.push_back (variable.data());

    envp.push_back (nullptr);

    // Taken before the fork so that the child can tell whether its parent died before prctl() took
    // effect; no death signal would come then.
    const pid_t parent = getpid();
    pid = fork();

    if (pid == 0)
    {
        // Gone with the test, also when the test is killed.
        prctl (PR_SET_PDEATHSIG, SIGKILL);

        if (getppid() != parent)
            _exit (127);

        const int in = setup.pipeInput ? toChild[0] : open ("/dev/null", O_RDONLY | O_CLOEXEC);
        dup2 (in, 0);

        if (setup.pipeOutput)
            dup2 (fromChild[1], 1);

        if (errorFile >= 0)
            dup2 (errorFile, 2);

        if (setup.inheritedDescriptor >= 0)
            fcntl (setup.inheritedDescriptor, F_SETFD, 0);

        // The program starts as from a shell, whatever the test does with signals.
        sigset_t none;
        // A blocked signal mask and an ignored SIGPIPE would both outlast the exec.
        sigemptyset (&none);
        sigprocmask (SIG_SETMASK, &none, nullptr);
        signal (SIGPIPE, SIG_DFL);

        execvpe (argv[0], argv.data(), envp.data());
        _exit (127);
    }

    if (errorFile >= 0)
        close (errorFile);

    if (setup.pipeInput)
    {
        close (toChild[0]);
        input = toChild[1];
    }

    // The parent must give up its copy of the writing end, or reading would never reach the end of
    // the output.
    if (setup.pipeOutput)
    {
        close (fromChild[1]);
        output = fromChild[0];
    }

    if (pid < 0)
    {
        closeInput();

        if (output >= 0)
            close (output);

        output = -1;
    }
}

ChildProcess::~ChildProcess()
{
    // Closing the input first lets a program that reads to its end finish by itself before it is
    // killed.
    closeInput();

    if (pid > 0 && ! waitForExit (exitWaitMs))
        killNow();

    if (output >= 0)
        close (output);
}

bool ChildProcess::isRunning()
{
    if (exited || pid <= 0)
        return false;

    int status = 0;

    if (waitpid (pid, &status, WNOHANG) == pid)
    {
        // Remembered because a child can be waited for only once; afterwards its pid may belong to
        // another process.
        exited = true;
        exitStatus = status;
    }

    return ! exited;
}

bool ChildProcess::waitForExit (int timeoutMs)
{
    return waiting::waitFor ([this] { return ! isRunning(); }, timeoutMs, 5);
}

bool ChildProcess::writeInput (const std::string& text)
{
    // A program that has gone must fail the write, not kill the test with SIGPIPE.
    sigset_t pipeSignal, previous;
    sigemptyset (&pipeSignal);
    sigaddset (&pipeSignal, SIGPIPE);
    pthread_sigmask (SIG_BLOCK, &pipeSignal, &previous);

    size_t done = 0;
    // Shared with closeInput(), so the descriptor cannot be closed between the check and the
    // write.
    const std::lock_guard<std::mutex> lock (inputLock);

    while (input >= 0 && done < text.size())
    {
        const auto written = write (input, text.data() + done, text.size() - done);

        if (written <= 0)
        {
            // A broken pipe leaves SIGPIPE pending while blocked. It is taken out here, as
            // restoring the mask would otherwise deliver it.
            const timespec noWait{ 0, 0 };
            sigtimedwait (&pipeSignal, nullptr, &noWait);
            break;
        }

        done += (size_t) written;
    }

    pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    return done == text.size();
}

void ChildProcess::closeInput()
{
    const std::lock_guard<std::mutex> lock (inputLock);

    if (input >= 0)
        close (input);

    input = -1;
}

bool ChildProcess::readMore (int timeoutMs)
{
    pollfd descriptor{ output, POLLIN, 0 };

    if (output < 0 || poll (&descriptor, 1, timeoutMs) != 1)
        return false;

    char chunk[65536];
    const auto got = read (output, chunk, sizeof (chunk));

    if (got <= 0)
        return false;

    buffer.append (chunk, (size_t) got);
    return true;
}

// Returns the line without its newline: from "a\nb" it gives "a" and keeps "b". A last line that
// lacks a newline is not returned but stays in the buffer for readToEnd().
std::optional<std::string> ChildProcess::readLine (int timeoutMs)
{
    const auto end = waiting::after (timeoutMs);

    for (;;)
    {
        if (const auto newline = buffer.find ('\n'); newline != std::string::npos)
        {
            auto line = buffer.substr (0, newline);
            buffer.erase (0, newline + 1);
            return line;
        }

        if (! readMore (waiting::msLeft (end)))
            return {};
    }
}

std::optional<std::string> ChildProcess::readToEnd (int timeoutMs)
{
    // One deadline for all reads together. On a timeout the text read so far stays in the buffer.
    const auto end = waiting::after (timeoutMs);

    for (;;)
    {
        pollfd descriptor{ output, POLLIN, 0 };

        if (output < 0 || poll (&descriptor, 1, waiting::msLeft (end)) != 1)
            return {};

        char chunk[65536];
        const auto got = read (output, chunk, sizeof (chunk));

        if (got < 0)
            return {};

        if (got == 0)
        {
            auto all = std::move (buffer);
            buffer.clear();
            return all;
        }

        buffer.append (chunk, (size_t) got);
    }
}

void ChildProcess::killNow()
{
    if (pid <= 0 || ! isRunning())
        return;

    kill (pid, SIGKILL);
    waitForExit (exitWaitMs);
}

void ChildProcess::terminate (int graceMs)
{
    if (pid <= 0 || ! isRunning())
        return;

    kill (pid, SIGTERM);

    if (! waitForExit (graceMs))
        killNow();
}

bool CommandResult::succeeded() const
{
    return finished && WIFEXITED (exitStatus) && WEXITSTATUS (exitStatus) == 0;
}

CommandResult runCommand (const std::vector<std::string>& arguments, int timeoutMs)
{
    const auto end = waiting::after (timeoutMs);
    ChildProcess child ({ arguments, false, true, -1 });
    CommandResult result;

    if (! child.hasStarted())
        return result;

    // Read before waiting: a program that fills the pipe blocks until someone reads and would not
    // exit. The wait gets only the time reading has left over.
    const auto output = child.readToEnd (timeoutMs);

    if (output.has_value() && child.waitForExit (waiting::msLeft (end)))
    {
        result.finished = true;
        result.exitStatus = child.getExitStatus();
        result.output = *output;
    }
    else
    {
        child.killNow();
    }

    return result;
}
