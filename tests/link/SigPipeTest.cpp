#include "LinkTestUtils.h"
#include "ScopedSigPipeBlock.h"
#include "processor/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

// This process keeps the default SIGPIPE disposition, as a host does, so a
// write that raises the signal ends the test run.
namespace
{
    bool defaultSigPipeDisposition()
    {
        struct sigaction current {};
        sigaction (SIGPIPE, nullptr, &current);
        return current.sa_handler == SIG_DFL;
    }

    bool isBlocked()
    {
        sigset_t mask;
        pthread_sigmask (SIG_BLOCK, nullptr, &mask);
        return sigismember (&mask, SIGPIPE) == 1;
    }

    bool isPending()
    {
        sigset_t pending;
        sigpending (&pending);
        return sigismember (&pending, SIGPIPE) == 1;
    }

    // A socket whose peer has gone: writing to it raises SIGPIPE.
    struct BrokenSocket
    {
        BrokenSocket() { socketpair (AF_UNIX, SOCK_STREAM, 0, ends); close (ends[1]); }
        ~BrokenSocket() { close (ends[0]); }

        ssize_t write() const { return ::send (ends[0], "x", 1, 0); }

        int ends[2] {};
    };
}

TEST (SigPipe, AnUnguardedWriteToAGonePeerKillsTheProcess)
{
    ASSERT_TRUE (defaultSigPipeDisposition());
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT ({ BrokenSocket broken; broken.write(); std::exit (0); }, ::testing::KilledBySignal (SIGPIPE), "");
}

TEST (SigPipe, TheGuardSwallowsTheSignalAndRestoresTheMask)
{
    ASSERT_TRUE (defaultSigPipeDisposition());
    ASSERT_FALSE (isBlocked());

    BrokenSocket broken;

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const ScopedSigPipeBlock guard;
        EXPECT_TRUE (isBlocked());
        EXPECT_EQ (broken.write(), -1);
        EXPECT_EQ (errno, EPIPE);
    }

    EXPECT_FALSE (isBlocked());
    EXPECT_FALSE (isPending());
    EXPECT_TRUE (defaultSigPipeDisposition());
}

TEST (SigPipe, ASignalTheCallerHadPendingIsLeftToTheCaller)
{
    sigset_t pipeOnly, previous;
    sigemptyset (&pipeOnly);
    sigaddset (&pipeOnly, SIGPIPE);
    pthread_sigmask (SIG_BLOCK, &pipeOnly, &previous);
    pthread_kill (pthread_self(), SIGPIPE);
    ASSERT_TRUE (isPending());

    {
        const ScopedSigPipeBlock guard;
        BrokenSocket broken;
        broken.write();
    }

    EXPECT_TRUE (isBlocked());
    EXPECT_TRUE (isPending());

    const timespec noWait { 0, 0 };
    sigtimedwait (&pipeOnly, nullptr, &noWait);
    pthread_sigmask (SIG_SETMASK, &previous, nullptr);
}

TEST (SigPipe, AServerWritingToPeersThatJustClosedSurvives)
{
    ASSERT_TRUE (defaultSigPipeDisposition());

    testutils::PosedProcessor server;
    auto& processor = server.processor;
    ASSERT_TRUE (linktest::pumpUntil ([&] { return processor.hub.isServerInstance(); }));

    for (int round = 0; round < 5; ++round)
    {
        auto peer = linktest::connectRaw (InterPluginHub::getLinkPort());
        ASSERT_NE (peer, nullptr);
        ASSERT_TRUE (linktest::pumpUntil ([&] { return peer->socket->waitUntilReady (true, 0) == 1; }));

        // Reset rather than a polite close, then write at once, before the
        // connection's thread has seen the loss.
        const linger abort { 1, 0 };
        setsockopt (peer->socket->getRawSocketHandle(), SOL_SOCKET, SO_LINGER, &abort, sizeof (abort));
        peer.reset();

        for (int send = 0; send < 200; ++send)
            processor.hub.sendOverlay();
    }

    EXPECT_TRUE (defaultSigPipeDisposition());
    EXPECT_FALSE (isPending());

    // Still serving: the dead connections are pruned and a new instance joins.
    testutils::PosedProcessor joiner;
    EXPECT_TRUE (linktest::pumpUntil ([&] { return processor.hub.getNumServerConnections() == 2
                                                    && processor.sourceList.size() == 2; }));
}

TEST (SigPipe, AServerWritingToPeersThatClosedInOrderSurvives)
{
    ASSERT_TRUE (defaultSigPipeDisposition());

    testutils::PosedProcessor server;
    auto& processor = server.processor;
    ASSERT_TRUE (linktest::pumpUntil ([&] { return processor.hub.isServerInstance(); }));
    const auto padding = LinkMessage::toPayload ("Padding " + juce::String::repeatedString ("x", 32 * 1024));

    for (int round = 0; round < 5; ++round)
    {
        auto peer = linktest::connectRaw (InterPluginHub::getLinkPort());
        ASSERT_NE (peer, nullptr);
        ASSERT_TRUE (linktest::pumpUntil ([&] { return processor.hub.getNumServerConnections() == 2; }));
        linktest::pumpFor (20);

        // Everything read first, so the close is an orderly one. The first write
        // after it draws a reset from the peer, the next raises the signal: more
        // than one write's worth goes out, and less than a queue's worth, so that
        // the server's own client keeps up.
        ASSERT_EQ (peer->readAvailable(), linktest::RawPeer::End::none);
        peer.reset();

        for (int send = 0; send < 6; ++send)
            processor.hub.routeMessage (padding);

        ASSERT_TRUE (linktest::pumpUntil ([&] { return processor.hub.getNumServerConnections() == 1; }));
    }

    EXPECT_TRUE (defaultSigPipeDisposition());
    EXPECT_FALSE (isPending());
}
