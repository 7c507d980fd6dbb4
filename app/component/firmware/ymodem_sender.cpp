/*
 * Runs one YMODEM transfer as a strict exchange: handshake, block 0, data blocks, end marker,
 * closing empty block, each step waiting for its answer. send_file() drives it, send_packet()
 * frames and writes, and two helpers turn single-byte reads into waits against a deadline. An
 * expected answer that fails to come ends the transfer, since no packet is resent; only EOT may go
 * out twice. Exceptions from the port are caught in send_file() and returned as a failed Result.
 */
#include "ymodem_sender.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <exception>

namespace {

constexpr int kBlock0Size = 128;
constexpr int kDataSize = 1024;
constexpr char kPad = 0x1A;

std::chrono::nanoseconds toNanoseconds(double seconds)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

// A thrown exception's text, for the failure message.
QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

YmodemSender::YmodemSender(YmodemPort &serial_port, Callback callback, Clock clock)
    : m_serial(serial_port), m_callback(std::move(callback)), m_clock(std::move(clock))
{
}

std::chrono::nanoseconds YmodemSender::now() const
{
    // Only differences between readings are used, so an injected clock may start anywhere.
    if (m_clock)
        return m_clock();
    return std::chrono::steady_clock::now().time_since_epoch();
}

std::uint16_t YmodemSender::calc_crc(const std::uint8_t *data, std::size_t size)
{
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Each byte enters at the top of the 16-bit register. Bits shifted past bit 15 are never
        // tested, so one mask per byte is enough. For the single byte 0x01, seven shifts turn
        // 0x0100 into 0x8000 and the eighth gives 0x1021.
        crc ^= static_cast<std::uint32_t>(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
        crc &= 0xFFFF;
    }
    return static_cast<std::uint16_t>(crc);
}

QByteArray YmodemSender::build_packet(int seq, const QByteArray &data, bool use_1k)
{
    // The second modulo brings negative numbers into 0..255 too: 256 becomes 0 and -1 becomes 255.
    const int s = ((seq % 256) + 256) % 256;
    QByteArray packet;
    packet.reserve(3 + data.size() + 2);
    // The flag only selects the marker; the caller must pass data of the matching length.
    packet.append(static_cast<char>(use_1k ? STX : SOH));
    packet.append(static_cast<char>(s));
    packet.append(static_cast<char>(255 - s));
    packet.append(data);
    // The checksum covers the data alone, not the three bytes before it.
    const std::uint16_t crc = calc_crc(reinterpret_cast<const std::uint8_t *>(data.constData()),
                                       static_cast<std::size_t>(data.size()));
    packet.append(static_cast<char>(crc >> 8));
    packet.append(static_cast<char>(crc & 0xFF));
    return packet;
}

QByteArray YmodemSender::header_block(const QString &file_name, qint64 size)
{
    const QByteArray digits = QByteArray::number(size);
    QByteArray name = file_name.toUtf8();
    // Name, NUL, digits and one NUL must fit: cut the name before a UTF-8 lead byte.
    const qsizetype room = kBlock0Size - 2 - digits.size();
    // A five-digit size leaves 121 bytes for the name. name.at(cut) is the first byte to be
    // dropped; while it is a continuation byte, the cut moves back so that no character is split.
    if (name.size() > room) {
        qsizetype cut = std::max<qsizetype>(room, 0);
        while (cut > 0 && (static_cast<unsigned char>(name.at(cut)) & 0xC0) == 0x80)
            --cut;
        name.truncate(cut);
    }
    QByteArray block = name;
    block.append('\0');
    block.append(digits);
    // Name, NUL and digits take at most 127 bytes by now, so the count is at least one.
    block.append(QByteArray(kBlock0Size - block.size(), '\0'));
    return block;
}

QString YmodemSender::byte_text(std::optional<std::uint8_t> byte)
{
    if (!byte)
        return QStringLiteral("None");
    const std::uint8_t b = *byte;
    if (b == '\'')
        return QStringLiteral("b\"'\"");
    QString inner;
    if (b == '\\')
        inner = QStringLiteral("\\\\");
    else if (b == '\t')
        inner = QStringLiteral("\\t");
    else if (b == '\n')
        inner = QStringLiteral("\\n");
    else if (b == '\r')
        inner = QStringLiteral("\\r");
    else if (b >= 0x20 && b <= 0x7E)
        inner = QChar(b);
    else
        inner = QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
    return QStringLiteral("b'") + inner + QLatin1Char('\'');
}

void YmodemSender::send_packet(int seq, const QByteArray &data, bool use_1k)
{
    const QByteArray packet = build_packet(seq, data, use_1k);
    m_serial.write(reinterpret_cast<const std::uint8_t *>(packet.constData()),
                   static_cast<std::size_t>(packet.size()));
}

bool YmodemSender::wait_for_char(std::uint8_t expected, double timeout_s, std::optional<int> max_garbage)
{
    // One deadline covers the whole wait, so unexpected bytes do not extend it.
    const auto deadline = now() + toNanoseconds(timeout_s);
    int garbage = 0;
    for (;;) {
        const auto left = deadline - now();
        if (left <= std::chrono::nanoseconds::zero())
            return false;
        const std::optional<std::uint8_t> byte = m_serial.read_byte(left);
        if (!byte)
            continue; // the clock decides whether the time is over
        if (*byte == expected)
            return true;
        // Every other byte counts, a NAK included, so a refused packet fails by time-out or by
        // this limit. With a limit of 50 the 51st such byte ends the wait; without a limit only
        // the clock does.
        ++garbage;
        if (max_garbage && garbage > *max_garbage) {
            std::printf("[Ymodem] Error: Received too much garbage data (%d bytes). Device might be in APP mode.\n",
                        garbage);
            std::fflush(stdout);
            return false;
        }
    }
}

std::optional<std::uint8_t> YmodemSender::read_byte(double timeout_s)
{
    // Unlike wait_for_char(), this hands back whichever byte comes first, so the caller can tell
    // ACK from NAK.
    const auto deadline = now() + toNanoseconds(timeout_s);
    for (;;) {
        const auto left = deadline - now();
        if (left <= std::chrono::nanoseconds::zero())
            return std::nullopt;
        if (const auto byte = m_serial.read_byte(left))
            return byte;
    }
}

YmodemSender::Result YmodemSender::send_file(const QString &file_path)
{
    const auto fail = [](const QString &message) { return Result{false, message}; };
    const QFileInfo info(file_path);
    if (!info.exists())
        return fail(QStringLiteral("File not found: ") + file_path);

    // Opened once, before the handshake: block 0 carries the size of the very file that is
    // sent, even if the path is replaced meanwhile.
    QFile file(file_path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot open ") + file_path + QStringLiteral(": ") + file.errorString());
    const qint64 size = file.size();
    const QString name = info.fileName();

    try {
        // Stale bytes would count towards the garbage limit, and a 'C' among them would pass for
        // the handshake.
        m_serial.discard_input();
        if (!wait_for_char(CRC_C, 60, 500))
            return fail(QStringLiteral("Handshake Failed (Too much garbage or timeout)"));

        send_packet(0, header_block(name, size), false);
        if (!wait_for_char(ACK, 10, 100))
            return fail(QStringLiteral("Header NAK"));
        // After acknowledging block 0 the receiver sends a second 'C' to ask for the data; sending
        // earlier would break the order of the exchange.
        if (!wait_for_char(CRC_C, 10, 100))
            return fail(QStringLiteral("Header CRC Wait timeout"));

        int seq = 1;
        qint64 confirmed = 0;
        QByteArray block(kDataSize, kPad);
        while (!m_abort.load()) {
            const qint64 got = file.read(block.data(), kDataSize);
            if (got < 0)
                return fail(file.errorString());
            if (got == 0)
                break;
            // The buffer is reused, so a short last read leaves bytes of the previous block behind
            // it. For a 2500-byte file the third read gets 452 bytes and 572 are overwritten with
            // padding.
            if (got < kDataSize)
                std::fill(block.begin() + got, block.end(), kPad);
            send_packet(seq, block, true);
            if (!wait_for_char(ACK, 10, 50))
                return fail(QStringLiteral("Packet %1 NAK or Garbage detected").arg(seq));
            // Counts whole blocks, padding included: 2500 bytes end at 3072, which the minimum
            // below brings back to 2500.
            confirmed += kDataSize;
            // Block 0 used number 0, so data starts at 1 and returns to 0 after 255. The failure
            // message shows this wrapped number.
            seq = (seq + 1) % 256;
            if (m_callback)
                m_callback(std::min(confirmed, size), size);
        }
        file.close();

        // The loop ends at the end of the file or on an abort; checking the flag again also
        // catches an abort set after the last block.
        if (m_abort.load()) {
            const std::uint8_t cancel[2] = {CAN, CAN};
            m_serial.write(cancel, 2);
            return fail(QStringLiteral("Aborted by user"));
        }

        const std::uint8_t eot = EOT;
        m_serial.write(&eot, 1);
        // An ACK goes straight on, a NAK asks for EOT again, and silence leaves an empty optional
        // that equals neither and is reported as None.
        const std::optional<std::uint8_t> answer = read_byte(2);
        if (answer == NAK) {
            m_serial.write(&eot, 1);
            if (!wait_for_char(ACK, 10, 50))
                return fail(QStringLiteral("EOT 2nd ACK Failed"));
        } else if (answer != ACK) {
            return fail(QStringLiteral("EOT Unexpected response: ") + byte_text(answer));
        }

        if (!wait_for_char(CRC_C, 10, 50))
            return fail(QStringLiteral("Final Session 'C' Timeout"));
        // A block 0 with an empty name tells a batch receiver that no further file follows.
        send_packet(0, QByteArray(kBlock0Size, '\0'), false);
        if (!wait_for_char(ACK, 10, 50))
            return fail(QStringLiteral("Final Session ACK Failed"));
        return Result{true, QStringLiteral("Success")};
    } catch (const std::exception &e) {
        return fail(errorText(e));
    }
}
