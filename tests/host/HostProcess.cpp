/*
 * Runs the host tool as a child process and talks to it in lines: each constructor builds the
 * launch setup, and a command writes one line and takes the next line read as its answer. Answers
 * carry no tag that ties them to a command, so the order of calls alone pairs them. The ready line
 * comes through the same stream, so waitUntilReady has to read it before the first command.
 */
#include "HostProcess.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace
{
    ChildProcess::Setup hostSetup (const std::vector<std::string>& extraArguments,
                                   const std::vector<std::pair<std::string, std::string>>& environment = {},
                                   const std::string& errorPath = {})
    {
        std::vector<std::string> arguments{ QUELVORA_HOST_TOOL, "instance", QUELVORA_VST3_BUNDLE };
        arguments.insert (arguments.end(), extraArguments.begin(), extraArguments.end());
        return { arguments, true, true, -1, environment, errorPath };
    }
}

HostProcess::HostProcess (const std::vector<std::string>& extraArguments) : process (hostSetup (extraArguments)) {}

HostProcess::HostProcess (const std::vector<std::string>& extraArguments,
                          const std::vector<std::pair<std::string, std::string>>& environment,
                          const std::string& errorPath)
    : process (hostSetup (extraArguments, environment, errorPath))
{
}

bool HostProcess::hasSignalInMask (const char* field, int signal) const
{
    std::ifstream status ("/proc/" + std::to_string (getPid()) + "/status");

    // The mask is hexadecimal and signal n sits at bit n - 1: signal 13 in 0000000000001000 is
    // shifted right by 12 and leaves 1. A process that is gone has no status file, so the loop
    // never runs and the result is false.
    for (std::string line; std::getline (status, line);)
        if (line.rfind (std::string (field) + ":", 0) == 0)
            return ((std::stoull (line.substr (std::strlen (field) + 1), nullptr, 16) >> (signal - 1)) & 1) != 0;

    return false;
}

std::optional<std::string> HostProcess::readLine (int timeoutMs) { return process.readLine (timeoutMs); }

std::string HostProcess::command (const std::string& line, int timeoutMs)
{
    if (! process.writeInput (line + "\n"))
        return {};

    return readLine (timeoutMs).value_or (std::string());
}

bool HostProcess::waitUntilReady() { return readLine (10000).value_or ("").rfind ("ready", 0) == 0; }

std::map<std::string, double> HostProcess::parameters (int index)
{
    std::map<std::string, double> values;
    const auto tokens = splitWords (command ("get " + std::to_string (index)));

    // Word 0 is skipped, and so is a word without an equals sign. An empty answer gives no words
    // and so an empty map, while a value that is not a number makes std::stod throw.
    for (size_t i = 1; i < tokens.size(); ++i)
        if (const auto equals = tokens[i].find ('='); equals != std::string::npos)
            values[tokens[i].substr (0, equals)] = std::stod (tokens[i].substr (equals + 1));

    return values;
}

std::vector<std::string> splitWords (const std::string& text)
{
    std::vector<std::string> tokens;
    std::istringstream stream (text);

    for (std::string token; stream >> token;)
        tokens.push_back (token);

    return tokens;
}
