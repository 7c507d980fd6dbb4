#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

// The four operations of an open serial port that a YMODEM transfer uses. Waits are
// bounded by the caller's time-out and wait on the port (no spinning); writes are bounded by
// the implementation (a stalled line throws instead of blocking for good). Errors of the
// port are thrown as exceptions derived from std::exception; the sender turns them into a
// failed transfer carrying the exception's text.
class YmodemPort
{
public:
    virtual ~YmodemPort() = default;

    // Drops every received byte not yet read.
    virtual void discard_input() = 0;
    // The next received byte, waiting at most `timeout` for one; nothing when none came.
    virtual std::optional<std::uint8_t> read_byte(std::chrono::nanoseconds timeout) = 0;
    // Writes all bytes in one call, or throws.
    virtual void write(const std::uint8_t *data, std::size_t size) = 0;
};

// Sends one file to a YMODEM receiver (batch mode, CRC, 1024-byte blocks) over a port
// the caller has opened and will close. Used once per flash run, on the flashing thread.
class YmodemSender
{
public:
    // Bytes confirmed so far and the file size; called after each acknowledged data block.
    using Callback = std::function<void(qint64 current, qint64 total)>;
    // Readings of a monotonic clock; the steady clock unless a test injects virtual time.
    using Clock = std::function<std::chrono::nanoseconds()>;

    struct Result
    {
        bool success = false;
        QString message;
    };

    // Control bytes of the exchange.
    static constexpr std::uint8_t SOH = 0x01;
    static constexpr std::uint8_t STX = 0x02;
    static constexpr std::uint8_t EOT = 0x04;
    static constexpr std::uint8_t ACK = 0x06;
    static constexpr std::uint8_t NAK = 0x15;
    static constexpr std::uint8_t CAN = 0x18;
    static constexpr std::uint8_t CRC_C = 0x43;

    // Borrows the port for the sender's lifetime. No I/O.
    explicit YmodemSender(YmodemPort &serial_port, Callback callback = {}, Clock clock = {});

    // One complete transfer; blocks the calling thread until it ends. (true, "Success") or
    // false and the reason.
    Result send_file(const QString &file_path);

    // Cancels the transfer before its next data block (then CAN CAN, "Aborted by user").
    // Safe from any thread; never cleared.
    void set_abort() { m_abort.store(true); }
    bool abort() const { return m_abort.load(); }

    // CRC-16/XMODEM (polynomial 0x1021, initial 0, not reflected, no final XOR).
    static std::uint16_t calc_crc(const std::uint8_t *data, std::size_t size);
    // The packet for `seq`: header, sequence, complement, the data (128 or 1024 bytes, as
    // given), CRC high byte first.
    static QByteArray build_packet(int seq, const QByteArray &data, bool use_1k);
    // Block 0's 128 data bytes: name (UTF-8, cut at a character boundary when too long),
    // NUL, the size in decimal, NUL padding.
    static QByteArray header_block(const QString &file_name, qint64 size);
    // The answer to the first EOT as it appears in messages: None, b'C', b'\x18', b"'" ...
    static QString byte_text(std::optional<std::uint8_t> byte);

private:
    void send_packet(int seq, const QByteArray &data, bool use_1k);
    bool wait_for_char(std::uint8_t expected, double timeout_s, std::optional<int> max_garbage);
    std::optional<std::uint8_t> read_byte(double timeout_s);
    std::chrono::nanoseconds now() const;

    YmodemPort &m_serial;
    Callback m_callback;
    Clock m_clock;
    std::atomic<bool> m_abort{false};
};
