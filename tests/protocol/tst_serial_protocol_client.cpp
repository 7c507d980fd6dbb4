// The request/response client against a scripted meter in virtual time.

#include "fake_meter.h"
#include "protocol_test_util.h"
#include "serial_protocol_client.h"

#include <QtTest>

namespace {

// Answers every request with OK and the given payload tail, after `delay` seconds.
std::function<void(FakeMeter &, const Bytes &)> answerOk(Bytes tail = {}, double delay = 0.002)
{
    // The captures are copies because the returned function lives on after answerOk has returned.
    // Only the tail is given by the caller, as the status byte 0x00 is always put in front of it:
    // answerOk(Bytes{7}) answers with the payload 00 07.
    return [tail, delay](FakeMeter &m, const Bytes &written) {
        const ControlFrame req = decodeRequest(written);
        Bytes payload{0x00};
        payload.insert(payload.end(), tail.begin(), tail.end());
        m.deliver(delay, encode_response(req.frame_type(), req.sequence(), payload));
    };
}

// Currents rise by one from firstCurrent, so a test can tell samples apart and check their order:
// adcFrame(1, 3, 2, 500) holds the currents 500, 501 and 502, all in range 2.
Bytes adcFrame(std::uint64_t ts, int count, int range, int firstCurrent = 2000)
{
    std::vector<SampleCodes> samples;
    for (int i = 0; i < count; ++i)
        samples.push_back({range, 100, firstCurrent + i, 2048});
    // The result is the raw byte form, ready for FakeMeter::deliver. Tests that fill the client's
    // queue directly pass the same bytes along with the timestamp and the sample count, so these
    // must agree with the arguments given here.
    return adcFrameBytes(ts, samples);
}

} // namespace

// Each test builds its own meter and client, so no sequence number, queue or parser state passes
// from one to the next. The meter is declared before the client and so outlives it. Clock and
// sleeper come from the meter, so waiting moves meter.now and costs no real time. A slot ending in
// _data fills the table for the slot of the same name.
class TestSerialProtocolClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstSequenceIsOneAndWraps();
    void retriesAndTimeouts_data();
    void retriesAndTimeouts();
    void lateResponseAccepted();
    void framesWhileWaiting();
    void refusedResponsesEndAtOnce_data();
    void refusedResponsesEndAtOnce();
    void unknownStatusKeepsCause();
    void encodingErrorWritesNothing();
    void parserHandedOverWithItsBytes();
    void discardAndClear();
    void collectCountZero();
    void collectCancelledFromStart();
    void collectFromQueuedFrames();
    void collectSkipsForeignRange();
    void collectFromStream();
    void collectCancelledWhileWaiting();
    void collectTimesOut();
};

// Sequence numbers have 16 bits and start at 1, so the write at index n carries (n + 1) mod 65536:
// index 65534 has 65535, index 65535 has 0 and index 65536 has 1. Zero is therefore an ordinary
// number after the wrap and is not skipped.
void TestSerialProtocolClient::firstSequenceIsOneAndWraps()
{
    FakeMeter meter;
    meter.onWrite = answerOk();
    SerialProtocolClient client(meter, meter.clock(), meter.sleeper());
    const ControlFrame first = client.transact(Command::RANGE_GET);
    QCOMPARE(first.sequence(), 1);
    QCOMPARE(first.frame_type(), 0x91);
    QCOMPARE(hexOf(meter.writes[0]), hexOf(encode_request(Command::RANGE_GET, 1)));
    // The call above was number 1, so i is the number of the call being made, and the loop ends
    // with 65537 writes on record.
    for (int i = 2; i <= 65537; ++i)
        client.transact(Command::CAL_GET);
    QCOMPARE(decodeRequest(meter.writes[65534]).sequence(), 65535);
    QCOMPARE(decodeRequest(meter.writes[65535]).sequence(), 0); // the 65,536th request
    QCOMPARE(decodeRequest(meter.writes[65536]).sequence(), 1);
}

void TestSerialProtocolClient::retriesAndTimeouts_data()
{
    QTest::addColumn<qint64>("retries");
    QTest::addColumn<double>("timeout");
    QTest::addColumn<int>("writes");
    // The expected number of writes is retries + 1, so retries counts the extra attempts and not
    // the total. With -1 there is no attempt at all, yet the call still has to end as a time-out.
    QTest::newRow("retries 0") << qint64(0) << 0.5 << 1;
    QTest::newRow("retries 2") << qint64(2) << 0.5 << 3;
    QTest::newRow("retries -1: nothing written") << qint64(-1) << 0.5 << 0;
    QTest::newRow("timeout 0: writes, never reads") << qint64(2) << 0.0 << 3;
}

void TestSerialProtocolClient::retriesAndTimeouts()
{
    QFETCH(qint64, retries);
    QFETCH(double, timeout);
    QFETCH(int, writes);
    // No onWrite handler is set, so no answer ever arrives and each attempt runs into its
    // time-out.
    FakeMeter meter; // silent
    SerialProtocolClient client(meter, meter.clock(), meter.sleeper());
    QCOMPARE(messageOf<CalibrationTimeout>([&] {
                 client.transact(Command::RANGE_GET, {}, {.timeout = timeout, .retries = retries});
             }),
             QString("RANGE_GET timed out"));
    QCOMPARE(int(meter.writes.size()), writes);
    for (const Bytes &w : meter.writes) // identical re-sends, one sequence number per call
        QCOMPARE(hexOf(w), hexOf(encode_request(Command::RANGE_GET, 1)));
    if (timeout == 0.0)
        QCOMPARE(meter.reads, 0);
    // Each attempt waits its full time-out, counted from its own write.
    for (std::size_t i = 1; i < meter.writeTimes.size(); ++i)
        QVERIFY(meter.writeTimes[i] - meter.writeTimes[i - 1] >= timeout);
    // The bounds cover the whole call. With 2 retries and 0.5 s the clock must end between 1.5 s
    // and 1.56 s, which leaves each attempt 0.02 s to overrun. With retries -1 both products are
    // 0, so the call may not wait at all.
    QVERIFY(meter.now >= writes * timeout);
    QVERIFY(meter.now <= writes * (timeout + 0.02) + 1e-9);
}

// A re-send repeats the sequence number, so the answer to the first write also fits the second
// attempt. At 0.7 s the first attempt has already given up, which the count of two writes
// confirms, and the second one picks the answer up.
void TestSerialProtocolClient::lateResponseAccepted()
{
    FakeMeter meter;
    bool answered = false;
    meter.onWrite = [&answered](FakeMeter &m, const Bytes &written) {
        // Without this guard the second write would get an answer of its own, and the test could
        // no longer tell which of the two had been accepted.
        if (answered)
            return;
        answered = true; // only the first attempt is answered, 0.7 s later
        const ControlFrame req = decodeRequest(written);
        m.deliver(0.7, encode_response(req.frame_type(), req.sequence(), Bytes{0, 1, 1}));
    };
    SerialProtocolClient client(meter, meter.clock(), meter.sleeper());
    const ControlFrame frame = client.transact(Command::RANGE_SET, Bytes{1});
    QCOMPARE(meter.writes.size(), std::size_t(2));
    QCOMPARE(hexOf(frame.payload()), QByteArray("00 01 01"));
}

void TestSerialProtocolClient::framesWhileWaiting()
{
    FakeMeter meter;
    const Bytes adcBefore = adcFrame(10, 3, 1);
    const Bytes adcAfter = adcFrame(20, 2, 2);
    // All parts arrive in one delivery, so the client has to sort them out in a single read. Each
    // control frame differs from the right answer in one respect, or follows it, and the payloads
    // 0, 00 09 and 00 08 show which one was taken.
    meter.onWrite = [&](FakeMeter &m, const Bytes &written) {
        const ControlFrame req = decodeRequest(written);
        Bytes stream = adcBefore;
        for (const Bytes &part : {
                 encode_response(req.frame_type(), req.sequence() + 1, Bytes{0}), // other sequence
                 encode_request(req.frame_type(), req.sequence(), Bytes{}),       // echo of the request
                 encode_response(req.frame_type(), req.sequence(), Bytes{0, 9}),  // the answer
                 encode_response(req.frame_type(), req.sequence(), Bytes{0, 8}),  // a duplicate after it
                 adcAfter})
            stream.insert(stream.end(), part.begin(), part.end());
        m.deliver(0.003, stream);
    };
    SerialProtocolClient client(meter, meter.clock(), meter.sleeper());
    const ControlFrame frame = client.transact(Command::CAL_GET);
    QCOMPARE(hexOf(frame.payload()), QByteArray("00 09"));
    QCOMPARE(frame.frame_type(), 0x90);
    // The ADC frame behind the answer is queued too, so the client works through everything it has
    // read before it returns. Stopping at the answer would lose adcAfter. The raw bytes are
    // compared to prove both order and content.
    QCOMPARE(client.adc_frames.size(), std::size_t(2));
    QCOMPARE(hexOf(client.adc_frames[0].raw()), hexOf(adcBefore));
    QCOMPARE(hexOf(client.adc_frames[1].raw()), hexOf(adcAfter));
    // The duplicate answer was dropped with the read: the next call does not see it.
    meter.onWrite = answerOk(Bytes{7}, 0.003);
    QCOMPARE(hexOf(client.transact(Command::CAL_GET).payload()), QByteArray("00 07"));
}

// Rows with a deviceStatus expect a DeviceStatusError carrying that number; rows with -1 expect a
// plain CalibrationProtocolError. The second row has a byte after the status, which must not
// change how the status is read.
void TestSerialProtocolClient::refusedResponsesEndAtOnce_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("deviceStatus"); // -1: not a DeviceStatusError
    QTest::newRow("BUSY") << 1 << QByteArray::fromHex("06") << "device returned status 6" << 6;
    QTest::newRow("CRC_ERROR") << 1 << QByteArray::fromHex("0700") << "device returned status 7" << 7;
    QTest::newRow("version 2") << 2 << QByteArray::fromHex("00") << "invalid control response" << -1;
    QTest::newRow("version 0") << 0 << QByteArray::fromHex("00") << "invalid control response" << -1;
    QTest::newRow("empty payload") << 1 << QByteArray() << "invalid control response" << -1;
    // Status 8 comes directly after 7, which the row above expects to be reported as a device
    // status, so this row pins the upper edge of the known values.
    QTest::newRow("status 8") << 1 << QByteArray::fromHex("08") << "unknown device status" << -1;
}

void TestSerialProtocolClient::refusedResponsesEndAtOnce()
{
    QFETCH(int, version);
    QFETCH(QByteArray, payload);
    QFETCH(QString, message);
    QFETCH(int, deviceStatus);
    FakeMeter meter;
    meter.onWrite = [&](FakeMeter &m, const Bytes &written) {
        const ControlFrame req = decodeRequest(written);
        Bytes bad = encode_response(req.frame_type(), req.sequence(), toBytes(payload));
        // The version byte sits at index 2 and is covered by the CRC, so the CRC has to be
        // computed again after the change. Otherwise the frame would be damaged as a whole, and
        // the version check would not be what the test reaches.
        bad[2] = std::uint8_t(version);
        // The CRC leaves out the first two bytes and its own two at the end, hence size - 4. In a
        // frame of 10 bytes it covers indexes 2 to 7 and is stored at 8 and 9, low byte first.
        const std::uint16_t crc = crc16_ccitt(std::span(bad).subspan(2, bad.size() - 4));
        bad[bad.size() - 2] = std::uint8_t(crc & 0xFF);
        bad[bad.size() - 1] = std::uint8_t(crc >> 8);
        // A good answer right behind the bad one does not rescue the call.
        const Bytes good = encode_response(req.frame_type(), req.sequence(), Bytes{0});
        bad.insert(bad.end(), good.begin(), good.end());
        m.deliver(0.002, bad);
    };
    SerialProtocolClient client(meter, meter.clock(), meter.sleeper());
    try {
        // Two retries are allowed on purpose: the single write checked further down then shows
        // that a refusal ends the call, and not that the attempts had run out.
        client.transact(Command::CAL_RESET, pack_reset_payload(), {.timeout = 0.5, .retries = 2});
        QFAIL("no error");
    } catch (const DeviceStatusError &e) {
        QCOMPARE(e.status(), deviceStatus);
        QCOMPARE(QString(e.what()), message);
    } catch (const CalibrationProtocolError &e) {
        // A row that expects a device status must not end up in this handler, so its deviceStatus
        // fails the comparison here.
        QCOMPARE(deviceStatus, -1);
        // A time-out would mean that the bad answer had been ignored and waited out, when it
        // should end the call at once.
        QVERIFY(!dynamic_cast<const CalibrationTimeout *>(&e));
        QCOMPARE(QString(e.what()), message);
    }
    QCOMPARE(meter.writes.size(), std::size_t(1)); // no retry
    // The client stays usable.
    meter.onWrite = answerOk();
    // The refused call used up number 1. The good answer left behind it carries that number as
    // well, so it cannot be taken for the answer to this call.
    QCOMPARE(client.transact(Command::RANGE_GET).sequence(), 2);
}

// The outer message stays general, while the number 200 is found only in the nested exception.
// Code that wants to log the exact status has to unwrap it.
void TestSerialProtocolClient::unknownStatusKeepsCause()
{
    FakeMeter meter;
    meter.onWrite = [](FakeMeter &m, const Bytes &written) {
        const ControlFrame req = decodeRequest(written);
        m.deliver(0.0, encode_response(req.frame_type(), req.sequence(), Bytes{200}));
    };
    SerialProtocolClient client(meter, meter.clock(), meter.sleeper());
    try {
        client.transact(Command::CAL_GET);
        QFAIL("no error");
    } catch (const CalibrationProtocolError &e) {
        QCOMPARE(QString(e.what()), QString("unknown device status"));
        // rethrow_if_nested throws the inner exception if there is one and otherwise just returns,
        // so a lost cause shows up as a missing ProtocolValueError.
        QCOMPARE(messageOf<ProtocolValueError>([&] { std::rethrow_if_nested(e); }),
                 QString("unknown device status 200"));
    }
}

void TestSerialProtocolClient::encodingErrorWritesNothing()
{
    FakeMeter meter;
    meter.onWrite = answerOk();
    SerialProtocolClient client(meter, meter.clock(), meter.sleeper());
    // A payload of 49 bytes is over the limit. The error is raised while encoding, before anything
    // reaches the meter, but after the sequence number has been taken.
    QCOMPARE(messageOf<ProtocolValueError>([&] { client.transact(Command::CAL_SET, Bytes(49, 0)); }),
             QString("control payload is too large"));
    QVERIFY(meter.writes.empty());
    QCOMPARE(client.transact(Command::CAL_GET).sequence(), 2); // the number was used up
}

void TestSerialProtocolClient::parserHandedOverWithItsBytes()
{
    // The capture thread's start: one CAL_GET without retry, then it takes over the
    // parser (with a partial frame in it) and the queued ADC frames.
    FakeMeter meter;
    const Bytes queued = adcFrame(1, 4, 3);
    const Bytes partial = adcFrame(2, 100, 3);
    const Bytes neutral = pack_calibration_payload(CalibrationValues(1, 0, 1, 0, 1, 0));
    meter.onWrite = [&](FakeMeter &m, const Bytes &written) {
        const ControlFrame req = decodeRequest(written);
        Bytes payload{0};
        payload.insert(payload.end(), neutral.begin(), neutral.end());
        Bytes stream = queued;
        const Bytes answer = encode_response(req.frame_type(), req.sequence(), payload);
        stream.insert(stream.end(), answer.begin(), answer.end());
        // The stream breaks off 300 bytes into the second ADC frame. These bytes have to stay in
        // the parser, because the reader that takes over will receive only the rest.
        stream.insert(stream.end(), partial.begin(), partial.begin() + 300);
        m.deliver(0.001, stream);
    };
    SerialProtocolClient client(meter, meter.clock(), meter.sleeper());
    const ControlFrame answer = client.transact(Command::CAL_GET, {}, {.timeout = 0.5, .retries = 0});
    QCOMPARE(decode_calibration_payload(answer.payload()).values(), CalibrationValues(1, 0, 1, 0, 1, 0));
    QCOMPARE(client.adc_frames.size(), std::size_t(1));
    // Moving the parser takes its buffered bytes along. A fresh parser would start in the middle
    // of a frame and lose it.
    MixedStreamParser parser = std::move(client.parser);
    QCOMPARE(parser.held_size(), std::size_t(300));
    const auto out = parser.feed(Bytes(partial.begin() + 300, partial.end()));
    QCOMPARE(out.size(), std::size_t(1));
    // Comparing the whole raw frame shows that no byte was dropped or doubled where the two pieces
    // meet.
    QCOMPARE(hexOf(std::get<ADCFrame>(out[0]).raw()), hexOf(partial));
}

void TestSerialProtocolClient::discardAndClear()
{
    FakeMeter meter;
    SerialProtocolClient client(meter, meter.clock(), meter.sleeper());
    meter.deliver(0.0, adcFrame(1, 2, 1));
    client.collect_samples({.range_id = 1, .count = 1}); // reads the frame...
    // This frame is ready at once but is still on the meter's side when discard_adc_for(0.0) runs,
    // so the read count stays at 1.
    meter.deliver(0.0, adcFrame(2, 2, 1));
    client.adc_frames.emplace_back(3, 2, adcFrame(3, 2, 1));
    client.discard_adc_for(0.0);
    QCOMPARE(meter.reads, 1); // ...and discard_adc_for(0) reads nothing, but empties the queue
    QVERIFY(client.adc_frames.empty());

    // For a while, everything read is thrown away, control frames included.
    for (int i = 0; i < 10; ++i)
        meter.deliver(0.01 * i, adcFrame(10 + i, 5, 2));
    meter.deliver(0.02, encode_response(Command::CAL_GET, 2, Bytes{0}));
    // The last delivery is due after 0.09 s, so the stream dries up long before the 0.5 s are
    // over. The call must keep going for the full time all the same.
    client.discard_adc_for(0.5);
    QVERIFY(meter.now >= 0.5);
    QVERIFY(client.adc_frames.empty());

    // clear_adc empties the queue and leaves the parser's bytes alone.
    const Bytes frame = adcFrame(30, 3, 2);
    meter.deliver(0.0, adcFrame(29, 1, 2));
    meter.deliver(0.0, Bytes(frame.begin(), frame.begin() + 12));
    // The one sample asked for comes from frame 29. The 12 bytes of frame 30 are read along with
    // it and wait in the parser as an incomplete frame.
    client.collect_samples({.range_id = 2, .count = 1});
    const std::size_t held = client.parser.held_size();
    QCOMPARE(held, std::size_t(12));
    client.clear_adc();
    QVERIFY(client.adc_frames.empty());
    QCOMPARE(client.parser.held_size(), held);
}

// Nothing is left to collect, so the result is returned before the first read and before either
// callback is asked. Both callbacks share one counter, so a call to either of them fails the test.
void TestSerialProtocolClient::collectCountZero()
{
    FakeMeter meter;
    SerialProtocolClient client(meter, meter.clock(), meter.sleeper());
    int calls = 0;
    const auto samples = client.collect_samples({.range_id = 1, .count = 0,
                                                 .cancelled = [&] { ++calls; return false; },
                                                 .progress = [&](qint64) { ++calls; }});
    QVERIFY(samples.empty());
    QCOMPARE(meter.reads, 0);
    QCOMPARE(calls, 0);
}

// A frame is ready to be read, but cancellation is checked first, so the call ends without
// touching the meter.
void TestSerialProtocolClient::collectCancelledFromStart()
{
    FakeMeter meter;
    meter.deliver(0.0, adcFrame(1, 10, 1));
    SerialProtocolClient client(meter, meter.clock(), meter.sleeper());
    QCOMPARE(messageOf<CalibrationCancelled>([&] {
                 client.collect_samples({.range_id = 1, .count = 5, .cancelled = [] { return true; }});
             }),
             QString("calibration cancelled"));
    QCOMPARE(meter.reads, 0);
}

// The queue is used before the meter, and here it suffices. The frames start at currents 0, 1000
// and 2000, so sample 249 is the 50th of the third frame, with current 2000 + 49 = 2049.
void TestSerialProtocolClient::collectFromQueuedFrames()
{
    FakeMeter meter;
    SerialProtocolClient client(meter, meter.clock(), meter.sleeper());
    for (int i = 0; i < 3; ++i)
        client.adc_frames.emplace_back(std::uint64_t(i), 100, adcFrame(std::uint64_t(i), 100, 2, 1000 * i));
    std::vector<qint64> progress;
    const auto samples = client.collect_samples(
        {.range_id = 2, .count = 250, .progress = [&](qint64 n) { progress.push_back(n); }});
    QCOMPARE(meter.reads, 0);
    QCOMPARE(samples.size(), std::size_t(250));
    // Progress is reported once per frame and capped at count: the third frame would bring the
    // total to 300, but 250 is reported.
    QCOMPARE(progress, (std::vector<qint64>{100, 200, 250}));
    // A frame leaves the queue as a whole, so the 50 samples of the third frame that were not
    // needed are gone and a later collection will not see them.
    QVERIFY(client.adc_frames.empty());
    QCOMPARE(samples[0], RawCurrentSample(2, 0, 2048));
    QCOMPARE(samples[100], RawCurrentSample(2, 1000, 2048));
    QCOMPARE(samples[249], RawCurrentSample(2, 2049, 2048));
}

void TestSerialProtocolClient::collectSkipsForeignRange()
{
    FakeMeter meter;
    SerialProtocolClient client(meter, meter.clock(), meter.sleeper());
    client.adc_frames.emplace_back(1, 4, adcFrame(1, 4, 1));
    client.adc_frames.emplace_back(2, 3, adcFrame(2, 3, 3, 500));
    client.adc_frames.emplace_back(3, 4, adcFrame(3, 4, 1));
    std::vector<qint64> progress;
    const auto samples = client.collect_samples(
        {.range_id = 3, .count = 3, .progress = [&](qint64 n) { progress.push_back(n); }});
    // The first frame holds only range 1 and still gives a progress call, with 0. Progress may
    // therefore repeat a value and does not prove that samples were found.
    QCOMPARE(progress, (std::vector<qint64>{0, 3}));
    QCOMPARE(samples, (std::vector<RawCurrentSample>{{3, 500, 2048}, {3, 501, 2048}, {3, 502, 2048}}));
    QCOMPARE(client.adc_frames.size(), std::size_t(1)); // the later frame stays queued
}

void TestSerialProtocolClient::collectFromStream()
{
    // Mixed ranges and control frames in the stream; samples of range 2 in stream order.
    FakeMeter meter;
    int next = 0;
    for (int i = 0; i < 40; ++i) {
        std::vector<SampleCodes> codes;
        for (int j = 0; j < 10; ++j) {
            // Ranges change within a frame, so samples must be picked one by one. Frame 0 has
            // range 2 at j = 1, 4 and 7, and frame 1 at j = 0, 3, 6 and 9; three frames in a row
            // give 10 such samples, so 120 need 36 frames.
            const int range = (i + j) % 3 + 1;
            // next advances only for range 2, whose currents run from 2048 to 2067 and start
            // again. Other ranges get 9, so one wrong, missing or swapped sample breaks the
            // pattern checked below.
            codes.push_back({range, 1, range == 2 ? 2048 + next++ % 20 : 9, 2040});
        }
        meter.deliver(0.01 * i, adcFrameBytes(std::uint64_t(i), codes));
        if (i % 7 == 0)
            meter.deliver(0.01 * i + 0.001, encode_response(Command::CAL_GET, 99, Bytes{0}));
    }
    SerialProtocolClient client(meter, meter.clock(), meter.sleeper());
    const auto samples = client.collect_samples({.range_id = 2, .count = 120});
    QCOMPARE(samples.size(), std::size_t(120));
    for (std::size_t i = 0; i < samples.size(); ++i)
        QCOMPARE(samples[i], RawCurrentSample(2, 2048 + int(i % 20), 2040));
    QVERIFY(meter.now < 4.0);
}

// The stream holds 100 * 5 = 500 samples, half of what is asked for, so the call cannot finish by
// itself. The first five checks let it go on and the sixth cancels it, after some progress has
// been made.
void TestSerialProtocolClient::collectCancelledWhileWaiting()
{
    FakeMeter meter;
    for (int i = 0; i < 100; ++i)
        meter.deliver(0.01 * i, adcFrame(std::uint64_t(i), 5, 1));
    SerialProtocolClient client(meter, meter.clock(), meter.sleeper());
    int checks = 0;
    qint64 lastProgress = 0;
    QCOMPARE(messageOf<CalibrationCancelled>([&] {
                 client.collect_samples({.range_id = 1, .count = 1000,
                                         .cancelled = [&] { return ++checks > 5; },
                                         .progress = [&](qint64 n) { lastProgress = n; }});
             }),
             QString("calibration cancelled"));
    QVERIFY(lastProgress > 0);
    QVERIFY(lastProgress < 1000);
}

// The five frames bring 50 samples and 51 are wanted, so one sample short is still a time-out and
// no partial result is returned.
void TestSerialProtocolClient::collectTimesOut()
{
    FakeMeter meter;
    for (int i = 0; i < 5; ++i)
        meter.deliver(0.1 * i, adcFrame(std::uint64_t(i), 10, 2));
    SerialProtocolClient client(meter, meter.clock(), meter.sleeper());
    int cancelChecks = 0;
    QCOMPARE(messageOf<CalibrationTimeout>([&] {
                 client.collect_samples({.range_id = 2, .count = 51, .timeout = 4.0,
                                         .cancelled = [&] { ++cancelChecks; return false; }});
             }),
             QString("range 2 sample collection timed out"));
    QVERIFY(meter.now >= 4.0);
    // The limit runs from the start of the call and is not renewed by arriving data. Counted from
    // the last frame, at 0.4 s, it would end at about 4.4 s and fail here.
    QVERIFY(meter.now < 4.1);
    QVERIFY(cancelChecks > 0);
}

// No application object is created, so nothing in these tests may rely on an event loop. The moc
// file is included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_APPLESS_MAIN(TestSerialProtocolClient)
#include "tst_serial_protocol_client.moc"
