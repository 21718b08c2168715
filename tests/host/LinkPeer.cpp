/*
 * Speaks the link's framing over a plain blocking TCP socket on the loopback address, and builds
 * and parses the text payloads inside the frames. Reads go through readExactly, which polls
 * against a fixed deadline before each recv; readFrame uses it once for the header and once for
 * the payload, and the collecting reads are loops over readFrame. Two members carry the state: fd
 * is -1 when there is no connection, and ended is set once a recv reports the end of the stream or
 * an error, after which reads fail at once.
 */
#include "LinkPeer.h"

#include "HostProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <random>
#include <sstream>

namespace linkpeer
{
    using waiting::Clock;
    using waiting::msLeft;

    // Bytes are shifted out lowest first, so the result is the same on any machine. A payload of
    // 300 bytes (0x12c) gets the length bytes 2c 01 00 00.
    std::string frameBytes (const std::string& payload, std::uint32_t magic)
    {
        const auto size = (std::uint32_t) payload.size();
        std::string bytes;

        for (auto word : { magic, size })
            for (int shift = 0; shift < 32; shift += 8)
                bytes += (char) ((word >> shift) & 0xff);

        return bytes + payload;
    }

    //==============================================================================
    RawPeer::RawPeer (int receiveBufferBytes)
    {
        // The buffer size has to be set before connect, because the handshake already settles how
        // large a window this end can offer. A failed connect closes the socket, which leaves fd
        // at -1 and isConnected false.
        fd = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (receiveBufferBytes > 0)
            setsockopt (fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof (receiveBufferBytes));

        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons (linkPort);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

        if (connect (fd, (sockaddr*) &address, sizeof (address)) != 0)
            closeNow();
    }

    RawPeer::~RawPeer() { closeNow(); }

    bool RawPeer::writeBytes (const std::string& bytes)
    {
        size_t done = 0;

        while (fd >= 0 && done < bytes.size())
        {
            // send may take only part of the bytes, so the loop carries on from done. MSG_NOSIGNAL
            // turns a write to a closed line into an error return; without it SIGPIPE would end
            // the test process.
            const auto sent = send (fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);

            if (sent <= 0)
                return false;

            done += (size_t) sent;
        }

        return done == bytes.size();
    }

    bool RawPeer::writeFrames (const std::vector<std::string>& payloads)
    {
        // The frames are joined first and handed over in one run, so the receiver may find several
        // of them in a single read.
        std::string bytes;

        for (const auto& payload : payloads)
            bytes += frameBytes (payload);

        return writeBytes (bytes);
    }

    std::optional<Frame> RawPeer::readFrame (int timeoutMs)
    {
        const auto end = waiting::after (timeoutMs);
        Frame frame;

        if (! readExactly (frame.header, 8, end))
            return {};

        // The header words are copied in the machine's own byte order, which matches the wire on a
        // little-endian machine. The length is checked before the payload is sized from it, so a
        // corrupt header can't ask for more than 1 MiB; exactly 1 MiB still passes.
        std::uint32_t words[2];
        std::memcpy (words, frame.header.data(), 8);

        if (words[0] != frameMagic || words[1] > 1024 * 1024)
            return {};

        // The rest of a frame whose header came follows at once.
        if (! readExactly (frame.payload, words[1], std::max (end, waiting::after (1000))))
            return {};

        // Stamped after the last payload byte, so it marks the whole frame's arrival and not its
        // header's.
        frame.arrival = Clock::now();
        return frame;
    }

    std::vector<Frame> RawPeer::readUntilQuiet (int quietMs, int totalMs)
    {
        const auto end = waiting::after (totalMs);
        std::vector<Frame> frames;

        // The quiet time starts again with each frame but is cut to what is left of the total:
        // with 400 ms of quiet and 150 ms left, the wait is 150 ms. A closed line or a bad header
        // also ends the loop, and the frames gathered so far are kept.
        while (msLeft (end) > 0)
            if (auto frame = readFrame (std::min (quietMs, msLeft (end))))
                frames.push_back (std::move (*frame));
            else
                break;

        return frames;
    }

    std::optional<std::vector<Frame>> RawPeer::readUntil (const std::string& start, int timeoutMs)
    {
        const auto end = waiting::after (timeoutMs);
        std::vector<Frame> frames;

        // One deadline covers all the frames, so a stream of other payloads can't prolong the
        // wait. The frame is copied into the list because its start is still tested afterwards.
        while (auto frame = readFrame (msLeft (end)))
        {
            frames.push_back (*frame);

            if (frame->startsWith (start))
                return frames;
        }

        return {};
    }

    bool RawPeer::waitForClose (int timeoutMs)
    {
        const auto end = waiting::after (timeoutMs);
        char scratch[65536];

        // A peer without a socket counts as closed and returns true at once. Otherwise data is
        // drained until recv gives 0 for an orderly close or a negative value for a reset, and
        // both count as the end.
        while (fd >= 0 && ! ended)
        {
            pollfd descriptor{ fd, POLLIN, 0 };

            if (poll (&descriptor, 1, msLeft (end)) != 1)
                return false;

            if (recv (fd, scratch, sizeof (scratch), 0) <= 0)
                ended = true;
        }

        return true;
    }

    void RawPeer::shutdownWriting()
    {
        if (fd >= 0)
            shutdown (fd, SHUT_WR);
    }

    void RawPeer::resetNow()
    {
        if (fd < 0)
            return;

        // Lingering switched on with zero seconds makes close drop unsent data and send a reset.
        // It must be set before closeNow, which gives up the descriptor.
        const linger abort{ 1, 0 };
        setsockopt (fd, SOL_SOCKET, SO_LINGER, &abort, sizeof (abort));
        closeNow();
    }

    void RawPeer::closeNow()
    {
        if (fd >= 0)
            close (fd);

        // Forgetting the number makes a second call harmless: the destructor also runs after
        // resetNow, and by then the system may have given the same number to another file.
        fd = -1;
    }

    bool RawPeer::readExactly (std::string& into, size_t size, Clock::time_point end)
    {
        into.resize (size);
        size_t done = 0;

        // A size of zero succeeds without touching the socket, which is how a frame with an empty
        // payload is read. The fd test stands before poll because poll ignores a negative
        // descriptor and would sit out the whole timeout.
        while (done < size)
        {
            pollfd descriptor{ fd, POLLIN, 0 };

            if (fd < 0 || ended || poll (&descriptor, 1, msLeft (end)) != 1)
                return false;

            const auto got = recv (fd, into.data() + done, size - done, 0);

            if (got <= 0)
            {
                ended = true;
                return false;
            }

            done += (size_t) got;
        }

        return true;
    }

    std::unique_ptr<RawPeer> connectPeer (int timeoutMs, int receiveBufferBytes)
    {
        std::unique_ptr<RawPeer> peer;
        // Each try makes a new peer with a new socket, and the assignment destroys the one that
        // failed before it.
        waiting::waitFor ([&] { return (peer = std::make_unique<RawPeer> (receiveBufferBytes))->isConnected(); },
                          timeoutMs);
        return peer->isConnected() ? std::move (peer) : nullptr;
    }

    //==============================================================================
    std::optional<Source> readSource (const std::string& payload)
    {
        const auto tokens = splitWords (payload);

        if (tokens.size() < 7 || tokens[0] != "SourceProperties" || tokens[6] != "TrackName")
            return {};

        Source source;
        source.sender = tokens[1];
        source.id = tokens[2];

        try
        {
            source.azimuth = std::stod (tokens[3]);
            source.elevation = std::stod (tokens[4]);
            source.width = std::stod (tokens[5]);
        }
        catch (const std::exception&)
        {
            return {};
        }

        // The name may hold blanks, so it is cut from the payload and not taken from the words. It
        // runs from the first " TrackName " (11 characters) to the last " TrackColour", so
        // "TrackName Lead Vox TrackColour red" gives "Lead Vox" and "red". An empty name needs
        // both blanks between the two words, as sourcePayload writes them; with one blank the
        // positions overlap and the payload is refused.
        const auto nameStart = payload.find (" TrackName ");
        const auto colourStart = payload.rfind (" TrackColour");

        if (nameStart == std::string::npos || colourStart == std::string::npos || colourStart < nameStart + 11)
            return {};

        source.trackName = payload.substr (nameStart + 11, colourStart - nameStart - 11);
        source.trackColour = colourStart + 13 <= payload.size() ? payload.substr (colourStart + 13) : "";
        return source;
    }

    std::string sourcePayload (const Source& source)
    {
        // Seventeen significant digits bring a double back unchanged through readSource; the
        // stream's default of six would turn 30.1234567 into 30.1235.
        auto number = [] (double value)
        {
            std::ostringstream text;
            text.precision (17);
            text << value;
            return text.str();
        };

        return "SourceProperties " + source.sender + " " + source.id + " " + number (source.azimuth) + " " +
               number (source.elevation) + " " + number (source.width) + " TrackName " + source.trackName +
               " TrackColour " + source.trackColour;
    }

    std::string idAfter (const Frame& frame, const std::string& word)
    {
        // The blank after the word keeps "Overlay" from matching an "OverlayOwner" frame.
        if (! frame.startsWith (word + " "))
            return {};

        const auto tokens = splitWords (frame.payload);
        return tokens.size() >= 2 && tokens[0] == word ? tokens[1] : std::string();
    }

    std::string freshId()
    {
        // The generator is seeded once and shared by all callers, so each draw has to happen under
        // the lock.
        static std::mutex mutex;
        static std::mt19937_64 random (std::random_device{}());
        static const char digits[] = "0123456789abcdef";
        const std::lock_guard<std::mutex> lock (mutex);
        std::string id;

        for (int i = 0; i < 32; ++i)
            id += digits[random() % 16];

        return id;
    }
} // namespace linkpeer
