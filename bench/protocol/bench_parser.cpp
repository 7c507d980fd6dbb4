// Throughput of the mixed-stream parser on a realistic stream: 100-sample ADC frames,
// a control frame now and then, and short bursts of line noise. Prints
// "figure parser_throughput <MB/s> MB/s" (feed() returning a new list per chunk, as the
// request/response client uses it) and "figure parser_throughput_feed_into <MB/s> MB/s".

#include "calibration_protocol.h"

#include <chrono>
#include <cstdio>
#include <random>

namespace {

// Builds the stream frame by frame and counts in frameCount the frames a parser must find, so the
// caller can check its result. The fixed seed gives the same bytes on every run. The stream can
// end somewhat past targetBytes because the last frame is written whole.
Bytes makeStream(std::size_t targetBytes, std::size_t &frameCount)
{
    std::mt19937 rng(12345);
    Bytes s;
    s.reserve(targetBytes + 1024);
    std::uint64_t ts = 0;
    frameCount = 0;
    while (s.size() < targetBytes) {
        s.push_back(0xAA);
        s.push_back(0x55);
        // The timestamp goes out low byte first: 10000 (0x2710) becomes 10 27 00 00 00 00 00 00.
        for (int i = 0; i < 8; ++i)
            s.push_back(static_cast<std::uint8_t>((ts >> (8 * i)) & 0xFF));
        s.push_back(100);
        // 100 samples of 7 bytes follow the 11 bytes before them, so an ADC frame is 711 bytes.
        for (int i = 0; i < 100; ++i) {
            s.push_back(static_cast<std::uint8_t>(1 + rng() % 3));
            for (int j = 0; j < 6; ++j)
                s.push_back(static_cast<std::uint8_t>(rng()));
        }
        ts += 10000;
        ++frameCount;
        const unsigned r = rng() % 200;
        if (r == 0) { // a control frame
            const Bytes c = encode_response(Command::CAL_GET, rng() % 65536, Bytes(25, 0));
            s.insert(s.end(), c.begin(), c.end());
            ++frameCount;
        } else if (r == 1) { // a burst of noise without ADC look-alikes
            const int n = 1 + static_cast<int>(rng() % 40);
            for (int i = 0; i < n; ++i) {
                std::uint8_t b = static_cast<std::uint8_t>(rng());
                // A stray 0xAA could pass for a frame start and make the parser's count differ
                // from frameCount.
                if (b == 0xAA)
                    b = 0xAB;
                s.push_back(b);
            }
        }
    }
    return s;
}

// Keeps the fastest of five passes, which damps interference from other processes. run is called
// five times, so it must reset its own state.
template <typename Run>
double megabytesPerSecond(const Bytes &stream, Run &&run)
{
    double best = 0.0;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::max(best, static_cast<double>(stream.size()) / 1e6 / seconds);
    }
    return best;
}

} // namespace

int main()
{
    std::size_t frames = 0;
    const Bytes stream = makeStream(64u << 20, frames);
    const std::size_t chunk = 4096;

    std::size_t found = 0;
    const double viaFeed = megabytesPerSecond(stream, [&] {
        // One parser serves the whole pass, since 711-byte frames straddle the 4096-byte chunks
        // and their beginnings must carry over to the next feed().
        MixedStreamParser parser;
        found = 0;
        for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
            const std::size_t n = std::min(chunk, stream.size() - pos);
            found += parser.feed(std::span(stream).subspan(pos, n)).size();
        }
    });
    if (found != frames) {
        std::fprintf(stderr, "parser found %zu of %zu frames\n", found, frames);
        return 1;
    }

    // Lives outside the timed passes, and clear() keeps its capacity, so later chunks reuse the
    // allocation.
    std::vector<StreamFrame> out;
    const double viaFeedInto = megabytesPerSecond(stream, [&] {
        MixedStreamParser parser;
        found = 0;
        for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
            const std::size_t n = std::min(chunk, stream.size() - pos);
            out.clear();
            parser.feed_into(std::span(stream).subspan(pos, n), out);
            found += out.size();
        }
    });

    std::printf("figure parser_throughput %.1f MB/s\n", viaFeed);
    std::printf("figure parser_throughput_feed_into %.1f MB/s\n", viaFeedInto);
    // 1.5e6 / 10 is 150,000 bytes/s, so 300 MB/s would print as 2000 x.
    std::printf("figure parser_line_rate_multiple %.0f x\n", viaFeed * 1e6 / (1.5e6 / 10.0));
    return found == frames ? 0 : 1;
}
