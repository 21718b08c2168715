/*
 * Exercises a gate that hands work to the message thread: at once if the caller is already on it,
 * otherwise queued until the message loop runs, and refused after closing. The tests themselves
 * run on the message thread, so posted work stays queued until they pump. Joining the posting
 * thread first makes the state before that pump certain.
 */
#include "LinkTestUtils.h"
#include "MessageThreadGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST (MessageThreadGate, WorkFromAnotherThreadRunsOnTheMessageThreadInOrder)
{
    MessageThreadGate gate;
    std::vector<int> order;
    std::atomic<bool> allOnMessageThread { true };

    std::thread poster ([&] {
        // i is captured by value, since the loop is over before any of the work runs; order needs
        // no lock, being touched on the message thread alone.
        for (int i = 0; i < 100; ++i)
            gate.runOrPost ([&, i] {
                allOnMessageThread = allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
                order.push_back (i);
            });
    });
    poster.join();

    EXPECT_TRUE (order.empty()) << "nothing runs before the message loop does";
    ASSERT_TRUE (linktest::pumpUntil ([&] { return order.size() == 100; }));

    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (order[(size_t) i], i);

    EXPECT_TRUE (allOnMessageThread);
}

TEST (MessageThreadGate, WorkOnTheMessageThreadRunsAtOnce)
{
    MessageThreadGate gate;
    bool ran = false;

    EXPECT_TRUE (gate.runOrPost ([&] { ran = true; }));
    EXPECT_TRUE (ran);
}

TEST (MessageThreadGate, NothingRunsOnceClosed)
{
    int runs = 0;
    auto gate = std::make_unique<MessageThreadGate>();

    std::thread poster ([&] { gate->runOrPost ([&] { ++runs; }); });
    poster.join();

    // Closed on a worker while the message thread waits for it: the worker does not wait in turn.
    std::thread closer ([&] { gate->close(); });
    closer.join();

    EXPECT_FALSE (gate->runOrPost ([&] { ++runs; }));
    // Destroyed with its post possibly still queued: pumping afterwards shows that a late delivery
    // neither runs the work nor needs the gate.
    gate.reset();
    linktest::pumpFor (50);
    EXPECT_EQ (runs, 0);
}

TEST (MessageThreadGate, CloseWaitsForWorkAlreadyRunning)
{
    MessageThreadGate gate;
    std::atomic<bool> started { false }, closed { false };
    bool closedWhileRunning = false;
    std::thread closer;

    gate.runOrPost ([&] {
        // Started from inside the work, so that close() meets it running; joining here instead of
        // after runOrPost would deadlock.
        closer = std::thread ([&] {
            while (! started)
                std::this_thread::yield();

            gate.close();
            closed = true;
        });

        started = true;
        // Gives a close() that failed to wait 100 ms to set closed, which the next line would
        // catch.
        juce::Thread::sleep (100);
        closedWhileRunning = closed;
    });

    closer.join();
    EXPECT_FALSE (closedWhileRunning);
    EXPECT_TRUE (closed);
}
