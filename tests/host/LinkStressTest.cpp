// Host processes on the machine's one link under load: a peer that stops
// reading, instances leaving at once, churn with the serving process killed,
// and many processes started together. Each run checks, over fresh raw peers,
// what every remaining instance lists and announces. quelvora-link-stress runs
// the same at full size.

#include "LinkStress.h"

#include <gtest/gtest.h>

namespace
{
    class LinkStress : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A host left over from another run would serve instead of ours.
            ASSERT_TRUE (waiting::waitFor ([] { return ! linkpeer::RawPeer().isConnected(); }, 5000))
                << "something already serves 127.0.0.1:" << linkpeer::linkPort;
        }

        static void expectPassed (const linkstress::Report& report)
        {
            std::cout << report.describe();

            for (const auto& [name, value] : report.figures)
                RecordProperty (name, value);

            EXPECT_TRUE (report.passed()) << report.describe();
        }
    };

    TEST_F (LinkStress, APeerThatNeverReadsIsDroppedAndTheServingInstanceGoesOn)
    {
        expectPassed (linkstress::runStalledReader ({ 30 }));
    }

    TEST_F (LinkStress, InstancesLeavingAtOnceAreGoneFromEveryList)
    {
        expectPassed (linkstress::runLeavingAtOnce (2));
    }

    TEST_F (LinkStress, ChurnWithTheServingProcessKilledTwiceLeavesEveryListRight)
    {
        linkstress::ChurnSize size;
        size.maxInstances = 6;
        size.seconds = 8;
        size.serverKills = 2;
        size.seed = (unsigned) ::testing::UnitTest::GetInstance()->random_seed();
        expectPassed (linkstress::runChurn (size));
    }

    TEST_F (LinkStress, ThirtyTwoProcessesStartedTogetherListOnlyTheLiveAndAnnounceThemAll)
    {
        expectPassed (linkstress::runStartedTogether (32));
    }
} // namespace
