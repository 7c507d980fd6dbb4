// YmodemSender against a scripted receiver in virtual time: packet bytes, the waits with
// their limits and time-outs, the EOT answers, abort and whole transfers.
#include "image_files.h"
#include "stdout_capture.h"
#include "virtual_receiver.h"
#include "ymodem_sender.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <utility>

namespace {

QByteArray fromHex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// The seed comes from the size, so images of different sizes get different seeds, and size 0 gets
// seed 1. The cast and the product wrap modulo 2^32. The leading :: is required: inside this
// namespace the one-argument function hides the global one that takes a seed.
QByteArray pattern(qsizetype size)
{
    return ::pattern(size, static_cast<quint32>(size) * 2654435761u + 1);
}

// Records the progress reports of a transfer as pairs of current and total bytes, in call order.
struct Progress
{
    QList<std::pair<qint64, qint64>> calls;
    YmodemSender::Callback callback()
    {
        // The lambda holds a pointer to this object, so the Progress must stay in place and
        // outlive the sender that was given the callback.
        return [this](qint64 c, qint64 t) { calls.append({c, t}); };
    }
};

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. The class has no fields: a test that needs a receiver and a sender builds its own,
// so no row depends on an earlier one.
class TestYmodemSender : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The values are those of CRC-16 with polynomial 0x1021, start value 0, no bit reflection and
    // no final XOR.
    void crc_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("crc");
        QTest::newRow("check value") << QByteArray("123456789") << 0x31C3;
        // With a start value of 0, zero bytes leave the register at 0. Any other start value would
        // show up in this row.
        QTest::newRow("128 zero bytes") << QByteArray(128, '\0') << 0;
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("one 0xFF") << fromHex("ff") << 0x1EF0;
        QTest::newRow("A") << QByteArray("A") << 0x58E5;
    }
    void crc()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, crc);
        QCOMPARE(YmodemSender::calc_crc(reinterpret_cast<const std::uint8_t *>(data.constData()),
                                        static_cast<std::size_t>(data.size())),
                 crc);
    }

    // The head is the type byte (01 for 128 data bytes, 02 for 1024), the sequence number and its
    // complement, so sequence 1 gives 01 fe. An empty tail means that the row states no CRC bytes
    // of its own; packet() then compares them with calc_crc alone.
    void packet_data()
    {
        QTest::addColumn<int>("seq");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("use1k");
        QTest::addColumn<QByteArray>("head");   // first three bytes
        QTest::addColumn<QByteArray>("tail");   // CRC bytes
        QTest::newRow("end block") << 0 << QByteArray(128, '\0') << false << fromHex("0100ff") << fromHex("0000");
        QTest::newRow("block 1, 1K") << 1 << QByteArray(1024, '\x1a') << true << fromHex("0201fe")
                                     << QByteArray();
        QTest::newRow("sequence 255") << 255 << QByteArray(1024, '\0') << true << fromHex("02ff00") << fromHex("0000");
        // Only the low eight bits of the sequence number are sent: 256 becomes 00 with complement
        // ff. Files of more than 255 blocks depend on this.
        QTest::newRow("sequence 256 wraps to 0") << 256 << QByteArray(1024, '\0') << true << fromHex("0200ff")
                                                 << fromHex("0000");
        QTest::newRow("check value in a 128 block") << 3 << QByteArray("123456789").leftJustified(128, '\0')
                                                    << false << fromHex("0103fc") << QByteArray();
    }
    void packet()
    {
        QFETCH(int, seq);
        QFETCH(QByteArray, data);
        QFETCH(bool, use1k);
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, tail);
        const QByteArray p = YmodemSender::build_packet(seq, data, use1k);
        // Three head bytes, the data and two CRC bytes: 3 + 1024 + 2 = 1029, or 3 + 128 + 2 = 133.
        QCOMPARE(p.size(), use1k ? 1029 : 133);
        QCOMPARE(p.left(3), head);
        QCOMPARE(p.mid(3, data.size()), data);
        const std::uint16_t crc = YmodemSender::calc_crc(reinterpret_cast<const std::uint8_t *>(data.constData()),
                                                         static_cast<std::size_t>(data.size()));
        // The CRC goes out high byte first and covers the data only, not the three head bytes. The
        // cast is needed where char is signed, since a byte such as 0xC3 would otherwise compare
        // as a negative number.
        QCOMPARE(static_cast<std::uint8_t>(p.at(p.size() - 2)), crc >> 8);
        QCOMPARE(static_cast<std::uint8_t>(p.at(p.size() - 1)), crc & 0xFF);
        if (!tail.isEmpty())
            QCOMPARE(p.right(2), tail);
    }

    void headerBlock_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QByteArray>("expected"); // before the NUL padding
        // The length is given because the text contains a NUL: 6 name bytes, the NUL and 5 digits
        // make 12. The literal is split after \0 because the digits that follow would otherwise be
        // read as part of an octal escape.
        QTest::newRow("plain") << "fw.bin" << qint64(51200) << QByteArray("fw.bin\0" "51200", 12);
        QTest::newRow("empty file") << "e.bin" << qint64(0) << QByteArray("e.bin\0" "0", 7);
        // The name takes 13 bytes in UTF-8. With the NUL, the digit and the literal's own closing
        // NUL that makes 16.
        QTest::newRow("UTF-8 name") << QString::fromUtf8("固件-ü.bin") << qint64(7)
                                    << QByteArray("\xe5\x9b\xba\xe4\xbb\xb6-\xc3\xbc.bin\0" "7", 16);
        // 120 ASCII bytes fit beside NUL, "12345" and NUL only as 121: cut to 121.
        QTest::newRow("long ASCII name") << QString(130, 'a') << qint64(12345)
                                         << QByteArray(121, 'a') + QByteArray("\0" "12345", 6);
        // Three-byte characters: 121 bytes of room hold 40 whole ones (120 bytes).
        QTest::newRow("long name cut at a character") << QString(50, QChar(0x56FA)) << qint64(12345)
                                                      << QString(40, QChar(0x56FA)).toUtf8()
                                                             + QByteArray("\0" "12345", 6);
    }
    void headerBlock()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QByteArray, expected);
        const QByteArray block = YmodemSender::header_block(name, size);
        QCOMPARE(block.size(), 128);
        QCOMPARE(block.left(expected.size()), expected);
        // The rest of the block must be NUL up to byte 128, so nothing follows the size and the
        // size itself is terminated.
        QCOMPARE(block.mid(expected.size()), QByteArray(128 - expected.size(), '\0'));
    }

    // The expected texts follow Python's notation for a bytes object of length one. Bytes 0x20 to
    // 0x7E stand for themselves, except that the backslash is doubled and a single quote switches
    // the enclosing quotes to double ones. Tab, newline and return have short escapes; the other
    // bytes become \x with two lower-case hex digits.
    void byteText_data()
    {
        QTest::addColumn<int>("byte"); // -1: none
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << -1 << "None";
        QTest::newRow("CAN") << 0x18 << "b'\\x18'";
        QTest::newRow("C") << 0x43 << "b'C'";
        QTest::newRow("quote") << 0x27 << "b\"'\"";
        QTest::newRow("backslash") << 0x5C << "b'\\\\'";
        QTest::newRow("tab") << 0x09 << "b'\\t'";
        QTest::newRow("newline") << 0x0A << "b'\\n'";
        QTest::newRow("return") << 0x0D << "b'\\r'";
        QTest::newRow("blank") << 0x20 << "b' '";
        QTest::newRow("tilde") << 0x7E << "b'~'";
        QTest::newRow("DEL") << 0x7F << "b'\\x7f'";
        QTest::newRow("high") << 0xAB << "b'\\xab'";
        QTest::newRow("NUL") << 0x00 << "b'\\x00'";
    }
    void byteText()
    {
        QFETCH(int, byte);
        QFETCH(QString, text);
        // The table column is an int so that -1 can mean no byte. It has to be tested before the
        // cast, which would turn -1 into 0xFF.
        const auto b = byte < 0 ? std::nullopt : std::optional<std::uint8_t>(static_cast<std::uint8_t>(byte));
        QCOMPARE(YmodemSender::byte_text(b), text);
    }

    // Each wait of a transfer of a 2048-byte file: its garbage limit and limit + 1, its
    // time-out just met and just missed, and the answers to the first EOT.
    void waits_data()
    {
        // The stage is the key under which waits() stores the changed behaviour in the receiver;
        // an empty stage leaves every wait at the receiver's defaults. Garbage, delay and never
        // then have no effect, and only the EOT answer varies.
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("garbage");
        QTest::addColumn<double>("delay");
        QTest::addColumn<bool>("never");
        QTest::addColumn<int>("eotAnswer"); // -1: no answer
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("printed");   // count in the garbage line; 0: nothing printed
        QTest::addColumn<double>("seconds"); // virtual seconds at the end; < 0: not checked

        const int ack = YmodemSender::ACK;
        const QString ok = QStringLiteral("Success");
        // Garbage and time-out share this message. The printed count and the elapsed seconds tell
        // them apart: 501 garbage bytes print a line, while a late or missing C prints nothing and
        // ends at 60 s.
        const QString hs = QStringLiteral("Handshake Failed (Too much garbage or timeout)");
        QTest::newRow("clean") << "" << 0 << 0.001 << false << ack << ok << 0 << -1.0;
        QTest::newRow("handshake 500 garbage") << "handshake" << 500 << 0.001 << false << ack << ok << 0 << -1.0;
        QTest::newRow("handshake 501 garbage") << "handshake" << 501 << 0.001 << false << ack << hs << 501 << -1.0;
        QTest::newRow("handshake C at 59.9 s") << "handshake" << 0 << 59.9 << false << ack << ok << 0 << -1.0;
        QTest::newRow("handshake C at 60.1 s") << "handshake" << 0 << 60.1 << false << ack << hs << 0 << 60.0;
        QTest::newRow("handshake silent") << "handshake" << 0 << 0.001 << true << ack << hs << 0 << 60.0;
        QTest::newRow("header 100 garbage") << "headerAck" << 100 << 0.001 << false << ack << ok << 0 << -1.0;
        QTest::newRow("header 101 garbage") << "headerAck" << 101 << 0.001 << false << ack << "Header NAK" << 101 << -1.0;
        // The wait for the ACK lasts ten seconds; the remainder is virtual time spent in the steps
        // before it. The other rows with a little over ten seconds are built the same way.
        QTest::newRow("header no ACK") << "headerAck" << 0 << 0.001 << true << ack << "Header NAK" << 0 << 10.002;
        QTest::newRow("header C 100 garbage") << "headerC" << 100 << 0.001 << false << ack << ok << 0 << -1.0;
        QTest::newRow("header C 101 garbage") << "headerC" << 101 << 0.001 << false << ack
                                              << "Header CRC Wait timeout" << 101 << -1.0;
        QTest::newRow("header C late") << "headerC" << 0 << 10.5 << false << ack << "Header CRC Wait timeout" << 0
                                       << 10.002;
        // The garbage bytes of this stage are NAKs. A NAK does not cause the block to be sent
        // again; it counts towards the limit of 50, and an ACK after the fiftieth still completes
        // the block.
        QTest::newRow("block 50 NAKs") << "dataAck" << 50 << 0.001 << false << ack << ok << 0 << -1.0;
        QTest::newRow("block 51 NAKs") << "dataAck" << 51 << 0.001 << false << ack
                                       << "Packet 1 NAK or Garbage detected" << 51 << -1.0;
        QTest::newRow("block no ACK") << "dataAck" << 0 << 0.001 << true << ack << "Packet 1 NAK or Garbage detected"
                                      << 0 << 10.003;
        // A NAK to the first EOT is a normal answer: the sender repeats the EOT and then waits for
        // an ACK. Another answer, or none, ends the transfer with the byte written in the message
        // as byte_text() gives it.
        QTest::newRow("EOT NAK, then ACK") << "" << 0 << 0.001 << false << int(YmodemSender::NAK) << ok << 0 << -1.0;
        QTest::newRow("EOT answered CAN") << "" << 0 << 0.001 << false << int(YmodemSender::CAN)
                                          << "EOT Unexpected response: b'\\x18'" << 0 << -1.0;
        QTest::newRow("EOT answered C") << "" << 0 << 0.001 << false << int(YmodemSender::CRC_C)
                                        << "EOT Unexpected response: b'C'" << 0 << -1.0;
        // The first EOT gets about two seconds for its answer, much less than the ten of the
        // neighbouring waits.
        QTest::newRow("EOT unanswered") << "" << 0 << 0.001 << false << -1 << "EOT Unexpected response: None" << 0
                                        << 2.005;
        // The eot2Ack rows need NAK as the first answer, because the second EOT and its wait are
        // reached only that way.
        QTest::newRow("EOT 2nd ACK 50 garbage") << "eot2Ack" << 50 << 0.001 << false << int(YmodemSender::NAK) << ok
                                                << 0 << -1.0;
        QTest::newRow("EOT 2nd ACK 51 garbage") << "eot2Ack" << 51 << 0.001 << false << int(YmodemSender::NAK)
                                                << "EOT 2nd ACK Failed" << 51 << -1.0;
        QTest::newRow("EOT 2nd ACK missing") << "eot2Ack" << 0 << 0.001 << true << int(YmodemSender::NAK)
                                             << "EOT 2nd ACK Failed" << 0 << 10.006;
        QTest::newRow("final C 51 garbage") << "finalC" << 51 << 0.001 << false << ack
                                            << "Final Session 'C' Timeout" << 51 << -1.0;
        QTest::newRow("final C missing") << "finalC" << 0 << 0.001 << true << ack << "Final Session 'C' Timeout" << 0
                                         << 10.005;
        QTest::newRow("final ACK 50 garbage") << "finalAck" << 50 << 0.001 << false << ack << ok << 0 << -1.0;
        QTest::newRow("final ACK 51 garbage") << "finalAck" << 51 << 0.001 << false << ack
                                              << "Final Session ACK Failed" << 51 << -1.0;
        QTest::newRow("final ACK missing") << "finalAck" << 0 << 0.001 << true << ack << "Final Session ACK Failed"
                                           << 0 << 10.005;
    }
    void waits()
    {
        QFETCH(QString, stage);
        QFETCH(int, garbage);
        QFETCH(double, delay);
        QFETCH(bool, never);
        QFETCH(int, eotAnswer);
        QFETCH(QString, message);
        QFETCH(int, printed);
        QFETCH(double, seconds);

        QTemporaryDir dir;
        const QString path = dir.filePath("fw.bin");
        // 2048 bytes make exactly two blocks, which the packet limit further down relies on.
        QVERIFY(writeFile(path, pattern(2048)));
        VirtualReceiver rx;
        VirtualReceiver::Stage s;
        s.garbage = garbage;
        // In the block stage the unwanted byte is a NAK, to show that it is counted like any
        // other. Elsewhere it is an x, which none of the waits accepts as an answer.
        s.garbageByte = stage == "dataAck" ? YmodemSender::NAK : 'x';
        s.delay_s = delay;
        s.never = never;
        if (!stage.isEmpty())
            rx.stages.insert(stage, s);
        rx.eotAnswer = eotAnswer < 0 ? std::nullopt : std::optional<std::uint8_t>(static_cast<std::uint8_t>(eotAnswer));
        rx.begin();
        // The empty callback shows that a transfer runs without progress reports. The receiver
        // also supplies the clock, so the sender's time-outs are measured in the receiver's
        // virtual seconds.
        YmodemSender sender(rx, {}, rx.clockFunction());

        StdoutCapture out;
        const YmodemSender::Result result = sender.send_file(path);
        const QString text = out.take();

        QCOMPARE(result.message, message);
        QCOMPARE(result.success, message == "Success");
        // The garbage line is printed only when a limit is exceeded. Garbage within the limit and
        // plain time-outs must leave stdout empty.
        if (printed > 0) {
            QCOMPARE(text, QStringLiteral("[Ymodem] Error: Received too much garbage data (%1 bytes). "
                                          "Device might be in APP mode.\n")
                               .arg(printed));
        } else {
            QCOMPARE(text, QString());
        }
        if (seconds >= 0)
            QVERIFY2(qAbs(rx.seconds() - seconds) < 0.0015, qPrintable(QString::number(rx.seconds(), 'f', 6)));
        // A wait that runs out waits on the port: one read per time-out, no spinning.
        QVERIFY2(rx.reads < 2048 + 600, qPrintable(QString::number(rx.reads)));
        // No block is sent twice, and nothing follows a failure.
        QVERIFY(rx.dataPackets().size() <= 2);
        // A failed wait ends without sending CAN, unlike an abort, which writes two of them. The
        // check for an empty list is needed because last() must not be called on one, and a failed
        // handshake may have written nothing.
        if (!result.success && !rx.writes.isEmpty())
            QVERIFY(!rx.writes.last().startsWith(QByteArray(1, char(YmodemSender::CAN))));
        // A second EOT only after a NAK.
        const auto eots = std::count(rx.writes.cbegin(), rx.writes.cend(), QByteArray(1, char(YmodemSender::EOT)));
        // The count is checked only on success, since a failed transfer may stop before the first
        // EOT.
        if (result.success)
            QCOMPARE(eots, eotAnswer == YmodemSender::NAK ? 2 : 1);
        // Pending input is discarded once per transfer. Discarding again later could throw away an
        // answer that has already arrived.
        QCOMPARE(rx.discards, 1);
    }

    void timeoutWaitsOnThePort()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("fw.bin");
        QVERIFY(writeFile(path, pattern(10)));
        VirtualReceiver rx;
        // This receiver sends no garbage and never sends its C, so the handshake can end only by
        // time-out.
        rx.stages.insert("handshake", VirtualReceiver::Stage{0, 'x', 0.0, true});
        rx.begin();
        YmodemSender sender(rx, {}, rx.clockFunction());
        QVERIFY(!sender.send_file(path).success);
        // A loop of short reads would reach the same 60 s but with a higher count here.
        QCOMPARE(rx.reads, 1); // the whole 60 s in one wait
        QCOMPARE(rx.seconds(), 60.0);
    }

    // The sizes lie around the block limits: no data block at all, one padded block, one full
    // block, a second block holding a single byte, and two full ones. The last row needs 301
    // blocks, so the sequence number wraps past 255.
    void transfer_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("empty") << qint64(0);
        QTest::newRow("1 byte") << qint64(1);
        QTest::newRow("1024") << qint64(1024);
        QTest::newRow("1025") << qint64(1025);
        QTest::newRow("2048") << qint64(2048);
        QTest::newRow("300 blocks and a bit") << qint64(300 * 1024 + 7);
    }
    void transfer()
    {
        QFETCH(qint64, size);
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromUtf8("bild-ä.bin"));
        const QByteArray data = pattern(size);
        QVERIFY(writeFile(path, data));
        VirtualReceiver rx;
        rx.begin();
        Progress progress;
        YmodemSender sender(rx, progress.callback(), rx.clockFunction());
        const YmodemSender::Result result = sender.send_file(path);
        QCOMPARE(result.message, QStringLiteral("Success"));
        QVERIFY(result.success);

        QCOMPARE(rx.writes.first(), YmodemSender::build_packet(0, YmodemSender::header_block(QString::fromUtf8("bild-ä.bin"), size), false));
        // A second check of block 0 that does not use header_block(). It skips the three head
        // bytes; the name in UTF-8 takes 11 bytes and its NUL makes 12.
        QVERIFY(rx.writes.first().mid(3).startsWith(QByteArray("bild-\xc3\xa4.bin\0", 12) + QByteArray::number(size) + '\0'));
        const QList<QByteArray> packets = rx.dataPackets();
        // Rounds up to whole blocks: 1025 bytes give 2048 / 1024 = 2, and an empty file gives 0.
        QCOMPARE(packets.size(), (size + 1023) / 1024);
        QByteArray received;
        QList<std::pair<qint64, qint64>> expectedCalls;
        for (int i = 0; i < packets.size(); ++i) {
            const QByteArray &p = packets[i];
            QCOMPARE(p.size(), 1029);
            // Block 0 was the header, so data starts at sequence 1. At i = 255 the number is 0 and
            // its complement 255; the last of 301 blocks carries 45 and 210.
            QCOMPARE(static_cast<std::uint8_t>(p.at(1)), (i + 1) % 256);
            QCOMPARE(static_cast<std::uint8_t>(p.at(2)), 255 - (i + 1) % 256);
            received += p.mid(3, 1024);
            // Progress counts bytes of the file without the padding. For 1025 bytes the reports
            // are 1024 and then 1025, not 2048.
            expectedCalls.append({std::min<qint64>((i + 1) * 1024, size), size});
        }
        QCOMPARE(received.left(size), data);
        // The last block is filled up with 0x1A. For 1025 bytes that is 1023 bytes of padding,
        // which the receiver can cut off by the size in block 0.
        QCOMPARE(received.mid(size), QByteArray(received.size() - size, '\x1a'));
        // One report per block in order, so an empty file gives none.
        QCOMPARE(progress.calls, expectedCalls);
        // EOT, then the end-of-batch block, and nothing else.
        QCOMPARE(rx.writes.size(), 1 + packets.size() + 2);
        QCOMPARE(rx.writes.at(rx.writes.size() - 2), QByteArray(1, char(YmodemSender::EOT)));
        // The end-of-batch block has sequence 0 and an empty name. Its 128 zero bytes have CRC 0,
        // hence 130 zeros after the head.
        QCOMPARE(rx.writes.last(), fromHex("0100ff") + QByteArray(130, '\0'));
    }

    // A file that cannot be found ends the call before the port is used: no input is discarded,
    // nothing is read and nothing is written.
    void missingFile()
    {
        VirtualReceiver rx;
        rx.begin();
        YmodemSender sender(rx, {}, rx.clockFunction());
        const YmodemSender::Result result = sender.send_file("/nonexistent/dir/fw.bin");
        QVERIFY(!result.success);
        QCOMPARE(result.message, QStringLiteral("File not found: /nonexistent/dir/fw.bin"));
        QCOMPARE(rx.writes.size(), 0);
        QCOMPARE(rx.discards, 0);
        QCOMPARE(rx.reads, 0);
    }

    // The file is opened before the handshake: a replacement on disk while the sender waits
    // for the receiver changes neither the size in block 0 nor the bytes sent.
    void imageReplacedDuringHandshake()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("fw.bin");
        const QByteArray original = pattern(3000);
        QVERIFY(writeFile(path, original));
        VirtualReceiver rx;
        // Runs inside the sender's first read, during the wait for the receiver's C. The old file
        // is removed before the rename because QFile::rename does not overwrite an existing file.
        rx.onFirstRead = [&] {
            const QString fresh = dir.filePath("fresh.bin");
            writeFile(fresh, pattern(5000));
            QFile::remove(path);
            QFile::rename(fresh, path);
        };
        rx.begin();
        YmodemSender sender(rx, {}, rx.clockFunction());
        QVERIFY(sender.send_file(path).success);
        // Shows that the replacement really took place. The results inside the lambda are not
        // checked, and without the swap the rest of the test would prove nothing.
        QCOMPARE(QFileInfo(path).size(), 5000);
        QVERIFY(rx.writes.first().mid(3).startsWith(QByteArray("fw.bin\0" "3000\0", 12)));
        QByteArray received;
        for (const QByteArray &p : rx.dataPackets())
            received += p.mid(3, 1024);
        QCOMPARE(received.left(3000), original);
        // 3000 bytes need 3 blocks; the replacement would have needed 5.
        QCOMPARE(rx.dataPackets().size(), 3);
    }

    void abort_data()
    {
        QTest::addColumn<int>("abortAfterBlocks"); // -1: before the call
        QTest::newRow("before the call") << -1;
        QTest::newRow("after block 1") << 1;
    }
    void abort()
    {
        QFETCH(int, abortAfterBlocks);
        QTemporaryDir dir;
        const QString path = dir.filePath("fw.bin");
        QVERIFY(writeFile(path, pattern(4096)));
        VirtualReceiver rx;
        rx.begin();
        // The callback has to reach the sender it is being passed to, so it goes through a pointer
        // that is set after construction. It is valid in time because reports come only during
        // send_file().
        YmodemSender *senderPtr = nullptr;
        int calls = 0;
        YmodemSender sender(rx, [&](qint64, qint64) {
            // With -1 the count never matches, so in that row the abort comes only from the call
            // before the transfer.
            if (++calls == abortAfterBlocks)
                senderPtr->set_abort();
        }, rx.clockFunction());
        senderPtr = &sender;
        if (abortAfterBlocks < 0)
            sender.set_abort();
        const YmodemSender::Result result = sender.send_file(path);
        QVERIFY(!result.success);
        QCOMPARE(result.message, QStringLiteral("Aborted by user"));
        // The abort takes effect before the next block: after block 1 of 4, block 2 is not sent.
        // An abort before the call lets no data block out.
        QCOMPARE(rx.dataPackets().size(), std::max(0, abortAfterBlocks));
        QCOMPARE(calls, std::max(0, abortAfterBlocks));
        // The receiver is told of the abort by two CAN bytes in a single write, and nothing is
        // written after them.
        QCOMPARE(rx.writes.last(), QByteArray(2, char(YmodemSender::CAN)));
        QCOMPARE(static_cast<std::uint8_t>(rx.writes.first().at(0)), YmodemSender::SOH); // block 0 went out
        // The flag outlives the transfer. As the first row shows, send_file() does not reset it at
        // its start either, so a further transfer needs a new sender.
        QVERIFY(sender.abort()); // never cleared
    }

    // Errors of the port and of the callback end the transfer with their own text.
    void errorsBecomeMessages()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("fw.bin");
        QVERIFY(writeFile(path, pattern(4096)));
        VirtualReceiver rx;
        rx.begin();
        // Throws at the report for the second block, 2048 of 4096 bytes. The exception must not
        // leave send_file(): its what() text becomes the message, and the third block is not sent.
        YmodemSender sender(rx, [](qint64 current, qint64) {
            if (current >= 2048)
                throw std::runtime_error("write to port /dev/ttyACM0 timed out");
        }, rx.clockFunction());
        const YmodemSender::Result result = sender.send_file(path);
        QVERIFY(!result.success);
        QCOMPARE(result.message, QStringLiteral("write to port /dev/ttyACM0 timed out"));
        QCOMPARE(rx.dataPackets().size(), 2);
    }
};

// The test runs on a QCoreApplication and needs no display. The .moc include after it is required
// because a class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestYmodemSender)
#include "tst_ymodem_sender.moc"
