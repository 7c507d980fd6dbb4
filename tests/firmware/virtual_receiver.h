#pragma once

#include "ymodem_sender.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

// A scripted YMODEM receiver in virtual time, as the sender's port.
//
// The clock only moves inside read_byte: to the next scheduled byte when it comes within the
// time-out, else by the whole time-out. Each answer of the receiver is a stage with its own
// garbage before the expected byte, a delay, or no answer at all; the stages follow the
// sender's writes as a well-behaved receiver would.
class VirtualReceiver : public YmodemPort
{
public:
    using ns = std::chrono::nanoseconds;

    struct Stage
    {
        int garbage = 0;              // stray bytes before the answer
        std::uint8_t garbageByte = 'x';
        double delay_s = 0.001;       // from the sender's write to the first byte
        bool never = false;           // no answer at all (garbage still comes)
    };

    // Stage names: handshake, headerAck, headerC, dataAck (first data block only), eot2Ack,
    // finalC, finalAck.
    QMap<QString, Stage> stages;
    // Answer to the first EOT; nothing: no answer.
    std::optional<std::uint8_t> eotAnswer = YmodemSender::ACK;
    // Called after the first read (the handshake wait has begun).
    std::function<void()> onFirstRead;

    ns clock{0};
    int reads = 0;
    int discards = 0;
    QList<QByteArray> writes;

    VirtualReceiver() = default;

    // Schedules the handshake; call once before send_file.
    void begin() { schedule(QStringLiteral("handshake"), YmodemSender::CRC_C); }

    double seconds() const { return std::chrono::duration<double>(clock).count(); }
    std::function<ns()> clockFunction()
    {
        return [this] { return clock; };
    }

    void discard_input() override
    {
        ++discards;
        while (!m_queue.empty() && m_queue.front().at <= clock)
            m_queue.pop_front();
    }

    std::optional<std::uint8_t> read_byte(ns timeout) override
    {
        if (reads++ == 0 && onFirstRead)
            onFirstRead();
        if (!m_queue.empty() && m_queue.front().at <= clock + timeout) {
            clock = std::max(clock, m_queue.front().at);
            const std::uint8_t b = m_queue.front().byte;
            m_queue.pop_front();
            return b;
        }
        clock += timeout;
        return std::nullopt;
    }

    void write(const std::uint8_t *data, std::size_t size) override
    {
        const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
        writes << bytes;
        const auto first = static_cast<std::uint8_t>(bytes.at(0));
        if (first == YmodemSender::SOH && !m_headerSeen) {
            m_headerSeen = true;
            schedule(QStringLiteral("headerAck"), YmodemSender::ACK);
            schedule(QStringLiteral("headerC"), YmodemSender::CRC_C);
        } else if (first == YmodemSender::STX) {
            schedule(m_dataBlocks++ == 0 ? QStringLiteral("dataAck") : QString(), YmodemSender::ACK);
        } else if (first == YmodemSender::EOT && size == 1) {
            if (m_eots++ == 0) {
                if (eotAnswer)
                    push(*eotAnswer, clock + ns(1000000));
                if (eotAnswer == YmodemSender::ACK)
                    schedule(QStringLiteral("finalC"), YmodemSender::CRC_C);
            } else {
                schedule(QStringLiteral("eot2Ack"), YmodemSender::ACK);
                schedule(QStringLiteral("finalC"), YmodemSender::CRC_C);
            }
        } else if (first == YmodemSender::SOH) {
            schedule(QStringLiteral("finalAck"), YmodemSender::ACK);
        }
    }

    // The data packets (STX) written, in order.
    QList<QByteArray> dataPackets() const
    {
        QList<QByteArray> out;
        for (const QByteArray &w : writes)
            if (static_cast<std::uint8_t>(w.at(0)) == YmodemSender::STX)
                out << w;
        return out;
    }

private:
    struct Scheduled
    {
        ns at;
        std::uint8_t byte;
    };

    void push(std::uint8_t byte, ns at)
    {
        if (!m_queue.empty() && m_queue.back().at > at)
            at = m_queue.back().at;
        m_queue.push_back({at, byte});
    }

    void schedule(const QString &name, std::uint8_t answer)
    {
        const Stage stage = stages.value(name);
        ns at = clock + std::chrono::duration_cast<ns>(std::chrono::duration<double>(stage.delay_s));
        for (int i = 0; i < stage.garbage; ++i)
            push(stage.garbageByte, at + ns(i * 1000));
        if (!stage.never)
            push(answer, at + ns(stage.garbage * 1000 + 1000));
    }

    std::deque<Scheduled> m_queue;
    bool m_headerSeen = false;
    int m_dataBlocks = 0;
    int m_eots = 0;
};
