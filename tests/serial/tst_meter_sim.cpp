// The simulated meter's stream switches, checked through the client's adapter and parser,
// so that later tests can rely on them.
#include "calibration_protocol.h"
#include "frame_reader.h"
#include "meter_simulator.h"
#include "serial_port.h"
#include "serial_protocol_client.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTest>
#include <QThread>

#include <utility>

namespace {

// Timestamp steps between consecutive frames.
QList<qint64> steps(const std::vector<ADCFrame> &frames)
{
    // Both timestamps become signed before the subtraction, so a backward jump gives a negative
    // step and not a huge unsigned one. Fewer than two frames give an empty list.
    QList<qint64> out;
    for (std::size_t i = 1; i < frames.size(); ++i)
        out << qint64(frames[i].timestamp_us()) - qint64(frames[i - 1].timestamp_us());
    return out;
}

} // namespace

// The tests switch on one simulator feature at a time and look for its effect in the decoded
// frames, in the simulator's event log or in both. Events are read after stop(), when the log is
// complete.
class TestMeterSim : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void streamShape_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("sampleCount");
        QTest::addColumn<qint64>("step");     // regular timestamp step, us
        QTest::addColumn<qint64>("oddStep");  // the one irregular step expected; 0: none
        // The regular step is the sample count times the sample period: 100 samples at 100 us give
        // 10000.
        QTest::newRow("defaults") << QStringList{} << 100 << qint64(10000) << qint64(0);
        // 20 samples at 5000 per second last 4 ms.
        QTest::newRow("frame size and rate") << QStringList{"--frame-size", "20", "--rate", "5000"}
                                             << 20 << qint64(4000) << qint64(0);
        QTest::newRow("pause") << QStringList{"--pause-at", "0.4", "--pause-for", "0.5"} << 100
                               << qint64(10000) << qint64(500000);
        // The regular 10000 forward and 300000 back give -290000.
        QTest::newRow("timestamps back") << QStringList{"--backwards-at", "0.4", "--backwards-by", "300000"}
                                         << 100 << qint64(10000) << qint64(-290000);
    }
    void streamShape()
    {
        QFETCH(QStringList, options);
        QFETCH(int, sampleCount);
        QFETCH(qint64, step);
        QFETCH(qint64, oddStep);
        MeterSimulator sim;
        QVERIFY2(sim.start(QStringList{"--duration", "20"} + options), qPrintable(sim.errorString()));
        SerialPortAdapter port;
        port.open(sim.devicePath(), 1500000, 0.01, 1.0);
        port.reset_input_buffer();
        MixedStreamParser parser;
        // Long enough to take in the event at 0.4, the pause of 0.5 after it and some regular
        // frames beyond.
        const std::vector<ADCFrame> frames = readFrames(port, parser, 1.3);
        QVERIFY(frames.size() > 20);
        int odd = 0;
        for (const qint64 s : steps(frames)) {
            if (s == step)
                continue;
            ++odd;
            // For a pause of 500000 the step must lie between 400000 and 650000, as its exact
            // length depends on timing. The backward jump is pure arithmetic and must match
            // exactly.
            if (oddStep > 0) // a pause: the meter's clock runs on, about oddStep is skipped
                QVERIFY2(s > oddStep * 8 / 10 && s < oddStep * 13 / 10, qPrintable(QString::number(s)));
            else
                QCOMPARE(s, oddStep);
        }
        // The count is needed besides the comparison: with oddStep 0, a repeated timestamp gives a
        // step of 0 and would pass above, but it is counted here.
        QCOMPARE(odd, oddStep == 0 ? 0 : 1);
        for (const ADCFrame &f : frames)
            QCOMPARE(f.sample_count(), sampleCount);
    }

    // Fixed ranges carry their own zero offset; RANGE_SET switches the stream behind its
    // answer.
    void rangeModeAndZeroOffsets()
    {
        // With a current of 0, the current code minus the reference leaves just the range's zero
        // offset: 5 on range 3, and 3 on range 1 after the switch.
        MeterSimulator sim;
        QVERIFY2(sim.start({"--duration", "20", "--range-mode", "3", "--current", "const:0",
                            "--zero-offset", "1:3,2:-2,3:5"}),
                 qPrintable(sim.errorString()));
        SerialPortAdapter port;
        port.open(sim.devicePath(), 1500000, 0.01, 1.0);
        port.reset_input_buffer();
        SerialProtocolClient client(port);
        for (const ADCFrame &f : readFrames(port, client.parser, 0.2)) {
            for (const ADCSample &s : unpack_adc_samples(f)) {
                QCOMPARE(s.range, 3);
                QCOMPARE(s.current_adc - s.reference_adc, 5);
            }
        }
        const ControlFrame reply = client.transact(Command::RANGE_SET, Bytes{1});
        QCOMPARE(decode_range_payload(reply.payload()), RangeReadback(1, 1));
        // Frames collected during the exchange were sent ahead of the answer and still carry range
        // 3, so they must go before the new range is checked.
        client.clear_adc();
        const std::vector<ADCFrame> after = readFrames(port, client.parser, 0.2);
        // An empty list would let the loops below pass without checking a sample.
        QVERIFY(!after.empty());
        for (const ADCFrame &f : after) {
            for (const ADCSample &s : unpack_adc_samples(f)) {
                QCOMPARE(s.range, 1);
                QCOMPARE(s.current_adc - s.reference_adc, 3);
            }
        }
    }

    // FW_UPDATE is not answered; the meter stops streaming, or goes away.
    void firmwareUpdateRequest_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("halt") << QStringLiteral("halt");
        QTest::newRow("vanish") << QStringLiteral("vanish");
    }
    void firmwareUpdateRequest()
    {
        QFETCH(QString, action);
        MeterSimulator sim;
        QVERIFY2(sim.start({"--duration", "20", "--on-firmware-update", action}), qPrintable(sim.errorString()));
        SerialPortAdapter port;
        port.open(sim.devicePath(), 1500000, 0.01, 1.0);
        port.reset_input_buffer();
        MixedStreamParser parser;
        // The stream must be seen running first, or the silence checked later would prove nothing.
        QVERIFY(!readFrames(port, parser, 0.1).empty());
        // Written straight to the port, because transact would wait for an answer that does not
        // come.
        port.write(encode_firmware_update_request());
        bool vanished = false;
        try {
            (void)readFrames(port, parser, 0.3); // what was on its way
            // The read before this one has taken up the frames already under way, so a halted
            // meter must give none here. If the meter vanishes, either read may throw.
            const std::vector<ADCFrame> later = readFrames(port, parser, 0.5);
            QVERIFY(later.empty());
        } catch (const SerialPortError &) {
            vanished = true;
        }
        // The port error must appear for "vanish" and must not appear for "halt".
        QCOMPARE(vanished, action == QLatin1String("vanish"));
        sim.stop();
        const QList<QJsonObject> fw = sim.events(QStringLiteral("firmware_update"));
        QCOMPARE(fw.size(), 1);
        QVERIFY(sim.events(QStringLiteral("response")).isEmpty());
    }

    // Without the guard the meter refuses FW_UPDATE and keeps streaming.
    void firmwareUpdateWithoutGuardRefused()
    {
        MeterSimulator sim;
        QVERIFY2(sim.start({"--duration", "20"}), qPrintable(sim.errorString()));
        SerialPortAdapter port;
        port.open(sim.devicePath(), 1500000, 0.01, 1.0);
        port.reset_input_buffer();
        SerialProtocolClient client(port);
        Bytes wrongGuard = pack_reset_payload();
        // Swapping the first two bytes of the valid guard makes it wrong but leaves its length
        // alone, so the refusal is about the content.
        std::swap(wrongGuard[0], wrongGuard[1]);
        // Stays -1 if transact returns without a status error, which fails the comparison below.
        int status = -1;
        try {
            client.transact(Command::FW_UPDATE, wrongGuard, {.timeout = 0.5, .retries = 0});
        } catch (const DeviceStatusError &e) {
            status = e.status();
        }
        QCOMPARE(status, 4);
        client.clear_adc();
        // Frames gathered during the exchange are not enough; new ones must arrive after the
        // refusal.
        QVERIFY(!readFrames(port, client.parser, 0.2).empty());
        sim.stop();
        // The refused request must not be logged as an update.
        QVERIFY(sim.events(QStringLiteral("firmware_update")).isEmpty());
    }

    // stop() returns once the simulator has ended: its log and dump are complete.
    void stopWaitsForTheEnd_data()
    {
        // qWait processes events while it waits and msleep blocks the thread. stop() must work
        // whether or not the event loop has had a chance to run.
        QTest::addColumn<bool>("eventLoop");
        QTest::newRow("plain") << false;
        QTest::newRow("event loop ran meanwhile") << true;
    }
    void stopWaitsForTheEnd()
    {
        QFETCH(bool, eventLoop);
        MeterSimulator sim;
        QVERIFY2(sim.start({"--duration", "20"}, true), qPrintable(sim.errorString()));
        if (eventLoop)
            QTest::qWait(300);
        else
            QThread::msleep(300);
        sim.stop();
        QVERIFY(!sim.isRunning());
        const QList<QJsonObject> stop = sim.events(QStringLiteral("stop"));
        QCOMPARE(stop.size(), 1);
        // Shows that stop() ended the run, not the duration given at the start.
        QCOMPARE(stop.first().value(QStringLiteral("reason")).toString(), QStringLiteral("signal"));
    }

    // Corrupted frames cost frames, never the link.
    void corruptedStreamKeepsFlowing()
    {
        MeterSimulator sim;
        QVERIFY2(sim.start({"--duration", "20", "--corrupt-rate", "0.3", "--noise-rate", "0.3"}),
                 qPrintable(sim.errorString()));
        SerialPortAdapter port;
        port.open(sim.devicePath(), 1500000, 0.01, 1.0);
        port.reset_input_buffer();
        SerialProtocolClient client(port);
        // Half a second holds about 50 frames, and with 0.3 of them corrupted about 35 remain.
        // More than 10 leaves a wide margin.
        QVERIFY(readFrames(port, client.parser, 0.5).size() > 10);
        // The answer has to be found among damaged frames and noise.
        const ControlFrame reply = client.transact(Command::CAL_GET);
        QCOMPARE(decode_calibration_payload(reply.payload()).values(),
                 CalibrationValues(1.0, 0.0, 1.0, 0.0, 1.0, 0.0));
        sim.stop();
        const QJsonObject stop = sim.events(QStringLiteral("stop")).value(0);
        // Shows that the stream really was disturbed; on an undisturbed one the checks above would
        // pass without testing this.
        QVERIFY(stop.value(QStringLiteral("frames_corrupted")).toInt() > 0);
        QVERIFY(stop.value(QStringLiteral("noise_bursts")).toInt() > 0);
    }
};

QTEST_GUILESS_MAIN(TestMeterSim)
#include "tst_meter_sim.moc"
