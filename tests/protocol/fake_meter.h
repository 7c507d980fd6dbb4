#pragma once

// A scripted meter behind a BytePort, in virtual time: the client's clock reads `now`,
// its sleep advances it, and a read with nothing to deliver waits for the port's read
// time-out (or less, when scheduled bytes arrive meanwhile).

#include "byte_port.h"
#include "calibration_protocol.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>

class FakeMeter : public BytePort
{
public:
    static constexpr double READ_TIMEOUT = 0.01;

    double now = 0.0;
    std::vector<Bytes> writes;
    std::vector<double> writeTimes;
    int reads = 0;
    // Called after every write; may schedule answers with deliver().
    std::function<void(FakeMeter &, const Bytes &)> onWrite;

    // Bytes that arrive `delay` seconds from now.
    void deliver(double delay, const Bytes &bytes)
    {
        auto &slot = m_scheduled[now + delay];
        slot.insert(slot.end(), bytes.begin(), bytes.end());
    }

    std::size_t in_waiting() override
    {
        release();
        return m_received.size();
    }

    Bytes read(std::size_t n) override
    {
        ++reads;
        release();
        if (m_received.empty()) {
            const double until = now + READ_TIMEOUT;
            if (!m_scheduled.empty() && m_scheduled.begin()->first <= until)
                now = std::max(now, m_scheduled.begin()->first);
            else
                now = until;
            release();
        }
        const std::size_t count = std::min(n, m_received.size());
        Bytes out(m_received.begin(), m_received.begin() + static_cast<std::ptrdiff_t>(count));
        m_received.erase(m_received.begin(), m_received.begin() + static_cast<std::ptrdiff_t>(count));
        return out;
    }

    void write(const Bytes &data) override
    {
        writes.push_back(data);
        writeTimes.push_back(now);
        if (onWrite)
            onWrite(*this, data);
    }

    std::function<double()> clock()
    {
        return [this] { return now; };
    }
    std::function<void(double)> sleeper()
    {
        return [this](double s) { now += s; };
    }

private:
    void release()
    {
        while (!m_scheduled.empty() && m_scheduled.begin()->first <= now) {
            const Bytes &b = m_scheduled.begin()->second;
            m_received.insert(m_received.end(), b.begin(), b.end());
            m_scheduled.erase(m_scheduled.begin());
        }
    }

    std::map<double, Bytes> m_scheduled;
    std::deque<std::uint8_t> m_received;
};

// The request frame a client wrote, decoded.
inline ControlFrame decodeRequest(const Bytes &written)
{
    ControlFrameParser parser;
    auto frames = parser.feed(written);
    return frames.at(0);
}
