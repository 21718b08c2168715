/*
 * Puts the link under load with real host processes and collects whatever goes wrong in a Report.
 * In each scenario an Observer, a raw peer on its own thread, learns which id belongs to which
 * track while hosts move, stall, leave or die. Afterwards the scenario stops the observer, fills
 * in late ids, works out which ids have departed, and lets survey compare the link with what the
 * hosts say. A Host keeps its command pipe and its list of instances under separate locks, since
 * mover threads and the scenario use it at the same time.
 */
#include "LinkStress.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

namespace linkstress
{
    using linkpeer::RawPeer;
    using waiting::after;
    using waiting::Clock;
    using waiting::msLeft;
    using waiting::waitFor;

    namespace
    {
        // Covers the start of a whole process, possibly with many others starting beside it. The
        // limit below covers just the way of one record to the observer.
        constexpr int readyTimeoutMs = 30000;
        constexpr int idTimeoutMs = 5000;

        // An instance whose goodbye went down with the serving instance stays listed
        // until the next one has served for its grace of two seconds; then a little
        // more, for the goodbye the new one gives out to reach everybody.
        constexpr int goneAfterServerChangeMs = 2000 + 700;

        // Turns the raw status from waitpid into words. An exit code of 3 becomes "exit 3" and an
        // end by SIGKILL "signal 9"; anything that is neither is given as the plain number.
        std::string hostStatus (int status)
        {
            if (WIFEXITED (status))
                return "exit " + std::to_string (WEXITSTATUS (status));

            if (WIFSIGNALED (status))
                return "signal " + std::to_string (WTERMSIG (status));

            return "status " + std::to_string (status);
        }

        // Keeps the fraction of a millisecond, which the round trip figures need.
        double millisecondsSince (Clock::time_point start)
        {
            return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
        }

        // Formats with a fixed number of decimals. One decimal is enough for every multiple of
        // 0.5, so an angle sent as text, -30.5 for example, reads back as exactly the same double
        // and can be compared with ==.
        std::string fixed (double value, int decimals = 1)
        {
            std::ostringstream text;
            text.setf (std::ios::fixed);
            text.precision (decimals);
            text << value;
            return text.str();
        }

        // The angle's range on the parameter's 0.5-degree grid.
        constexpr const char* angleNames[] = { "azimuth", "elevation", "width" };
        // Lower and upper limits share their index with angleNames: 0 is azimuth, 1 elevation, 2
        // width.
        constexpr double angleLow[] = { -180.0, -90.0, 0.0 };
        constexpr double angleHigh[] = { 180.0, 90.0, 180.0 };

        // Maps any number onto a value the parameter can hold, by wrapping around. For the azimuth
        // step 0 gives -180, step 720 gives 180, and step 721 starts again at -180.
        double gridValue (int angle, unsigned step)
        {
            // Two steps per degree, and one more so that the upper limit is included: 721 values
            // for the azimuth, 361 each for elevation and width.
            const auto steps = (unsigned) std::lround ((angleHigh[angle] - angleLow[angle]) * 2.0) + 1;
            return angleLow[angle] + 0.5 * (double) (step % steps);
        }

        // Lists the ids separated by commas, with the track name in brackets where one is known.
        // An id without a name is still printed, so that no fault loses its subject.
        std::string describeIds (const std::set<std::string>& ids, const std::map<std::string, std::string>& names)
        {
            std::string text;

            for (const auto& id : ids)
            {
                const auto name = names.find (id);
                text += (text.empty() ? "" : ", ") + id +
                        (name != names.end() ? " (\"" + name->second + "\")" : std::string());
            }

            return text;
        }
    } // namespace

    //==============================================================================
    Report::Report (const Report& other)
    {
        // A mutex can't be copied, so the copy gets a new one of its own and takes the contents
        // under the lock of the source. Without this constructor a scenario couldn't return its
        // Report by value.
        const std::lock_guard<std::mutex> lock (other.mutex);
        problems = other.problems;
        figures = other.figures;
    }

    // Called from mover threads as well as from the scenario, hence the lock. It just records, so
    // a scenario runs on and may gather several faults.
    void Report::fail (const std::string& problem)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        problems.push_back (problem);
    }

    void Report::note (const std::string& name, const std::string& value)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        figures.emplace_back (name, value);
    }

    // Prints the figures before the faults, each group in the order in which it was recorded.
    std::string Report::describe() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        std::string text;

        for (const auto& [name, value] : figures)
            text += "  " + name + ": " + value + "\n";

        for (const auto& problem : problems)
            text += "  FAULT " + problem + "\n";

        return text;
    }

    // Lets a scenario notice new faults by comparing counts, as runLeavingAtOnce does before and
    // after starting its hosts, and lets runChurn give up when there are too many.
    size_t Report::countProblems() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return problems.size();
    }

    bool Report::passed() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return problems.empty();
    }

    //==============================================================================
    Host::Host (const std::string& trackName) : host ({ "--track-name", trackName })
    {
        // The first instance has index 0 in its host and stands at 0, 0, 0. Its id stays empty
        // until the observer has seen its record and setId is called.
        instances.push_back ({ 0, trackName, {}, 0.0, 0.0, 0.0 });
    }

    bool Host::waitUntilReady()
    {
        const std::lock_guard<std::mutex> lock (commandLock);
        // A timeout gives no line, which value_or turns into an empty string and so into "not
        // ready". Until this has succeeded, command refuses to send anything.
        ready = host.readLine (readyTimeoutMs).value_or ("").rfind ("ready", 0) == 0;
        return ready;
    }

    std::string Host::command (const std::string& line, int timeoutMs)
    {
        // Held from sending the line until its answer is read. Two threads that shared the pipe
        // without it could each receive the other's answer.
        const std::lock_guard<std::mutex> lock (commandLock);

        // An answer that came late would be taken for the next command's.
        if (! ready)
            return {};

        auto answer = host.command (line, timeoutMs);

        // An empty answer means that none came in time. From then on the host counts as lost:
        // every later command returns an empty string at once, and a caller sees that as a
        // failure.
        if (answer.empty())
            ready = false;

        return answer;
    }

    // Returns the index the host gave the new instance, or -1 if it refused or didn't answer.
    int Host::add (const std::string& trackName)
    {
        const auto answer = command ("add " + trackName, 10000);

        if (answer.rfind ("ok ", 0) != 0)
            return -1;

        // Skips the three characters of "ok ", so "ok 2" gives 2. The list is locked only after
        // the answer is in, so nobody has to wait for the host in order to read the list.
        const int index = std::atoi (answer.c_str() + 3);
        const std::lock_guard<std::mutex> lock (instancesLock);
        instances.push_back ({ index, trackName, {}, 0.0, 0.0, 0.0 });
        return index;
    }

    bool Host::remove (int index)
    {
        {
            // The entry goes before the command is sent. A mover that asks for the list from now
            // on doesn't find the instance, and one that has already picked it can tell from the
            // list that a refused move is no fault.
            const std::lock_guard<std::mutex> lock (instancesLock);
            instances.erase (std::remove_if (instances.begin(), instances.end(),
                                             [&] (const Instance& instance) { return instance.index == index; }),
                             instances.end());
        }

        return command ("remove " + std::to_string (index), 10000) == "ok";
    }

    // Sends one "set" for each angle that differs from the last accepted one, and nothing for the
    // others. It stops at the first refusal, so angles accepted before that stay changed, both in
    // the host and in the list.
    bool Host::move (int index, double azimuth, double elevation, double width)
    {
        const double values[] = { azimuth, elevation, width };
        Instance before;

        {
            const std::lock_guard<std::mutex> lock (instancesLock);

            for (const auto& instance : instances)
                if (instance.index == index)
                    before = instance;
        }

        const double current[] = { before.azimuth, before.elevation, before.width };

        for (int angle = 0; angle < 3; ++angle)
        {
            if (values[angle] == current[angle])
                continue;

            if (command ("set " + std::to_string (index) + " " + angleNames[angle] + " " + fixed (values[angle])) != "ok")
                return false;

            // Noted only after the host has said "ok", so the list holds what the host really
            // took. The entry is searched for again, because the list may have changed while the
            // command was running.
            const std::lock_guard<std::mutex> lock (instancesLock);

            for (auto& instance : instances)
                if (instance.index == index)
                    (angle == 0 ? instance.azimuth : angle == 1 ? instance.elevation : instance.width) = values[angle];
        }

        return true;
    }

    std::vector<Host::Instance> Host::getInstances() const
    {
        // Hands out a copy, so callers can go through it, and send commands meanwhile, without
        // holding the lock.
        const std::lock_guard<std::mutex> lock (instancesLock);
        return instances;
    }

    // An index that isn't in the list is ignored, as the instance may have been removed while its
    // id was awaited. An empty id may be stored too and means that it isn't known yet.
    void Host::setId (int index, const std::string& id)
    {
        const std::lock_guard<std::mutex> lock (instancesLock);

        for (auto& instance : instances)
            if (instance.index == index)
                instance.id = id;
    }

    // Reads the values from the host itself and not from the list, so the two can be compared. If
    // the host doesn't answer with "ok", the three output values are left as they were.
    bool Host::readAngles (int index, double& azimuth, double& elevation, double& width)
    {
        const auto answer = command ("get " + std::to_string (index));

        if (answer.rfind ("ok ", 0) != 0)
            return false;

        std::map<std::string, double> values;

        // Splits fields such as "azimuth=45" at the equals sign and passes over words without one.
        // A name that is missing from the answer reads as 0.
        for (const auto& field : splitWords (answer.substr (3)))
            if (const auto equals = field.find ('='); equals != std::string::npos)
                values[field.substr (0, equals)] = std::strtod (field.c_str() + equals + 1, nullptr);

        azimuth = values["azimuth"];
        elevation = values["elevation"];
        width = values["width"];
        return true;
    }

    long Host::residentBytes() const
    {
        // The first two numbers in statm are the total and the resident size in pages, so the
        // second is multiplied by the page size: 2500 pages of 4096 bytes are 10,240,000 bytes. If
        // the file can't be read, the result is 0.
        std::ifstream statm ("/proc/" + std::to_string (getPid()) + "/statm");
        long size = 0, resident = 0;
        statm >> size >> resident;
        return resident * sysconf (_SC_PAGESIZE);
    }

    bool closeTogether (const std::vector<Host*>& hosts, Report& report, int timeoutMs)
    {
        // All inputs are closed before the first wait. Closing and waiting host by host would let
        // them leave one after the other, and the case of many leaving at once would not occur.
        for (auto* host : hosts)
            host->process().closeInput();

        const auto end = after (timeoutMs);
        bool allClean = true;

        for (auto* host : hosts)
        {
            // A host whose instances have all been removed has no name to report, hence the
            // question mark.
            const auto trackName = host->getInstances().empty() ? std::string ("?")
                                                                 : host->getInstances().front().trackName;

            // All hosts share one deadline. At least 1 ms is left for each, so a host that has
            // ended in the meantime is still recognised when an earlier one has used up the time.
            if (! host->process().waitForExit (std::max (1, msLeft (end))))
            {
                report.fail ("the host of \"" + trackName + "\" did not exit within " +
                             std::to_string (timeoutMs) + " ms of its input closing");
                // Killed so that it can't go on holding the link port and serve in the next
                // scenario.
                host->process().killNow();
                allClean = false;
            }
            else if (const auto status = host->process().getExitStatus(); ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
            {
                report.fail ("the host of \"" + trackName + "\" ended with " + hostStatus (status));
                allClean = false;
            }
        }

        return allClean;
    }

    //==============================================================================
    Observer::Observer() : thread ([this] { run(); }) {}

    // Destroying a thread that is still joinable would terminate the program, so the thread is
    // ended here at the latest.
    Observer::~Observer() { stop(); }

    // May be called more than once, as the second call finds nothing to join. Scenarios call it
    // before their survey: after it returns, the observer's goodbye has been attempted and its
    // sets of ids no longer change.
    void Observer::stop()
    {
        stopping = true;

        if (thread.joinable())
            thread.join();
    }

    // Polls the map and takes the lock anew for each look, so the observer's thread can write in
    // between. Returns an empty string when no record with that track name came in time.
    std::string Observer::waitForId (const std::string& trackName, int timeoutMs)
    {
        std::string id;
        waitFor (
            [&]
            {
                const std::lock_guard<std::mutex> lock (mutex);
                const auto found = idOfTrack.find (trackName);
                id = found != idOfTrack.end() ? found->second : std::string();
                return ! id.empty();
            },
            timeoutMs);
        return id;
    }

    std::set<std::string> Observer::getIdsSeen() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        std::set<std::string> ids;

        // The observer's own announcements can be relayed back to it and land in idsSeen, so they
        // are filtered out here.
        for (const auto& id : idsSeen)
            if (ownIds.count (id) == 0)
                ids.insert (id);

        return ids;
    }

    std::set<std::string> Observer::getOwnIds() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return ownIds;
    }

    // Turns the map around, from id to name, for use in messages. The observer's own ids are
    // entered next, and ids seen without a track name get a remark in its place.
    std::map<std::string, std::string> Observer::getTrackNames() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        std::map<std::string, std::string> names;

        for (const auto& [name, id] : idOfTrack)
            names[id] = name;

        for (const auto& id : ownIds)
            names[id] = "the observer's own";

        // try_emplace leaves an existing entry alone, so a known track name isn't overwritten by
        // the remark.
        for (const auto& id : idsSeen)
            names.try_emplace (id, "no track: a short-lived instance");

        return names;
    }

    int Observer::getConnections() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return connections;
    }

    void Observer::run()
    {
        // The id used on the previous connection, empty before the first. It outlives the
        // connection so that the next one can take it back.
        std::string announced;

        // One pass for each connection. When the serving instance goes, the inner loop ends and
        // this one tries again until another instance serves, so the observer follows the link
        // through changes of server.
        while (! stopping.load())
        {
            RawPeer peer;

            if (! peer.isConnected())
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
                continue;
            }

            // A new id for every connection, all of them kept in ownIds. They count as departed
            // later on, so the survey also checks that none of them is still listed.
            const auto id = linkpeer::freshId();
            {
                const std::lock_guard<std::mutex> lock (mutex);
                ownIds.insert (id);
                ++connections;
            }

            std::vector<std::string> hello;

            // If the last connection broke off, its id got no goodbye and others may still list
            // it. The removal goes out ahead of the new announcement, in the same write.
            if (! announced.empty())
                hello.push_back ("RemoveInstance " + announced);

            hello.push_back ("NewConnection " + id);
            peer.writeFrames (hello);
            announced = id;

            while (! stopping.load() && ! peer.hasEnded())
            {
                // Waits 50 ms at most, so that a call to stop is noticed on a quiet line. The lock
                // is taken only after the read, so nobody asking for ids has to wait for the
                // network.
                const auto frame = peer.readFrame (50);

                if (! frame)
                    continue;

                const std::lock_guard<std::mutex> lock (mutex);

                // Goodbyes count as well as announcements, because an instance may have joined
                // while the observer was between two connections.
                for (const auto* word : { "NewConnection", "RemoveInstance" })
                    if (const auto named = linkpeer::idAfter (*frame, word); ! named.empty())
                        idsSeen.insert (named);

                // Only a record whose sender is its own subject tells which track an id is on.
                // Records written by somebody else about an instance are passed over.
                if (const auto source = linkpeer::readSource (frame->payload); source && source->sender == source->id)
                {
                    idsSeen.insert (source->id);

                    // A later record on the same track name replaces the id, so the scenarios give
                    // every instance a name of its own.
                    if (! source->trackName.empty())
                        idOfTrack[source->trackName] = source->id;
                }
            }

            if (stopping.load() && ! peer.hasEnded())
            {
                // Leaves as an instance does: its goodbye, then nothing unread
                // left behind, which would turn the close into a reset.
                peer.writeFrame ("RemoveInstance " + announced);
                peer.shutdownWriting();
                peer.readUntilQuiet (300, 2000);
            }
        }
    }

    // Connects as a newcomer and takes the id from the first Overlay message in the greeting,
    // which the serving instance sends under its own id. Returns an empty string when nothing
    // serves. It reads until the line has been quiet for 300 ms, so each call takes at least that
    // long.
    std::string servingId (int timeoutMs)
    {
        auto peer = linkpeer::connectPeer (timeoutMs);

        if (peer == nullptr)
            return {};

        std::string id;

        for (const auto& frame : peer->readUntilQuiet (300, 3000))
            if (id.empty())
                id = linkpeer::idAfter (frame, "Overlay");

        return id;
    }

    //==============================================================================
    namespace
    {
        // What one call of probe saw: how many records each instance sent about itself, the latest
        // of them, and whether all probes were relayed back.
        struct Announcements
        {
            std::map<std::string, int> counts;
            std::map<std::string, linkpeer::Source> last;
            bool allProbesCameBack = false;
        };

        // Sends the probes, then reads until the server has relayed every one of
        // them back and each live instance has announced itself `each` times,
        // then until the line stays quiet.
        Announcements probe (RawPeer& peer, const std::vector<std::string>& probes, const std::set<std::string>& liveIds,
                             int each, int quietMs)
        {
            Announcements seen;
            // A multiset, because equal probes may be sent and each of them has to come back once.
            std::multiset<std::string> pending (probes.begin(), probes.end());
            peer.writeFrames (probes);

            const auto complete = [&]
            {
                if (! pending.empty())
                    return false;

                for (const auto& id : liveIds)
                    if (seen.counts[id] < each)
                        return false;

                return true;
            };

            // Limits the whole call, since a line that is busy all the time would otherwise keep
            // it going without end.
            const auto end = after (20000);

            while (msLeft (end) > 0)
            {
                // While something is still missing, a gap of 1.5 seconds is accepted. Once
                // everything has come, the shorter quietMs is enough, and that time also catches
                // announcements nobody should have made.
                const auto frame = peer.readFrame (std::min (msLeft (end), complete() ? quietMs : 1500));

                if (! frame)
                    break;

                // Erases through the iterator, which removes a single entry. Erasing by value
                // would strike out all equal probes at the first echo.
                if (const auto echo = pending.find (frame->payload); echo != pending.end())
                    pending.erase (echo);

                if (const auto source = linkpeer::readSource (frame->payload); source && source->sender == source->id)
                {
                    ++seen.counts[source->id];
                    seen.last[source->id] = *source;
                }
            }

            seen.allProbesCameBack = pending.empty();
            return seen;
        }
    } // namespace

    // Checks the link from outside in several steps: what the serving instance lists, what each
    // instance announces to a newcomer, and whether the instances know the same ids. All live ids
    // must be listed, departed ones must not, and those in mayBeListed are tolerated in the
    // listing. Nothing may move meanwhile, as records are compared with the fixed values in live.
    void survey (const std::vector<Expected>& live, const std::set<std::string>& departed,
                 const std::set<std::string>& mayBeListed, Report& report,
                 const std::map<std::string, std::string>& trackNames)
    {
        std::set<std::string> liveIds;
        // A copy, so that the names of live instances can be put in and take precedence over what
        // the observer noted.
        auto names = trackNames;

        for (const auto& instance : live)
        {
            liveIds.insert (instance.id);
            names[instance.id] = instance.trackName;
        }

        auto peer = linkpeer::connectPeer (5000);

        if (peer == nullptr)
        {
            report.fail ("survey: nothing serves the link");
            return;
        }

        // The serving instance greets a newcomer with every instance it lists, then
        // with the goodbyes it relayed lately: its own list takes a goodbye only once
        // the goodbye has come back to it, so one that has just arrived may be in both.
        // What the newcomer lists is what stays after the goodbyes, in order.
        std::set<std::string> listed;

        // Goes through the greeting in order, because the order decides: announcements of A and B
        // followed by a goodbye of A leave B, while an announcement after the goodbye would put A
        // back.
        for (const auto& frame : peer->readUntilQuiet (1000, 20000))
        {
            if (const auto id = linkpeer::idAfter (frame, "NewConnection"); ! id.empty())
                listed.insert (id);

            if (const auto id = linkpeer::idAfter (frame, "RemoveInstance"); ! id.empty())
                listed.erase (id);
        }

        // Three kinds of difference: live but not listed, listed although departed, and listed
        // although the test knows nothing of the id.
        std::set<std::string> missing, ghosts, unknown;

        for (const auto& id : liveIds)
            if (listed.count (id) == 0)
                missing.insert (id);

        for (const auto& id : listed)
            if (liveIds.count (id) == 0 && mayBeListed.count (id) == 0)
                (departed.count (id) != 0 ? ghosts : unknown).insert (id);

        if (! missing.empty())
            report.fail ("the serving instance does not list " + std::to_string (missing.size()) +
                         " live instance(s): " + describeIds (missing, names));

        if (! ghosts.empty())
            report.fail ("the serving instance still lists " + std::to_string (ghosts.size()) +
                         " departed instance(s): " + describeIds (ghosts, names));

        if (! unknown.empty())
            report.fail ("the serving instance lists " + std::to_string (unknown.size()) +
                         " id(s) of no instance the test knows: " + describeIds (unknown, names));

        // A newcomer that announces itself hears every live instance's own record.
        const auto fresh = linkpeer::freshId();
        // No instance can know an id just made up, so each one should answer with its record. One
        // announcement from each is awaited, and then half a second of silence.
        const auto announced = probe (*peer, { "NewConnection " + fresh }, liveIds, 1, 500);
        // Takes the made-up id back, since the instances that heard of it would otherwise keep it
        // in their lists during the next steps.
        peer->writeFrame ("RemoveInstance " + fresh);

        if (! announced.allProbesCameBack)
            report.fail ("survey: the serving instance did not relay a newcomer's announcement");

        for (const auto& instance : live)
        {
            const auto record = announced.last.find (instance.id);

            if (record == announced.last.end())
            {
                report.fail ("\"" + instance.trackName + "\" (" + instance.id +
                             ") did not announce its record to a newcomer");
                continue;
            }

            const auto& source = record->second;

            // The exact comparison is possible because the angles lie on the 0.5-degree grid,
            // which text and double both hold without loss.
            if (source.trackName != instance.trackName || source.azimuth != instance.azimuth ||
                source.elevation != instance.elevation || source.width != instance.width)
                report.fail ("\"" + instance.trackName + "\" announced " + linkpeer::sourcePayload (source) +
                             ", expected track \"" + instance.trackName + "\" at " + fixed (instance.azimuth) + " " +
                             fixed (instance.elevation) + " " + fixed (instance.width));
        }

        // An instance that is still at work shows itself here even when the server doesn't list
        // it. Ids in mayBeListed aren't exempt: they may linger in a list, but they can't send a
        // record any more.
        for (const auto& [id, count] : announced.counts)
            if (liveIds.count (id) == 0)
                report.fail ("an instance the test took for gone or never knew, " + id + " on track \"" +
                             announced.last.at (id).trackName + "\", announced itself " + std::to_string (count) +
                             " time(s)");

        // An instance announces itself again when it hears of an id it does not
        // list, though at most every 100 ms or so: one departed id after the
        // other, each of them draws every live instance's announcement.
        for (const auto& id : departed)
        {
            const auto answers = probe (*peer, { "NewConnection " + id }, liveIds, 1, 150);
            // The probe has just announced the departed id anew, so it has to be removed again
            // before the next one is tried.
            peer->writeFrame ("RemoveInstance " + id);
            names.try_emplace (id, "");

            std::vector<std::string> listing;

            for (const auto& instance : live)
                if (answers.counts.count (instance.id) == 0)
                    listing.push_back ("\"" + instance.trackName + "\"");

            if (listing.empty())
                continue;

            std::string some;

            // Names three tracks at most, so that a fault shared by many instances stays readable.
            // The full number stands before them.
            for (size_t i = 0; i < listing.size() && i < 3; ++i)
                some += (i > 0 ? ", " : "") + listing[i];

            report.fail ("departed " + id + (names[id].empty() ? std::string() : " (\"" + names[id] + "\")") +
                         " is still listed by " + std::to_string (listing.size()) + " of the " +
                         std::to_string (live.size()) + " live instances: " + some +
                         (listing.size() > 3 ? ", ..." : ""));
        }

        // And when every live id comes at once, nobody announces anything.
        std::vector<std::string> liveProbes;

        for (const auto& id : liveIds)
            liveProbes.push_back ("NewConnection " + id);

        // No instance is awaited here, so the call is complete once the probes are back and then
        // listens for 500 ms. Any answer comes from an instance to which at least one live id was
        // new.
        for (const auto& [id, count] : probe (*peer, liveProbes, {}, 0, 500).counts)
            report.fail ("\"" + names[id] + "\" (" + id + ") does not list every live instance: it announced itself " +
                         std::to_string (count) + " time(s) when they were named again");

        // Reads what is still coming before the peer is closed, since unread data would turn the
        // close into a reset.
        peer->readUntilQuiet (300, 3000);
    }

    // Collects what the survey should find and checks the hosts on the way: the angles a host
    // reports have to be those of its last accepted move. The remembered values are returned, not
    // the ones read, so a deviation can show up on the link too.
    std::vector<Expected> expectedOf (const std::vector<Host*>& hosts, Report& report)
    {
        std::vector<Expected> expected;

        for (auto* host : hosts)
        {
            for (const auto& instance : host->getInstances())
            {
                double azimuth = 0, elevation = 0, width = 0;

                if (! host->readAngles (instance.index, azimuth, elevation, width))
                    report.fail ("the host of \"" + instance.trackName + "\" did not answer");
                else if (azimuth != instance.azimuth || elevation != instance.elevation || width != instance.width)
                    report.fail ("\"" + instance.trackName + "\" is at " + fixed (azimuth) + " " + fixed (elevation) + " " +
                                 fixed (width) + ", its last move was to " + fixed (instance.azimuth) + " " +
                                 fixed (instance.elevation) + " " + fixed (instance.width));

                // Checked apart from the angles, so an instance can be reported for both. Without
                // an id it can't be looked up on the link, so it is left out of the result.
                if (instance.id.empty())
                    report.fail ("no record of \"" + instance.trackName + "\" ever reached the observer");
                else
                    expected.push_back ({ instance.id, instance.trackName, instance.azimuth, instance.elevation,
                                          instance.width });
            }
        }

        return expected;
    }

    //==============================================================================
    namespace
    {
        // The ids of instances whose records reached the observer only later.
        void learnLateIds (const std::vector<Host*>& hosts, const Observer& observer)
        {
            // Works by track name, so names must be unique within a scenario. Instances that
            // already have an id are skipped.
            const auto names = observer.getTrackNames();

            for (auto* host : hosts)
                for (const auto& instance : host->getInstances())
                    if (instance.id.empty())
                        for (const auto& [id, name] : names)
                            if (name == instance.trackName)
                                host->setId (instance.index, id);
        }

        // Starts a host and learns its instance's id; nullptr when either fails.
        std::unique_ptr<Host> startHost (const std::string& trackName, Observer& observer, Report& report)
        {
            // The process is created first and is returned only after it has said that it is
            // ready. A host that fails to do so is dropped here, with the fault recorded.
            auto host = std::make_unique<Host> (trackName);

            if (! host->waitUntilReady())
            {
                report.fail ("the host of \"" + trackName + "\" did not start");
                return nullptr;
            }

            // If no record comes in time, the id stays empty and the host is returned
            // nevertheless. learnLateIds can fill it in later, and expectedOf reports it if that
            // fails too.
            host->setId (0, observer.waitForId (trackName, idTimeoutMs));
            return host;
        }

        // True means that the host has taken the instance. Its id may still be empty, as in
        // startHost.
        bool addInstance (Host& host, const std::string& trackName, Observer& observer, Report& report)
        {
            const int index = host.add (trackName);

            if (index < 0)
            {
                report.fail ("the host could not add \"" + trackName + "\"");
                return false;
            }

            host.setId (index, observer.waitForId (trackName, idTimeoutMs));
            return true;
        }

        // Borrowed pointers for the functions that take hosts of any ownership. They stay valid
        // for as long as the vector passed in keeps its hosts.
        std::vector<Host*> pointers (const std::vector<std::unique_ptr<Host>>& hosts)
        {
            std::vector<Host*> result;

            for (const auto& host : hosts)
                if (host != nullptr)
                    result.push_back (host.get());

            return result;
        }

        std::set<std::string> idsOf (const std::vector<Host*>& hosts)
        {
            std::set<std::string> ids;

            for (auto* host : hosts)
                for (const auto& instance : host->getInstances())
                    if (! instance.id.empty())
                        ids.insert (instance.id);

            return ids;
        }

        // Every id the observer saw that is not live: the instances that left,
        // the short-lived ones that read the bundle, and the observer's own.
        std::set<std::string> departedSeenBy (const Observer& observer, const std::set<std::string>& liveIds,
                                              const std::set<std::string>& killed = {})
        {
            // Begins with the observer's own ids, which assumes that it has been stopped: while it
            // is connected, the latest of them is rightly listed. Killed instances are left out,
            // since they gave no goodbye and may linger.
            auto departed = observer.getOwnIds();

            for (const auto& id : observer.getIdsSeen())
                if (liveIds.count (id) == 0 && killed.count (id) == 0)
                    departed.insert (id);

            return departed;
        }

        // Moves every instance of the hosts, one angle at a time, until stopped.
        class Movers final
        {
        public:
            // One thread for each host, so hosts are moved at the same time and a slow one doesn't
            // hold up the others. Hosts and report are only referred to and have to outlive this
            // object.
            Movers (const std::vector<Host*>& hostsToMove, Report& reportToUse, int pauseMs)
                : report (reportToUse)
            {
                for (size_t h = 0; h < hostsToMove.size(); ++h)
                    threads.emplace_back ([this, host = hostsToMove[h], h, pauseMs] { move (*host, (unsigned) h, pauseMs); });
            }

            ~Movers() { stop(); }

            // Returns when the last move has been answered, so after it the angles in the hosts'
            // lists are final and getMoves gives the full number.
            void stop()
            {
                stopping = true;

                for (auto& thread : threads)
                    if (thread.joinable())
                        thread.join();
            }

            int getMoves() const { return moves.load(); }

        private:
            void move (Host& host, unsigned seed, int pauseMs)
            {
                for (unsigned step = 0; ! stopping.load(); ++step)
                {
                    // Works on a copy of the list, taken anew in each pass, so instances added
                    // meanwhile are moved from the next pass on.
                    for (const auto& instance : host.getInstances())
                    {
                        double values[] = { instance.azimuth, instance.elevation, instance.width };
                        // The angle changes with each step, and the seed shifts the start: the
                        // host with seed 0 begins with the azimuth, the one with seed 1 with the
                        // elevation. The other two angles keep their values, so Host::move sends
                        // one command.
                        const int angle = (int) ((step + seed) % 3);
                        // Odd factors spread the values over the grid, so neighbouring steps,
                        // hosts and instances get different ones. For seed 0, index 0 and step 3
                        // the angle is the azimuth and the number 111, which gives -180 + 55.5 =
                        // -124.5.
                        values[angle] = gridValue (angle, step * 37 + seed * 101 + (unsigned) instance.index * 7);

                        if (! host.move (instance.index, values[0], values[1], values[2]))
                        {
                            // One refusal ends this thread. A host that doesn't answer refuses
                            // everything after it, and the same fault would otherwise be recorded
                            // over and over.
                            report.fail ("the host of \"" + instance.trackName + "\" did not take a move");
                            return;
                        }

                        ++moves;
                    }

                    if (pauseMs > 0)
                        std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));
                }
            }

            Report& report;
            std::atomic<bool> stopping{ false };
            std::atomic<int> moves{ 0 };
            std::vector<std::thread> threads;
        };
    } // namespace

    //==============================================================================
    Report runStalledReader (const StallSize& size)
    {
        Report report;
        Observer observer;
        std::vector<std::unique_ptr<Host>> hosts;

        // Started in this order, so that the first one serves. startHost has recorded the reason
        // when one is missing, and the scenario returns because all three are needed.
        for (const auto* name : { "Stall Server", "Stall Client  One", "Stall Client Two" })
            if (auto host = startHost (name, observer, report))
                hosts.push_back (std::move (host));
            else
                return report;

        auto& server = *hosts.front();

        // All measurements below are taken at the first host, so it has to be the one that writes
        // to the stalled peer.
        if (servingId() != server.getInstances().front().id)
            report.fail ("the first instance does not serve");

        // Joins as an instance does, then never reads again, as a host stopped in
        // a debugger; its small buffer fills after a few records. (The framework
        // leaves a socket that has never been read from non-blocking, and there a
        // full buffer drops the writes instead.)
        RawPeer stalled (4096);
        const auto stalledId = linkpeer::freshId();

        // An announcement and a record of its own make it look like any other instance to the rest
        // of the link.
        if (! stalled.isConnected() ||
            ! stalled.writeFrames ({ "NewConnection " + stalledId,
                                     linkpeer::sourcePayload ({ stalledId, stalledId, 10.0, 20.0, 30.0, "Stalled", "" }) }))
        {
            report.fail ("the stalled peer could not join");
            return report;
        }

        // Taken before the load begins, as the first of the three memory figures in the report.
        const long residentBefore = server.residentBytes();
        long residentPeak = residentBefore;

        // The instances' moves alone would take minutes to fill the kernel's
        // buffers towards the stalled peer: a talker adds records for an id no
        // instance lists, relayed to everyone, about half a megabyte a second,
        // and reads all that comes back. Its pings, records of their own, come
        // back only once the serving instance's message thread has relayed them:
        // their round trips show whether that thread still runs.
        std::atomic<bool> talking{ true };
        // Bytes of noise payload sent so far, without headers and pings.
        std::atomic<long> talked{ 0 };
        std::vector<double> pingMs;
        // Negative for as long as pings come back. Otherwise it is the time from the start of the
        // load until the talker gave up on one.
        double stoppedAfterMs = -1.0;
        const auto start = Clock::now();

        std::thread talker (
            [&]
            {
                RawPeer peer;
                // The long name makes each record more than 900 bytes, so one burst of 50 brings
                // over 45,000 bytes to every connection.
                const auto noise = linkpeer::sourcePayload (
                    { "talker", "no-such-instance", 1.0, 2.0, 3.0, std::string (900, 't'), "ff000000" });
                std::vector<std::string> burst (50, noise);

                for (int round = 0; talking.load() && peer.isConnected() && ! peer.hasEnded(); ++round)
                {
                    const auto ping = "SourceProperties talker ping-" + std::to_string (round) +
                                      " 0.0 0.0 0.0 TrackName ping TrackColour ff000000";
                    // The ping goes last in the burst, so its echo shows that the records before
                    // it have been handled too. It is taken out again after the write, and the
                    // same noise serves for the next round.
                    burst.push_back (ping);
                    const auto sent = Clock::now();

                    if (! peer.writeFrames (burst))
                        break;

                    burst.pop_back();
                    talked += (long) (burst.size() * noise.size());
                    bool echoed = false;

                    while (! echoed && talking.load())
                    {
                        const auto frame = peer.readFrame (100);

                        if (frame && frame->payload == ping)
                            echoed = true;
                        else if (! frame && millisecondsSince (sent) > 3000.0)
                            break;
                    }

                    if (! echoed)
                    {
                        // A loop that ended because the scenario is over says nothing about the
                        // server, so the time is noted only while talking is still set.
                        if (talking.load())
                            stoppedAfterMs = millisecondsSince (start);

                        break;
                    }

                    pingMs.push_back (millisecondsSince (sent));
                    // Takes in what still arrives and leaves a pause between the bursts, which
                    // keeps the rate near the one given above.
                    peer.readUntilQuiet (100, 100);
                }
            });

        long residentWarm = residentBefore;
        double longestStateMs = 0;

        {
            // The movers live in this scope, so they are stopped and joined on every way out of
            // it, before the hosts are questioned.
            Movers movers (pointers (hosts), report, 2);

            while (millisecondsSince (start) < size.seconds * 1000.0 && stoppedAfterMs < 0)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (500));

                // A host call that waits for the plug-in's message thread today.
                const auto stateStart = Clock::now();

                // Goes through the same command pipe that the movers use, so the time measured
                // includes waiting for a move in progress.
                if (server.command ("state 0").rfind ("ok ", 0) != 0)
                {
                    report.fail ("the serving instance's host did not get its state within 3 s, " +
                                 fixed (millisecondsSince (start) / 1000.0) + " s after the peer stalled");
                    break;
                }

                longestStateMs = std::max (longestStateMs, millisecondsSince (stateStart));
                residentPeak = std::max (residentPeak, server.residentBytes());

                // Follows the peak during the first third and then stands still. In a run of 60
                // seconds the growth after second 20 is what counts, so buffers that fill up at
                // the start aren't taken for a leak.
                if (millisecondsSince (start) < size.seconds * 1000.0 / 3)
                    residentWarm = residentPeak;
            }

            // The movers go first, then the talker is told to stop. It has to be joined before
            // pingMs is sorted, because its thread adds to that vector.
            movers.stop();
            talking = false;
            talker.join();
            report.note ("moves", std::to_string (movers.getMoves()) + " in " +
                                      fixed (millisecondsSince (start) / 1000.0) + " s, and " +
                                      std::to_string (talked.load() / 1024) + " KiB of relayed records");
        }

        // Sorted so that percentiles can be read by position. Of 200 round trips the median is at
        // index 100 and the 99th percentile at index 198, and the index stays below the size for
        // any number of entries.
        std::sort (pingMs.begin(), pingMs.end());

        if (! pingMs.empty())
            report.note ("relay round trips through the serving instance's message thread",
                         std::to_string (pingMs.size()) + ", p50 " + fixed (pingMs[pingMs.size() / 2], 2) + " ms, p99 " +
                             fixed (pingMs[(pingMs.size() * 99) / 100], 2) + " ms, longest " + fixed (pingMs.back(), 2) +
                             " ms");

        report.note ("its host's longest state call", fixed (longestStateMs, 2) + " ms");
        report.note ("its resident memory", std::to_string (residentBefore / 1024) + " KiB before, " +
                                                std::to_string (residentWarm / 1024) + " KiB after the first third, " +
                                                std::to_string (residentPeak / 1024) + " KiB at most");

        if (stoppedAfterMs >= 0)
            report.fail ("the serving instance's message thread stopped relaying " + fixed (stoppedAfterMs / 1000.0) +
                         " s after the peer stalled");

        // With a serving instance that no longer answers, a survey would only wait out its limits
        // and an orderly close could fail too, so the hosts are killed and the report is returned
        // as it is.
        if (stoppedAfterMs >= 0 || ! server.hasStarted())
        {
            for (auto& host : hosts)
                host->process().killNow();

            return report;
        }

        // Allows 16 MiB beyond the peak of the first third. Records kept for the stalled peer
        // without a limit would exceed that in a long enough run.
        if (residentPeak - residentWarm > 16L * 1024 * 1024)
            report.fail ("the serving instance's resident memory grew by " +
                         std::to_string ((residentPeak - residentWarm) / 1024) + " KiB after the first third");

        // Whatever it still holds is drained; then the server's end must be closed.
        if (! stalled.waitForClose (5000))
            report.fail ("the stalled peer was not dropped");

        // Lets the last relayed records reach the observer before it is stopped.
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        observer.stop();

        // Dropped without a goodbye, the stalled peer may stay listed.
        learnLateIds (pointers (hosts), observer);
        // The stalled peer announced itself, so the observer has seen its id and it would count as
        // departed. It is taken out of that set and handed to the survey as an id that may be
        // listed.
        auto departed = departedSeenBy (observer, idsOf (pointers (hosts)));
        departed.erase (stalledId);
        survey (expectedOf (pointers (hosts), report), departed, { stalledId }, report, observer.getTrackNames());
        closeTogether (pointers (hosts), report);
        return report;
    }

    //==============================================================================
    Report runLeavingAtOnce (int rounds)
    {
        Report report;

        for (int round = 0; round < rounds; ++round)
        {
            // The serving instance stays, or leaves with its own process's three others.
            const bool serverLeaves = round % 2 == 1;
            // Puts the round's number into each track name, so names don't repeat from one round
            // to the next.
            const auto tag = "R" + std::to_string (round + 1) + " ";
            Observer observer;
            std::vector<std::unique_ptr<Host>> stayers, leavers;
            // Compared after the start, so that faults from earlier rounds don't end this one.
            const auto problemsBefore = report.countProblems();

            // One process with four instances, all of which leave together when its input is
            // closed. Instances that could not be added are in the report, and the check after the
            // start ends the run.
            const auto startGroupOfFour = [&]
            {
                if (auto host = startHost (tag + "Four 1", observer, report))
                {
                    for (int i = 2; i <= 4; ++i)
                        addInstance (*host, tag + "Four " + std::to_string (i), observer, report);

                    leavers.push_back (std::move (host));
                }
            };

            // Whoever starts first serves, so this order decides the case. In rounds 1, 3 and so
            // on a host that stays is first; in rounds 2, 4 and so on it is the group that leaves.
            if (serverLeaves)
                startGroupOfFour();
            else if (auto host = startHost (tag + "Staying Server", observer, report))
                stayers.push_back (std::move (host));

            // Two instances in one process, so that there are stayers which share a process as
            // well as, in the odd-numbered rounds, one on its own.
            if (auto host = startHost (tag + "Staying A", observer, report))
            {
                addInstance (*host, tag + "Staying B", observer, report);
                stayers.push_back (std::move (host));
            }

            if (! serverLeaves)
                startGroupOfFour();

            // With the group of four this makes four processes and seven instances that leave at
            // the same moment.
            for (int i = 1; i <= 3; ++i)
                if (auto host = startHost (tag + "Single " + std::to_string (i), observer, report))
                    leavers.push_back (std::move (host));

            // A round with a host missing would test something else than intended, so the whole
            // run ends here and the report tells what didn't start.
            if (report.countProblems() > problemsBefore || stayers.empty() || leavers.size() != 4)
                return report;

            {
                // Moves flow, so the leavers have relayed records unread when they go.
                Movers movers (pointers (stayers), report, 1);
                std::this_thread::sleep_for (std::chrono::milliseconds (300));
                closeTogether (pointers (leavers), report);
                // The movers go on for another half second after the close, so the remaining
                // instances also relay and take records right after the departure.
                std::this_thread::sleep_for (std::chrono::milliseconds (500));
            }

            // If the server stays, half a second is enough for the goodbyes. If it leaves, the
            // next one has to serve for its grace period first, hence 2700 ms.
            std::this_thread::sleep_for (std::chrono::milliseconds (serverLeaves ? goneAfterServerChangeMs : 500));
            observer.stop();

            learnLateIds (pointers (stayers), observer);
            learnLateIds (pointers (leavers), observer);
            const auto departed = departedSeenBy (observer, idsOf (pointers (stayers)));

            // Makes sure that the survey really asks about each of the leavers. An id the observer
            // had missed would not be in departed, and its absence from the lists would go
            // untested.
            for (const auto& id : idsOf (pointers (leavers)))
                if (departed.count (id) == 0)
                    report.fail ("round " + std::to_string (round + 1) + ": the observer never saw " + id);

            // A report for this survey alone, so that its faults can be copied with the round's
            // number and the kind of round in front.
            Report roundReport;
            survey (expectedOf (pointers (stayers), roundReport), departed, {}, roundReport, observer.getTrackNames());

            for (const auto& problem : roundReport.problems)
                report.fail ("round " + std::to_string (round + 1) + (serverLeaves ? " (the server leaves)" : "") +
                             ": " + problem);

            closeTogether (pointers (stayers), report);
            // The port has to be free before the next round, because its first host would
            // otherwise join an old server and not serve itself.
            waitFor ([] { return ! RawPeer().isConnected(); }, 5000);
        }

        return report;
    }

    //==============================================================================
    Report runChurn (const ChurnSize& size)
    {
        Report report;
        // The seed is noted in the report. It repeats the random choices of a run but not its
        // timing, so the course may still differ.
        std::mt19937 random (size.seed);
        report.note ("seed", std::to_string (size.seed));

        Observer observer;
        // Guards the list of live hosts, which the churn loop changes and the mover thread reads.
        std::mutex groupLock;
        // Shared ownership, because the mover may still be using a host that the churn has just
        // taken off the list.
        std::vector<std::shared_ptr<Host>> live;
        std::vector<std::shared_ptr<Host>> leaving;
        // Two sets, as they are judged differently: a departed instance said goodbye and must not
        // be listed, while a killed one had no chance to and may be.
        std::set<std::string> departed, killed;
        int serial = 0, joins = 0, leaves = 0, kills = 0;
        std::atomic<int> moves{ 0 };
        std::atomic<bool> stopping{ false };

        const auto nextName = [&] { return "Churn " + std::to_string (++serial); };
        // Called from the churn loop, the one place that changes the list once the mover runs, so
        // it reads the list without groupLock.
        const auto countInstances = [&]
        {
            size_t count = 0;

            for (const auto& host : live)
                count += host->getInstances().size();

            return (int) count;
        };

        if (auto first = startHost (nextName(), observer, report))
            live.push_back (std::move (first));
        else
            return report;

        // Moves on a random live instance, one after the other.
        std::thread mover (
            [&]
            {
                // A generator of its own, since std::mt19937 must not be used by two threads at
                // once. The different seed keeps it from repeating the churn's numbers.
                std::mt19937 moverRandom (size.seed + 1);

                while (! stopping.load())
                {
                    // The lock is held just for the choice, and the copied pointer keeps the host
                    // alive afterwards. Holding it during the move would stall the churn until the
                    // host has answered.
                    std::shared_ptr<Host> host;
                    {
                        const std::lock_guard<std::mutex> lock (groupLock);

                        if (! live.empty())
                            host = live[moverRandom() % live.size()];
                    }

                    const auto instances = host != nullptr ? host->getInstances() : std::vector<Host::Instance>();

                    if (instances.empty())
                    {
                        std::this_thread::sleep_for (std::chrono::milliseconds (5));
                        continue;
                    }

                    auto instance = instances[moverRandom() % instances.size()];
                    double values[] = { instance.azimuth, instance.elevation, instance.width };
                    const int angle = (int) (moverRandom() % 3);
                    values[angle] = gridValue (angle, moverRandom());

                    // Every other angle is passed unchanged, so one command at most is sent. If
                    // the new value equals the old one, nothing is sent and the move still counts.
                    if (host->move (instance.index, values[0], values[1], values[2]))
                    {
                        ++moves;
                    }
                    else
                    {
                        // Only a host or an instance that the churn has let go or killed may refuse.
                        const std::lock_guard<std::mutex> lock (groupLock);
                        const auto now = host->getInstances();

                        if (std::find (live.begin(), live.end(), host) != live.end() &&
                            std::any_of (now.begin(), now.end(),
                                         [&] (const Host::Instance& other) { return other.index == instance.index; }) &&
                            host->process().isRunning())
                            report.fail ("a live host stopped taking moves: \"" + instance.trackName + "\"");
                    }

                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                }
            });

        // Collects closed hosts. With a limit of 0 it looks once and keeps those that are still
        // running for a later pass; with any other limit they share one deadline and are killed
        // when it is over.
        const auto reap = [&] (int timeoutMs)
        {
            const auto end = after (timeoutMs);

            for (auto it = leaving.begin(); it != leaving.end();)
            {
                auto& process = (*it)->process();

                if (! process.waitForExit (timeoutMs == 0 ? 0 : std::max (1, msLeft (end))))
                {
                    if (timeoutMs == 0)
                    {
                        ++it;
                        continue;
                    }

                    report.fail ("a closed host did not exit in time");
                    process.killNow();
                }
                else if (const auto status = process.getExitStatus(); ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
                {
                    report.fail ("a closed host ended with " + hostStatus (status));
                }

                // erase returns the position of the next host, so the loop goes on from there
                // without a step of its own.
                it = leaving.erase (it);
            }
        };

        const auto start = Clock::now();
        const double durationMs = size.seconds * 1000.0;

        // Gives up after 20 faults, as by then the run has failed and more of them would add
        // little.
        while (millisecondsSince (start) < durationMs && report.countProblems() < 20)
        {
            // A pause of 50 to 249 ms between two changes, so that some fall into the middle of
            // the one before.
            std::this_thread::sleep_for (std::chrono::milliseconds (50 + random() % 200));
            reap (0);

            // The serving process goes without a goodbye, at even intervals.
            if (kills < size.serverKills && millisecondsSince (start) > durationMs * (kills + 1) / (size.serverKills + 1))
            {
                // With two kills in 60 seconds this is reached after 20 and after 40 seconds. The
                // question is asked before taking the lock, because reading a greeting takes some
                // hundred milliseconds and the mover would have to wait.
                const auto serving = servingId();
                const std::lock_guard<std::mutex> lock (groupLock);
                std::vector<Host*> all;

                for (const auto& host : live)
                    all.push_back (host.get());

                // The serving host is found by comparing ids, so ids that came late have to be
                // filled in first.
                learnLateIds (all, observer);

                for (auto it = live.begin(); it != live.end(); ++it)
                {
                    const auto instances = (*it)->getInstances();

                    // If no host has that id, nothing is killed and the count stays, so the next
                    // pass tries again.
                    if (std::none_of (instances.begin(), instances.end(),
                                      [&] (const Host::Instance& instance) { return instance.id == serving; }))
                        continue;

                    // The whole process goes, and with it the other instances it holds, so all
                    // their ids are noted.
                    for (const auto& instance : instances)
                        killed.insert (instance.id);

                    (*it)->process().killNow();
                    // Erasing makes the iterator invalid, so the loop has to be left right after
                    // it.
                    live.erase (it);
                    ++kills;
                    break;
                }

                // Keeps at least one host alive, so that the random choices below have something
                // to choose from.
                if (live.empty())
                    if (auto host = startHost (nextName(), observer, report))
                        live.push_back (std::move (host)), ++joins;

                continue;
            }

            const int count = countInstances();
            // Below two instances one is added in any case, and at the maximum one has to go. In
            // between it is an even chance. A departure therefore leaves the list with a host to
            // pick from.
            const bool join = count < 2 || (count < size.maxInstances && random() % 2 == 0);

            if (join)
            {
                // Picks a host with fewer than three instances, each with a chance of one in
                // three, and the last one drawn wins. If none is drawn, a new process is started.
                std::shared_ptr<Host> roomy;
                {
                    const std::lock_guard<std::mutex> lock (groupLock);

                    for (const auto& host : live)
                        if (host->getInstances().size() < 3 && random() % 3 == 0)
                            roomy = host;
                }

                if (roomy != nullptr)
                {
                    // Runs without the lock, as it waits for the host and for the record, and the
                    // mover should keep the link busy meanwhile.
                    if (addInstance (*roomy, nextName(), observer, report))
                        ++joins;
                }
                else if (auto host = startHost (nextName(), observer, report))
                {
                    const std::lock_guard<std::mutex> lock (groupLock);
                    live.push_back (std::move (host));
                    ++joins;
                }

                continue;
            }

            const std::lock_guard<std::mutex> lock (groupLock);
            auto& host = live[random() % live.size()];
            const auto instances = host->getInstances();

            // Either one instance leaves a host that keeps running, or the whole host is closed. A
            // host with a single instance goes as a whole.
            if (instances.size() > 1 && random() % 2 == 0)
            {
                const auto& instance = instances[random() % instances.size()];
                // Noted before the removal. The id may still be empty when its record hasn't
                // reached the observer yet, so the empty entry is struck out after the run.
                departed.insert (instance.id);

                if (! host->remove (instance.index))
                    report.fail ("the host did not remove \"" + instance.trackName + "\"");
            }
            else
            {
                for (const auto& instance : instances)
                    departed.insert (instance.id);

                // Just closed here, and waited for by a later reap, so further changes happen
                // while this process is still leaving.
                host->process().closeInput();
                // The order matters: host refers to an element of live, so it has to be copied
                // into the other list before that element is erased.
                leaving.push_back (host);
                live.erase (std::find (live.begin(), live.end(), host));
            }

            ++leaves;
        }

        stopping = true;
        // The mover is ended before the hosts are waited for and the survey begins, so no angle
        // changes any more.
        mover.join();
        reap (8000);

        report.note ("joins", std::to_string (joins));
        report.note ("clean departures", std::to_string (leaves) + " (" + std::to_string (departed.size()) + " instances)");
        report.note ("serving processes killed", std::to_string (kills));
        report.note ("moves", std::to_string (moves.load()));
        report.note ("observer's connections", std::to_string (observer.getConnections()));

        std::vector<Host*> survivors;

        // A host that ended without being closed or killed is a fault. It is left out of the
        // survey, as it can't answer.
        for (const auto& host : live)
        {
            if (! host->process().isRunning())
                report.fail ("a host process died: " + hostStatus (host->process().getExitStatus()));
            else
                survivors.push_back (host.get());
        }

        // Empty entries come from instances that left before their id was known. The survey would
        // otherwise probe for an instance without a name.
        departed.erase (std::string());
        killed.erase (std::string());

        // The last host to leave or be killed may have held the serving instance.
        std::this_thread::sleep_for (std::chrono::milliseconds (goneAfterServerChangeMs));
        observer.stop();

        learnLateIds (survivors, observer);
        // The killed ids are kept out of the departed ones and are passed to the survey as ids
        // that may be listed. The churn's own list is added, as the observer may have missed an
        // instance while it had no connection.
        auto allDeparted = departedSeenBy (observer, idsOf (survivors), killed);
        allDeparted.insert (departed.begin(), departed.end());
        survey (expectedOf (survivors, report), allDeparted, killed, report, observer.getTrackNames());
        closeTogether (survivors, report);
        return report;
    }

    //==============================================================================
    Report runStartedTogether (int processes)
    {
        Report report;
        Observer observer;
        std::vector<std::unique_ptr<Host>> hosts;
        std::vector<std::string> names;

        // All processes are created before the first is waited for, so they compete for the link
        // port. Waiting in this loop would let each find a server already at work.
        for (int i = 1; i <= processes; ++i)
        {
            names.push_back ("Together " + std::to_string (i));
            hosts.push_back (std::make_unique<Host> (names.back()));
        }

        const auto start = Clock::now();

        // The time is taken after the last process was created. A host that doesn't start is
        // recorded, and the others are still waited for and surveyed.
        for (size_t i = 0; i < hosts.size(); ++i)
            if (! hosts[i]->waitUntilReady())
                report.fail ("the host of \"" + names[i] + "\" did not start");

        report.note ("all ready after", fixed (millisecondsSince (start)) + " ms");

        // An id that doesn't come in time is left empty here, and learnLateIds tries once more
        // after the observer has been stopped.
        for (size_t i = 0; i < hosts.size(); ++i)
            if (const auto id = observer.waitForId (names[i], idTimeoutMs); ! id.empty())
                hosts[i]->setId (0, id);

        // Long enough for any late goodbye to have come.
        std::this_thread::sleep_for (std::chrono::milliseconds (1500));
        observer.stop();

        const auto all = pointers (hosts);
        learnLateIds (all, observer);
        const auto departed = departedSeenBy (observer, idsOf (all));

        // The departed ids contain all of the observer's own, so the difference is the number of
        // other ids that were seen and belong to no live instance.
        report.note ("short-lived instances seen on the link",
                     std::to_string (departed.size() - observer.getOwnIds().size()));
        report.note ("observer's connections", std::to_string (observer.getConnections()));

        survey (expectedOf (all, report), departed, {}, report, observer.getTrackNames());

        const auto closing = Clock::now();
        // Faults from closing go into the report as well, and the time measured covers everything
        // from the first closed input to the last exit.
        closeTogether (all, report);
        report.note ("closing all " + std::to_string (processes) + " processes at once took",
                     fixed (millisecondsSince (closing)) + " ms");
        return report;
    }
} // namespace linkstress
