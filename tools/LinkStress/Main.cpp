// quelvora-link-stress: the link's stress runs at full size, and the link's
// latency and the cost of closing a project, with host processes on the
// machine's one link port. Run it while nothing else uses 127.0.0.1:2037.

#include "LinkStress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using linkstress::Host;
    using waiting::Clock;

    // Shown for a wrong argument count and for an unknown command. The defaults in it are repeated
    // in main's calls, so a change to one has to be made in both.
    const char* const usage =
        "usage: quelvora-link-stress COMMAND [options]\n"
        "  stall    [--seconds 30]        a peer that never reads while three instances move\n"
        "  leave    [--rounds 6]          processes and instances leaving at once\n"
        "  churn    [--clients 16] [--seconds 60] [--kills 2] [--seed 1]\n"
        "                                 instances joining and leaving, the serving process killed\n"
        "  together [--processes 32]      host processes started together\n"
        "  latency  [--instances 2,8,32] [--moves 300]\n"
        "                                 a move sent to one instance until its own record comes back\n"
        "  close    [--instances 32] [--repeat 5]\n"
        "                                 time from closing a project's host to its exit";

    // Reads name and value pairs from the third argument on, keeping the dashes in the name. main
    // has already refused an odd number of them, so no name is left without its value; a name
    // given twice keeps its last value.
    std::map<std::string, std::string> readOptions (int argc, char** argv)
    {
        std::map<std::string, std::string> options;

        for (int i = 2; i + 1 < argc; i += 2)
            options[argv[i]] = argv[i + 1];

        return options;
    }

    // The fallback applies only when the option is absent. Text that does not start with a number
    // gives 0, as atoi does.
    int number (const std::map<std::string, std::string>& options, const char* name, int fallback)
    {
        const auto found = options.find (name);
        return found != options.end() ? std::atoi (found->second.c_str()) : fallback;
    }

    double millisecondsBetween (Clock::time_point from, Clock::time_point to)
    {
        return std::chrono::duration<double, std::milli> (to - from).count();
    }

    // Takes a copy because it sorts. The percentiles are picked by index, without interpolation:
    // of 300 values, p50 is the one at index 150 and p99 at 297. With only 5 values p99 is at
    // index 4, the same as the maximum.
    std::string percentiles (std::vector<double> values)
    {
        if (values.empty())
            return "no samples";

        std::sort (values.begin(), values.end());
        char text[200];
        std::snprintf (text, sizeof (text), "n %zu  p50 %.3f ms  p99 %.3f ms  max %.3f ms", values.size(),
                       values[values.size() / 2], values[std::min (values.size() - 1, (values.size() * 99) / 100)],
                       values.back());
        return text;
    }

    // Turns a report into the process's exit code, 0 for a pass and 1 for a failure, so that
    // scripts can rely on it.
    int finish (const linkstress::Report& report)
    {
        std::cout << report.describe() << (report.passed() ? "PASS\n" : "FAIL\n");
        return report.passed() ? 0 : 1;
    }

    // Hosts of one instance each, the first serving; their ids learnt.
    std::vector<std::unique_ptr<Host>> startLinked (int count, linkstress::Report& report)
    {
        // Exists before the first host starts and is stopped only after the last id has been
        // looked up.
        linkstress::Observer observer;
        std::vector<std::unique_ptr<Host>> hosts;
        hosts.push_back (std::make_unique<Host> ("Latency 1"));

        // The first host has to be up before the others are started, so that it is the one to take
        // the port. A failure is only recorded; the caller still gets the hosts.
        if (! hosts.back()->waitUntilReady())
            report.fail ("the first host did not start");

        // The others are all launched before any is waited for, so their start-up times overlap
        // instead of adding up.
        for (int i = 2; i <= count; ++i)
            hosts.push_back (std::make_unique<Host> ("Latency " + std::to_string (i)));

        for (size_t i = 1; i < hosts.size(); ++i)
            if (! hosts[i]->waitUntilReady())
                report.fail ("a host did not start");

        for (auto& host : hosts)
        {
            // Each host has a single instance here, and the track names differ by number, so a
            // name is enough to find its id.
            const auto name = host->getInstances().front().trackName;
            host->setId (0, observer.waitForId (name, 5000));
        }

        observer.stop();
        return hosts;
    }

    // A move sent from a raw peer to one client instance, until that instance's
    // own record, published on its message thread as its parameters change,
    // comes back through the server: two relays and the parameter change. The
    // peer joins last, so on a server that writes to its connections in turn it
    // is the last to hear of the move.
    int runLatency (const std::vector<int>& counts, int moves)
    {
        linkstress::Report report;

        for (const int count : counts)
        {
            auto hosts = startLinked (count, report);
            auto peer = linkpeer::connectPeer (5000);

            if (peer == nullptr)
            {
                report.fail ("no link with " + std::to_string (count) + " instances");
                // Goes on to the next count; the hosts of this one are released as they go out of
                // scope.
                continue;
            }

            // Until the announcements of the start, many with many instances, are over.
            peer->readUntilQuiet (1000, 30000);

            // The instances' own records, as a newcomer hears them; the moves
            // change the last started client's that announced itself.
            const auto fresh = linkpeer::freshId();
            peer->writeFrame ("NewConnection " + fresh);
            std::map<std::string, linkpeer::Source> records;

            const auto answers = peer->readUntilQuiet (2000, 30000);

            // Keeps a record only if its sender is the instance it describes, so that one sent on
            // another's behalf does not count as an announcement. The map holds one record for
            // each id, the latest.
            for (const auto& frame : answers)
                if (const auto source = linkpeer::readSource (frame.payload); source && source->sender == source->id)
                    records[source->id] = *source;


            // Withdraws the newcomer and reads off what follows, so that none of it is still
            // queued when the timing starts.
            peer->writeFrame ("RemoveInstance " + fresh);
            peer->readUntilQuiet (300, 3000);

            std::optional<Host::Instance> chosen;

            // Goes from the last host down to index 1 and stops at the first one with a record.
            // Index 0, the serving host, is left out, so a count of 1 never finds a client and
            // fails below.
            for (size_t i = hosts.size(); --i > 0 && ! chosen;)
                if (const auto instance = hosts[i]->getInstances().front(); records.count (instance.id) != 0)
                    chosen = instance;

            if ((int) records.size() != count)
                report.fail (std::to_string (records.size()) + " of " + std::to_string (count) +
                             " instances announced themselves to a newcomer");

            if (! chosen)
            {
                report.fail ("no client announced its record with " + std::to_string (count) + " instances");
                continue;
            }

            const auto target = *chosen;
            const std::optional<linkpeer::Source> record = records[target.id];

            std::vector<double> roundTrips;
            int lost = 0;

            for (int move = 0; move < moves; ++move)
            {
                auto moved = *record;
                // The id stays the target's while the sender is the peer, which is how the reply,
                // sent by the target itself, can be told from this move.
                moved.sender = fresh;
                // Gives 10, -9.5, 11, -8.5 and so on, repeating after 40 moves. Neighbouring moves
                // always differ, so a late reply to the previous one does not match, and multiples
                // of 0.5 are exact in binary, which suits the comparison by == below.
                moved.azimuth = (move % 2 == 0 ? 10.0 : -10.0) + 0.5 * (move % 40);
                // Taken before the write, so the cost of sending is part of the round trip.
                const auto sent = Clock::now();
                peer->writeFrame (linkpeer::sourcePayload (moved));
                bool back = false;

                // Skips unrelated frames until the match arrives or a read gives nothing. Each
                // read has its own limit of 2000, so other traffic extends the wait.
                while (auto frame = peer->readFrame (2000))
                {
                    const auto source = linkpeer::readSource (frame->payload);

                    if (source && source->sender == target.id && source->id == target.id &&
                        source->azimuth == moved.azimuth)
                    {
                        // Uses the frame's arrival time instead of the present, which leaves the
                        // parsing out of the result.
                        roundTrips.push_back (millisecondsBetween (sent, frame->arrival));
                        back = true;
                        break;
                    }
                }

                lost += back ? 0 : 1;
                // Slower than the host's 60 Hz edit dispatch, so that no move overtakes another.
                peer->readUntilQuiet (20, 20);
            }

            std::vector<Host*> all;

            for (auto& host : hosts)
                all.push_back (host.get());

            // Lost moves are shown beside the percentiles, which cover only the moves that came
            // back; they do not fail the run.
            report.note (std::to_string (count) + " instances, move to one until its record is back",
                         percentiles (roundTrips) + (lost > 0 ? "  lost " + std::to_string (lost) : std::string()));
            // The peer leaves before the hosts are closed. The wait afterwards lets the port fall
            // free, so that the first host of the next count can serve on it.
            peer.reset();
            linkstress::closeTogether (all, report);
            waiting::waitFor ([] { return ! linkpeer::RawPeer().isConnected(); }, 5000);
        }

        return finish (report);
    }

    // Closing a project: one host process with that many instances, its input
    // closed, until it has exited; with the serving instance in the project, and
    // with it in another process that stays.
    int runCloseCost (int instances, int repeat)
    {
        linkstress::Report report;

        for (const bool servedElsewhere : { false, true })
        {
            std::vector<double> times;

            for (int round = 0; round < repeat; ++round)
            {
                // Declared before the project and started first, so that it already serves when
                // the project's host joins, and it is destroyed after it.
                std::unique_ptr<Host> server;

                if (servedElsewhere)
                {
                    server = std::make_unique<Host> ("Other Process");

                    if (! server->waitUntilReady())
                        report.fail ("the serving host did not start");
                }

                Host project ("Project 1");

                if (! project.waitUntilReady())
                {
                    report.fail ("the project's host did not start");
                    continue;
                }

                // The host comes with one instance, so 32 instances take 31 additions.
                for (int i = 2; i <= instances; ++i)
                    if (project.add ("Project " + std::to_string (i)) < 0)
                        report.fail ("the project's host did not add an instance");

                // Sits before the clock starts, so neither this pause nor the additions count
                // towards the closing time.
                std::this_thread::sleep_for (std::chrono::milliseconds (500));
                const auto closing = Clock::now();
                project.process().closeInput();

                // Only hosts that exited are timed; one that did not is a failure and leaves no
                // sample.
                if (project.process().waitForExit (20000))
                    times.push_back (millisecondsBetween (closing, Clock::now()));
                else
                    report.fail ("the project's host did not exit within 20 s");

                if (server != nullptr)
                    linkstress::closeTogether ({ server.get() }, report);

                // The next round needs the port free, or its first host would find another one
                // serving.
                waiting::waitFor ([] { return ! linkpeer::RawPeer().isConnected(); }, 5000);
            }

            report.note ("closing " + std::to_string (instances) + " instances, serving instance " +
                             (servedElsewhere ? "in another process" : "among them"),
                         percentiles (times));
        }

        return finish (report);
    }

    // Splits at commas: "2,8,32" is read from positions 0, 2 and 4. Without a further comma substr
    // runs to the end of the text. Empty text gives an empty list, and a comma at the very end
    // adds nothing.
    std::vector<int> numberList (const std::string& text)
    {
        std::vector<int> numbers;

        for (size_t start = 0; start < text.size();)
        {
            const auto comma = text.find (',', start);
            numbers.push_back (std::atoi (text.substr (start, comma - start).c_str()));
            start = comma == std::string::npos ? text.size() : comma + 1;
        }

        return numbers;
    }
} // namespace

int main (int argc, char** argv)
{
    // The program's name and the command make two, and options come in pairs, so a proper call has
    // an even count: "close --repeat 3" has 4.
    if (argc < 2 || (argc % 2) != 0)
    {
        std::cerr << usage << '\n';
        return 2;
    }

    const std::string command = argv[1];
    const auto options = readOptions (argc, argv);

    // Checked before any host starts, because a server already on the port would be measured in
    // place of the tool's own. The temporary peer is gone again after the test.
    if (linkpeer::RawPeer().isConnected())
    {
        std::cerr << "something already serves 127.0.0.1:" << linkpeer::linkPort << '\n';
        return 2;
    }

    if (command == "stall")
        return finish (linkstress::runStalledReader ({ number (options, "--seconds", 30) }));

    if (command == "leave")
        return finish (linkstress::runLeavingAtOnce (number (options, "--rounds", 6)));

    if (command == "churn")
    {
        linkstress::ChurnSize size;
        size.maxInstances = number (options, "--clients", 16);
        size.seconds = number (options, "--seconds", 60);
        size.serverKills = number (options, "--kills", 2);
        size.seed = (unsigned) number (options, "--seed", 1);
        return finish (linkstress::runChurn (size));
    }

    if (command == "together")
        return finish (linkstress::runStartedTogether (number (options, "--processes", 32)));

    if (command == "latency")
    {
        // Read as text instead of through number, since it may hold a list of counts.
        const auto found = options.find ("--instances");
        return runLatency (numberList (found != options.end() ? found->second : "2,8,32"),
                           number (options, "--moves", 300));
    }

    if (command == "close")
        return runCloseCost (number (options, "--instances", 32), number (options, "--repeat", 5));

    // Reached only by an unknown command, as each known one returns above. Exit code 2 means that
    // nothing was run, unlike the 1 of a failed run.
    std::cerr << usage << '\n';
    return 2;
}
