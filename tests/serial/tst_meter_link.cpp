// The client's side of the serial link against the simulated meter on a pseudo-terminal:
// the port adapter, the request/response client and the stream parser, end to end.
#include "calibration_protocol.h"
#include "calibration_limits.h"
#include "frame_reader.h"
#include "meter_simulator.h"
#include "serial_port.h"
#include "serial_protocol_client.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QTest>
#include <QThread>

#include <cmath>

namespace {

// Used for opening the port in these tests and again as the rate the simulator must have logged,
// so the two cannot drift apart.
constexpr qint32 BAUD = 1500000;

// Upper-case hex without separators, the form in which the simulator logs payloads, such as C33C.
QString hex(const Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()))
        .toHex()
        .toUpper();
}

// Rounds a value to 32-bit float, as the calibration payload stores it. 1.02 has no exact float
// form and comes back as about 1.01999998, so a comparison with the plain double would fail.
double f32(double v) { return double(float(v)); }

// One row of the simulator's dump: the codes as sent, plus whether the sample counts as valid.
struct DumpSample
{
    int range, v, c, ref;
    bool valid;
};

// timestamp_us -> sample, from the simulator's dump.
QHash<quint64, DumpSample> readDump(const QString &path)
{
    // An unreadable file gives an empty hash, which the caller notices at its first lookup.
    QHash<quint64, DumpSample> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    file.readLine(); // header
    while (!file.atEnd()) {
        const QList<QByteArray> f = file.readLine().trimmed().split(',');
        // Rows without exactly nine fields are skipped, which also keeps the indexes up to 7 below
        // in range.
        if (f.size() != 9)
            continue;
        // The timestamp is the key, so a repeated one would replace the earlier sample.
        out.insert(f[1].toULongLong(),
                   DumpSample{f[3].toInt(), f[4].toInt(), f[5].toInt(), f[6].toInt(), f[7] == "1"});
    }
    return out;
}

// Lists the logged requests as "COMMAND#sequence" in log order, so that one comparison covers the
// names, their order and their numbering.
QStringList requestCommands(const MeterSimulator &sim)
{
    QStringList out;
    for (const QJsonObject &r : sim.events(QStringLiteral("request")))
        out << r.value(QStringLiteral("command")).toString() + QLatin1Char('#')
                   + QString::number(r.value(QStringLiteral("sequence")).toInt());
    return out;
}

} // namespace

// The tests run a simulator of their own, open its pseudo-terminal, drop pending input and then
// drive the link. What the client received is compared with what the simulator logged, and that
// log is read after the simulator has ended. A method ending in _data supplies the rows for the
// test of the same name.
class TestMeterLink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // CAL_GET and CAL_SET (and the range and reset commands) through the client while the
    // meter streams; the simulator saw the requests and the baud rate the client set.
    void calibrationWhileStreaming()
    {
        MeterSimulator sim;
        QVERIFY2(sim.start({"--duration", "30"}), qPrintable(sim.errorString()));
        SerialPortAdapter port;
        port.open(sim.devicePath(), BAUD, 0.01, 1.0);
        port.reset_input_buffer();
        SerialProtocolClient client(port);

        const CalibrationValues neutral(1.0, 0.0, 1.0, 0.0, 1.0, 0.0);
        // Half a second and no retry. A retry would repeat the sequence number and show up as a
        // second CAL_GET#1 in the request list below.
        ControlFrame reply = client.transact(Command::CAL_GET, {}, {0.5, 0});
        QCOMPARE(decode_calibration_payload(reply.payload()).values(), neutral);

        const CalibrationValues wanted(1.02, -3.5, 0.98, 12.25, 1.013, -250.0);
        const Bytes setPayload = pack_calibration_payload(wanted);
        // Let frames pile up unread (three frames' worth of bytes waiting): the answer then
        // lies behind them in the stream.
        client.clear_adc();
        QElapsedTimer piling;
        piling.start();
        // The time limit ends the wait if the stream stalls.
        while (port.in_waiting() < 3 * 711 && piling.elapsed() < 5000)
            QThread::msleep(5);
        reply = client.transact(Command::CAL_SET, setPayload);
        // The client had no stored frames before the exchange, so these were met on the way to the
        // answer and kept, not thrown away.
        QVERIFY2(client.adc_frames.size() >= 3, qPrintable(QString::number(client.adc_frames.size())));
        // The gains need rounding to float; -3.5, 12.25 and -250.0 are exact in binary and stay as
        // they are.
        const CalibrationValues stored(f32(1.02), -3.5, f32(0.98), 12.25, f32(1.013), -250.0);
        QCOMPARE(decode_calibration_payload(reply.payload()).values(), stored);

        reply = client.transact(Command::CAL_GET);
        QCOMPARE(decode_calibration_payload(reply.payload()).values(), stored);
        reply = client.transact(Command::RANGE_SET, Bytes{2});
        QCOMPARE(decode_range_payload(reply.payload()), RangeReadback(2, 2));
        reply = client.transact(Command::RANGE_GET);
        QCOMPARE(decode_range_payload(reply.payload()), RangeReadback(2, 2));
        reply = client.transact(Command::CAL_RESET, pack_reset_payload());
        QCOMPARE(decode_calibration_payload(reply.payload()).values(), neutral);

        // The stream goes on after the exchanges.
        client.clear_adc();
        client.discard_adc_for(0.0);
        // The client's own parser goes on here, as it may hold the start of a frame that an
        // exchange has already taken off the port.
        QVERIFY(!readFrames(port, client.parser, 0.2).empty());
        port.close();
        sim.stop();

        // One entry per exchange also shows that no command was retried.
        QCOMPARE(requestCommands(sim), (QStringList{"CAL_GET#1", "CAL_SET#2", "CAL_GET#3",
                                                    "RANGE_SET#4", "RANGE_GET#5", "CAL_RESET#6"}));
        const QList<QJsonObject> requests = sim.events(QStringLiteral("request"));
        // Index 1 is the CAL_SET and index 5 the CAL_RESET, in the order checked above.
        QCOMPARE(requests.at(1).value(QStringLiteral("payload")).toString(), hex(setPayload));
        QCOMPARE(requests.at(5).value(QStringLiteral("payload")).toString(), QStringLiteral("C33C"));
        QList<int> bauds;
        for (const QJsonObject &b : sim.events(QStringLiteral("baud")))
            bauds << b.value(QStringLiteral("baud")).toInt();
        // One matching entry is enough, whatever other rates were logged. With no entry at all,
        // value() supplies 0 for the message.
        QVERIFY2(bauds.contains(BAUD), qPrintable(QString::number(bauds.value(bauds.size() - 1))));
        QCOMPARE(sim.events(QStringLiteral("response")).size(), 6);
    }

    // Every sample the parser delivers is one the meter sent, frames follow each other
    // without a gap, and the codes are those of the configured waveform. Safe noise bursts
    // and invalid samples do not cost a frame.
    void streamMatchesWhatTheMeterSent_data()
    {
        // The options are appended to the common ones in the test.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("expectInvalid");
        QTest::newRow("clean") << QStringList{} << false;
        QTest::newRow("safe noise and invalid samples")
            << QStringList{"--noise-rate", "0.5", "--safe-noise", "--invalid-rate", "0.02"} << true;
    }
    void streamMatchesWhatTheMeterSent()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, expectInvalid);
        MeterSimulator sim;
        // No frame is dropped for a slow reader, so the stream has no gaps.
        QVERIFY2(sim.start(QStringList{"--duration", "30", "--current", "const:150",
                                       "--voltage", "const:5.0", "--noise", "1:2", "--seed", "7",
                                       "--max-backlog", "100000000"}
                               + options,
                           true),
                 qPrintable(sim.errorString()));
        SerialPortAdapter port;
        port.open(sim.devicePath(), BAUD, 0.01, 1.0);
        port.reset_input_buffer();
        MixedStreamParser parser;
        const std::vector<ADCFrame> frames = readFrames(port, parser, 1.0);
        port.close();
        sim.stop();

        // A frame spans 10 ms, so one second brings about 100. Half of that leaves room for a slow
        // start and still gives the loop below plenty to check.
        QVERIFY2(frames.size() >= 50, qPrintable(QString::number(frames.size())));
        const QHash<quint64, DumpSample> dump = readDump(sim.dumpPath());
        int invalid = 0;
        // The first frame may be cut by the discard of pending input: judge from the second.
        for (std::size_t f = 1; f < frames.size(); ++f) {
            const ADCFrame &frame = frames[f];
            // 100 samples at 100 us make 10000 us. A single lost frame would show as a step of
            // 20000.
            QCOMPARE(frame.timestamp_us(), frames[f - 1].timestamp_us() + 10000);
            QCOMPARE(frame.sample_count(), 100);
            const std::vector<ADCSample> samples = unpack_adc_samples(frame);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                // The frame's timestamp is that of its first sample: in a frame at 50000, sample 3
                // has the time 50300.
                const quint64 t = frame.timestamp_us() + 100 * i;
                QVERIFY2(dump.contains(t), qPrintable(QString::number(t)));
                const DumpSample &d = dump[t];
                const ADCSample &s = samples[i];
                // This comes before the validity check, since invalid samples must also arrive
                // with the codes the meter sent.
                QCOMPARE(s, (ADCSample{d.range, d.v, d.c, d.ref}));
                if (!d.valid) {
                    ++invalid;
                    continue;
                }
                // 5 V and 150 uA on the Low range (0.29296875 uA per code), noise 2 LSB.
                QCOMPARE(s.range, 1);
                QCOMPARE(s.voltage_adc, 621);
                QCOMPARE(s.reference_adc, 2048);
                // 150 / 0.29296875 is 512 codes above the zero of 2048, so 2560 is expected. The
                // tolerance is six times the noise: 2548 to 2572 pass.
                QVERIFY2(std::abs(s.current_adc - 2048 - 512) <= 12, qPrintable(QString::number(s.current_adc)));
            }
        }
        // Checks both ways: the clean row must have no invalid sample, the other at least one.
        QCOMPARE(invalid > 0, expectInvalid);
        // Without a stop event value(0) gives an empty object, whose count of 0 fails the next
        // check.
        const QJsonObject stop = sim.events(QStringLiteral("stop")).value(0);
        // Not an equality: the meter may have sent frames that were discarded on opening or were
        // still unread at the end.
        QVERIFY(stop.value(QStringLiteral("frames_sent")).toInt() >= int(frames.size()));
        if (expectInvalid)
            QVERIFY(stop.value(QStringLiteral("noise_bursts")).toInt() > 0);
    }

    // The meter's refusals and silences reach the caller as the client's typed errors.
    void meterFaults_data()
    {
        // An empty error means the exchange must succeed. The command travels as an int and is
        // cast back in the test.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("requests"); // seen by the meter

        // A status answer ends the exchange at once: one request, although two retries are
        // allowed.
        QTest::newRow("busy") << QStringList{"--busy"} << int(Command::CAL_GET) << QByteArray()
                              << "device returned status 6" << 1;
        // The first attempt plus two retries make three requests.
        QTest::newRow("silent meter, every attempt sent") << QStringList{"--ignore-control"}
            << int(Command::RANGE_GET) << QByteArray() << "RANGE_GET timed out" << 3;
        QTest::newRow("first attempt lost, second answered") << QStringList{"--ignore-first", "1"}
            << int(Command::CAL_GET) << QByteArray() << QString() << 2;
        QTest::newRow("unknown status") << QStringList{"--answer-status", "9"} << int(Command::CAL_GET)
            << QByteArray() << "unknown device status" << 1;
        // The two guard bytes of a valid CAL_RESET, C33C, in the wrong order.
        QTest::newRow("wrong guard") << QStringList{} << int(Command::CAL_RESET)
            << QByteArray::fromHex("3CC3") << "device returned status 4" << 1;
        // Little-endian floats in pairs of gain and offset: 00000040 is a first gain of 2.0, which
        // must be refused; 0000803F is 1.0 and the offsets are 0.
        QTest::newRow("gain out of bounds") << QStringList{} << int(Command::CAL_SET)
            << QByteArray::fromHex("0000004000000000" "0000803F00000000" "0000803F00000000")
            << "device returned status 4" << 1;
        QTest::newRow("range mode out of bounds") << QStringList{} << int(Command::RANGE_SET)
            << QByteArray::fromHex("04") << "device returned status 4" << 1;
        QTest::newRow("fault: a status for one command") << QStringList{"--fault", "CAL_GET=status:5"}
            << int(Command::CAL_GET) << QByteArray() << "device returned status 5" << 1;
        // The #1 limits the fault to the first RANGE_GET. The CAL_GET fault must leave this
        // command alone.
        QTest::newRow("fault: its first request lost, the retry answered")
            << QStringList{"--fault", "RANGE_GET#1=ignore", "--fault", "CAL_GET=busy"}
            << int(Command::RANGE_GET) << QByteArray() << QString() << 2;
    }
    void meterFaults()
    {
        QFETCH(QStringList, options);
        QFETCH(int, command);
        QFETCH(QByteArray, payload);
        QFETCH(QString, error);
        QFETCH(int, requests);

        MeterSimulator sim;
        QVERIFY2(sim.start(QStringList{"--duration", "30"} + options), qPrintable(sim.errorString()));
        SerialPortAdapter port;
        port.open(sim.devicePath(), BAUD, 0.01, 1.0);
        port.reset_input_buffer();
        SerialProtocolClient client(port);
        // Stays empty if transact returns normally, which matches the rows with an empty error.
        QString message;
        try {
            client.transact(static_cast<Command>(command), Bytes(payload.begin(), payload.end()), {0.3, 2});
        } catch (const CalibrationProtocolError &e) {
            message = QString::fromUtf8(e.what());
        }
        QCOMPARE(message, error);
        port.close();
        sim.stop();
        const QList<QJsonObject> seen = sim.events(QStringLiteral("request"));
        QCOMPARE(seen.size(), requests);
        // A retry repeats the request under the same sequence number, so even three attempts show
        // 1 throughout.
        for (const QJsonObject &r : seen)
            QCOMPARE(r.value(QStringLiteral("sequence")).toInt(), 1);
    }

    // The meter vanishes mid-stream: reads and exchanges end with the port error, no hang.
    void vanishedMeterGivesPortError_data()
    {
        QTest::addColumn<bool>("throughClient");
        QTest::newRow("reading the stream") << false;
        QTest::newRow("inside an exchange") << true;
    }
    void vanishedMeterGivesPortError()
    {
        QFETCH(bool, throughClient);
        MeterSimulator sim;
        QVERIFY2(sim.start({"--duration", "30", "--vanish-after", "0.8"}), qPrintable(sim.errorString()));
        SerialPortAdapter port;
        port.open(sim.devicePath(), BAUD, 0.01, 1.0);
        port.reset_input_buffer();
        SerialProtocolClient client(port);

        QString error;
        QElapsedTimer timer;
        timer.start();
        // One short read or exchange may finish before the meter vanishes, so they repeat until
        // the port error comes. The limit turns a missing error into a failure at the check below.
        while (error.isEmpty() && timer.elapsed() < 10000) {
            try {
                if (throughClient)
                    client.transact(Command::CAL_GET, {}, {0.2, 0});
                else
                    (void)readFrames(port, client.parser, 0.05);
            } catch (const SerialPortError &e) {
                error = QString::fromUtf8(e.what());
            } catch (const CalibrationProtocolError &e) {
                // A timeout or another protocol error does not count: the caller must learn that
                // the port is gone.
                QFAIL(qPrintable(QStringLiteral("expected the port error, got: ") + e.what()));
            }
        }
        QVERIFY2(!error.isEmpty(), "no port error after the meter vanished");
        // The test has not called close(), so the adapter must have closed itself on the error.
        QVERIFY(!port.is_open());
        // Waits for the simulator to end by itself; stop() would hide a simulator that failed to
        // vanish.
        QVERIFY(sim.waitForExit(5000));
        QCOMPARE(sim.events(QStringLiteral("vanish")).size(), 1);
        // A later exchange on the closed port must give the same error type, not a timeout.
        QVERIFY_THROWS_EXCEPTION(SerialPortError, client.transact(Command::CAL_GET));
    }
};

// Runs on a core application, without a display. The moc output is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMeterLink)
#include "tst_meter_link.moc"
