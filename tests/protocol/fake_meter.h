#pragma once

// A scripted meter behind a BytePort, in virtual time: the client's clock reads `now`,
// its sleep advances it, and a read with nothing to deliver waits for the port's read
// time-out (or less, when scheduled bytes arrive meanwhile).

#include "byte_port.h"
#include "calibration_protocol.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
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
    // Called before every look at the input with the latest time the look may reach
    // (now + READ_TIMEOUT); a stream schedules its bytes up to it with deliver().
    std::function<void(FakeMeter &, double)> onPoll;

    // Bytes that arrive `delay` seconds from now.
    void deliver(double delay, const Bytes &bytes)
    {
        auto &slot = m_scheduled[now + delay];
        slot.insert(slot.end(), bytes.begin(), bytes.end());
    }

    std::size_t in_waiting() override
    {
        poll();
        release();
        return m_received.size();
    }

    Bytes read(std::size_t n) override
    {
        ++reads;
        poll();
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
    void poll()
    {
        if (onPoll)
            onPoll(*this, now + READ_TIMEOUT);
    }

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

// A fault of one command, as the simulated meter's --fault option writes it:
// "CMD=ACTION" (every request of CMD) or "CMD#N=ACTION" (its N-th request, from 1), with
// ACTION one of ignore, busy, status:S, wrong-echo, stale, range-mismatch.
struct MeterFault
{
    enum class Action { Ignore, Status, WrongEcho, Stale, RangeMismatch };
    Command command = Command::CAL_GET;
    int occurrence = 0; // 0: every request of the command
    Action action = Action::Ignore;
    int status = 0;     // for Status

    static MeterFault parse(const std::string &text)
    {
        MeterFault f;
        const auto eq = text.find('=');
        std::string cmd = text.substr(0, eq);
        const std::string action = eq == std::string::npos ? std::string() : text.substr(eq + 1);
        if (const auto hash = cmd.find('#'); hash != std::string::npos) {
            f.occurrence = std::stoi(cmd.substr(hash + 1));
            cmd.resize(hash);
        }
        for (Command c : {Command::CAL_GET, Command::RANGE_GET, Command::RANGE_SET, Command::CAL_SET,
                          Command::CAL_RESET}) {
            if (command_name(c) == cmd)
                f.command = c;
        }
        if (action == "ignore")
            f.action = Action::Ignore;
        else if (action == "busy")
            f = MeterFault{f.command, f.occurrence, Action::Status, static_cast<int>(Status::BUSY)};
        else if (action.rfind("status:", 0) == 0)
            f = MeterFault{f.command, f.occurrence, Action::Status, std::stoi(action.substr(7))};
        else if (action == "wrong-echo")
            f.action = Action::WrongEcho;
        else if (action == "stale")
            f.action = Action::Stale;
        else if (action == "range-mismatch")
            f.action = Action::RangeMismatch;
        return f;
    }
};

// A small meter behind a FakeMeter, in virtual time: calibration stored as float32, a range
// mode (0 automatic, 1..3 fixed), and a frame of 100 samples every 10 ms whose range
// follows RANGE_SET (in mode 0: `autoRange`). A sample's current code is the reference
// code (2048) plus the next difference of its range's cycle in `differences`. Requests are
// answered `responseDelay` seconds after they were written; `faults` change single answers.
class SmallMeter
{
public:
    static constexpr double FRAME_PERIOD = 0.01;
    static constexpr int FRAME_SAMPLES = 100;
    static constexpr int REFERENCE = 2048;

    explicit SmallMeter(FakeMeter &port) : m_port(port)
    {
        port.onWrite = [this](FakeMeter &, const Bytes &written) { onRequest(written); };
        port.onPoll = [this](FakeMeter &, double horizon) { stream(horizon); };
    }

    std::array<float, 6> calibration{1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    std::array<float, 6> resetValues{1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    int rangeMode = 0;
    int autoRange = 1;
    std::map<int, std::vector<int>> differences{{1, {0}}, {2, {0}}, {3, {0}}};
    // Every n-th frame (0: none) carries samples of the next range instead.
    int foreignFrameEvery = 0;
    double responseDelay = 0.002;
    std::vector<MeterFault> faults;

    // Requests seen, decoded, and their names with a RANGE_SET's mode ("RANGE_SET 2").
    std::vector<ControlFrame> requests;
    std::vector<std::string> commands;
    int framesSent = 0;

    int hardwareRange() const { return rangeMode == 0 ? autoRange : rangeMode; }

    CalibrationValues values() const
    {
        return CalibrationValues(calibration[0], calibration[1], calibration[2], calibration[3],
                                 calibration[4], calibration[5]);
    }

    static std::array<float, 6> floatsOf(std::span<const std::uint8_t> bytes)
    {
        std::array<float, 6> out{};
        std::memcpy(out.data(), bytes.data(), sizeof(out));
        return out;
    }

private:
    static Bytes bytesOf(const std::array<float, 6> &values)
    {
        Bytes out(sizeof(values));
        std::memcpy(out.data(), values.data(), sizeof(values));
        return out;
    }

    std::optional<MeterFault> faultFor(Command command)
    {
        const int n = ++m_seen[command];
        for (const MeterFault &f : faults) {
            if (f.command == command && (f.occurrence == 0 || f.occurrence == n))
                return f;
        }
        return std::nullopt;
    }

    void onRequest(const Bytes &written)
    {
        ControlFrameParser parser;
        for (const ControlFrame &request : parser.feed(written)) {
            requests.push_back(request);
            const auto command = static_cast<Command>(request.frame_type());
            std::string name(command_name(command));
            if (command == Command::RANGE_SET && request.payload().size() == 1)
                name += " " + std::to_string(request.payload()[0]);
            commands.push_back(name);
            const std::optional<MeterFault> fault = faultFor(command);
            if (fault && fault->action == MeterFault::Action::Ignore)
                continue;
            Bytes payload{0x00};
            if (fault && fault->action == MeterFault::Action::Status) {
                payload[0] = static_cast<std::uint8_t>(fault->status);
            } else {
                const MeterFault::Action action = fault ? fault->action : MeterFault::Action::Status;
                const Bytes body = answer(command, request.payload(), action);
                payload.insert(payload.end(), body.begin(), body.end());
            }
            m_port.deliver(responseDelay, encode_response(command, request.sequence(), payload));
        }
    }

    // The answer's body after the status byte; `action` WrongEcho, Stale or RangeMismatch
    // change it (anything else: none).
    Bytes answer(Command command, const Bytes &payload, MeterFault::Action action)
    {
        using A = MeterFault::Action;
        std::array<float, 6> echo = calibration;
        switch (command) {
        case Command::CAL_GET:
            break;
        case Command::CAL_SET:
            echo = floatsOf(payload);
            if (action != A::Stale)
                calibration = echo;
            break;
        case Command::CAL_RESET:
            calibration = resetValues;
            echo = calibration;
            break;
        case Command::RANGE_SET:
            rangeMode = payload.at(0);
            [[fallthrough]];
        case Command::RANGE_GET: {
            int mode = rangeMode;
            int hardware = hardwareRange();
            if (action == A::WrongEcho)
                mode = (mode + 1) % 4;
            if (action == A::RangeMismatch)
                hardware = hardware % 3 + 1;
            return Bytes{static_cast<std::uint8_t>(mode), static_cast<std::uint8_t>(hardware)};
        }
        default:
            return {};
        }
        if (action == A::WrongEcho)
            echo[1] += 1.0f;
        return bytesOf(echo);
    }

    void stream(double horizon)
    {
        while (m_nextFrame <= horizon) {
            int range = hardwareRange();
            ++framesSent;
            if (foreignFrameEvery > 0 && framesSent % foreignFrameEvery == 0)
                range = range % 3 + 1;
            const std::vector<int> &cycle = differences[range];
            Bytes frame{0xAA, 0x55};
            const auto ts = static_cast<std::uint64_t>(m_nextFrame * 1e6);
            for (int i = 0; i < 8; ++i)
                frame.push_back(static_cast<std::uint8_t>((ts >> (8 * i)) & 0xFF));
            frame.push_back(FRAME_SAMPLES);
            for (int i = 0; i < FRAME_SAMPLES; ++i) {
                const int difference = cycle.empty() ? 0 : cycle[m_position[range]++ % cycle.size()];
                frame.push_back(static_cast<std::uint8_t>(range));
                for (int v : {1000, REFERENCE + difference, REFERENCE}) {
                    frame.push_back(static_cast<std::uint8_t>(v & 0xFF));
                    frame.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
                }
            }
            m_port.deliver(std::max(0.0, m_nextFrame - m_port.now), frame);
            m_nextFrame += FRAME_PERIOD;
        }
    }

    FakeMeter &m_port;
    double m_nextFrame = 0.0;
    std::map<Command, int> m_seen;
    std::map<int, std::size_t> m_position;
};
