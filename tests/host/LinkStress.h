#pragma once

#include "HostProcess.h"
#include "LinkPeer.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Host processes on the machine's one link under load, and what every instance
// lists and announces afterwards: shared by the tests, which run them small,
// and the stress tool, which runs them full size and prints the figures.
namespace linkstress
{
    // What a run found wrong, and what it measured.
    struct Report
    {
        Report() = default;
        Report (const Report& other);

        std::vector<std::string> problems;
        std::vector<std::pair<std::string, std::string>> figures;

        void fail (const std::string& problem);
        void note (const std::string& name, const std::string& value);
        std::string describe() const;
        bool passed() const;
        size_t countProblems() const;

    private:
        mutable std::mutex mutex;
    };

    // A quelvora-host "instance" process, its instances each on a track of its
    // own, driven from several threads one command at a time.
    class Host final
    {
    public:
        struct Instance
        {
            int index = 0;
            std::string trackName, id;
            double azimuth = 0, elevation = 0, width = 0;
        };

        // Starts the process with one instance on that track; check hasStarted().
        explicit Host (const std::string& trackName);

        bool waitUntilReady();
        bool hasStarted() const noexcept { return ready; }

        // The answer to one command; empty when none came within the time.
        std::string command (const std::string& line, int timeoutMs = HostProcess::defaultAnswerMs);

        // Another instance on that track; its index, or -1.
        int add (const std::string& trackName);
        bool remove (int index);

        // Moves the instance and remembers the angles when the host took them.
        bool move (int index, double azimuth, double elevation, double width);

        std::vector<Instance> getInstances() const;
        void setId (int index, const std::string& id);

        // The hosted angles as the host reads them; false when it did not answer.
        bool readAngles (int index, double& azimuth, double& elevation, double& width);

        HostProcess& process() { return host; }
        pid_t getPid() const noexcept { return host.getPid(); }
        long residentBytes() const;

    private:
        HostProcess host;
        mutable std::mutex commandLock, instancesLock;
        std::vector<Instance> instances;
        bool ready = false;
    };

    // Ends many host processes at once: their inputs closed together, then each
    // awaited; false when one did not exit by itself with status 0 in time.
    bool closeTogether (const std::vector<Host*>& hosts, Report& report, int timeoutMs = 8000);

    // A raw peer that reads everything the link carries, across server changes:
    // on every (re)connection it takes back the id it announced before and
    // announces a fresh one, which makes every instance announce itself again.
    class Observer final
    {
    public:
        Observer();
        ~Observer();

        // The id of the instance whose own record names that track.
        std::string waitForId (const std::string& trackName, int timeoutMs);

        // Every instance id seen on the link, the observer's own excepted.
        std::set<std::string> getIdsSeen() const;
        std::set<std::string> getOwnIds() const;
        int getConnections() const;

        // The track each id's record last named, for the ids whose records came.
        std::map<std::string, std::string> getTrackNames() const;

        // Takes back its last id and leaves; also done by the destructor.
        void stop();

    private:
        void run();

        std::atomic<bool> stopping{ false };
        mutable std::mutex mutex;
        std::map<std::string, std::string> idOfTrack;
        std::set<std::string> idsSeen, ownIds;
        int connections = 0;
        std::thread thread;
    };

    // The id of the instance that serves now, from a newcomer's greeting.
    std::string servingId (int timeoutMs = 5000);

    // What every live instance lists and announces, asked over a fresh raw
    // peer once nothing moves: the serving instance's list as its greeting
    // gives it; each live instance's own record, announced again to a fresh id;
    // and, through the re-announcement that an id an instance does not list
    // draws, that no live instance lists a departed one and each lists every
    // live one. Ids in mayBeListed (instances killed without a goodbye) are
    // neither required nor refused.
    struct Expected
    {
        std::string id, trackName;
        double azimuth = 0, elevation = 0, width = 0;
    };

    void survey (const std::vector<Expected>& live, const std::set<std::string>& departed,
                 const std::set<std::string>& mayBeListed, Report& report,
                 const std::map<std::string, std::string>& trackNames = {});

    // The expected records of hosts' instances, checked against their hosted angles.
    std::vector<Expected> expectedOf (const std::vector<Host*>& hosts, Report& report);

    //==============================================================================
    // The scenarios.
    struct StallSize
    {
        int seconds = 30;
    };

    // A raw peer with a small receive buffer connects to the serving instance and
    // never reads while three instances in separate processes move all the time.
    Report runStalledReader (const StallSize& size);

    struct ChurnSize
    {
        int maxInstances = 16;
        int seconds = 60;
        int serverKills = 2;
        unsigned seed = 1;
    };

    // Instances join and leave at random while moves flow, and the serving
    // process is killed now and then.
    Report runChurn (const ChurnSize& size);

    // Processes and instances leaving at once while the others move: one process
    // closing four instances, three processes exiting together; once with the
    // serving instance among the leavers, once without.
    Report runLeavingAtOnce (int rounds);

    // Many host processes started together, each making a short-lived instance
    // first as the framework's hosting does when it reads the bundle.
    Report runStartedTogether (int processes);
} // namespace linkstress
