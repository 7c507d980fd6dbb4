// The incremental stream parsers: chunking, split markers, resynchronisation after
// damage, bounds of the ADC sample count, order of mixed frames, the bound on held bytes.

#include "calibration_protocol.h"
#include "protocol_test_util.h"

#include <QtTest>

#include <random>

namespace {

// Joins byte runs in argument order, so a test can place noise, damaged candidates and clean
// frames in one chunk. The parts are copied, and an empty part adds nothing.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Frames as comparable text: "C<type>/<seq>:<raw hex>" or "A<ts>:<raw hex>".
QStringList describe(const std::vector<StreamFrame> &frames)
{
    // Comparing text instead of frame objects lets a failed QCOMPARE print which entry differs.
    // The raw hex is part of the text, so two frames with the same type and sequence but a
    // different payload still compare unequal.
    QStringList out;
    for (const StreamFrame &f : frames) {
        if (const auto *c = std::get_if<ControlFrame>(&f))
            out << QString("C%1/%2:%3").arg(c->frame_type()).arg(c->sequence()).arg(QString(hexOf(c->raw())));
        else {
            const auto &a = std::get<ADCFrame>(f);
            out << QString("A%1:%2").arg(a.timestamp_us()).arg(QString(hexOf(a.raw())));
        }
    }
    return out;
}

QStringList describe(const std::vector<ControlFrame> &frames)
{
    // The range constructor turns each ControlFrame into a StreamFrame, so output of the
    // control-only parser gets the same text form as that of the mixed one.
    std::vector<StreamFrame> wrapped(frames.begin(), frames.end());
    return describe(wrapped);
}

// Builds a well-formed ADC frame of 11 + 7 * count bytes: 18 for one sample, 711 for 100. The
// codes rise with the sample index, so a lost or shifted sample shows up in the raw hex.
Bytes adcFrame(std::uint64_t ts, int count, int range = 2)
{
    std::vector<SampleCodes> samples;
    for (int i = 0; i < count; ++i)
        samples.push_back({range, 300 + i, 2048 + i, 2040});
    return adcFrameBytes(ts, samples);
}

} // namespace

// Qt Test runs the private slots as tests, and a slot named with the suffix _data supplies the
// rows for its namesake. The class has no fields: each test builds its own parsers, so no held
// bytes leak from one test or row into another.
class TestMixedStreamParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void byteByByte_data();
    void byteByByte();
    void requestFrameFields();
    void splitMarkers();
    void keptLeadByteDroppedWhenNotFollowed();
    void rejectedCandidateCostsOneByte_data();
    void rejectedCandidateCostsOneByte();
    void damagedControlFrameWithEmbeddedFrame();
    void largestAdcFrameNeeds711Bytes();
    void mixedOrderKept();
    void falseAdcHeaderSwallowsWhatItCovers();
    void emptyFeedChangesNothing();
    void parserIsMovableWithItsBytes();
    void randomizedStream_data();
    void randomizedStream();
    void controlOnlyParser();
    void keepPossibleMagicPrefix_data();
    void keepPossibleMagicPrefix();
};

void TestMixedStreamParser::byteByByte_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("control");
    // Rows carry QByteArray because Qt can already store it in a test column; the test turns it
    // back into Bytes where it compares.
    const auto qb = [](const Bytes &b) { return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size())); };
    QTest::newRow("CAL_GET request") << qb(encode_request(Command::CAL_GET, 1)) << true;
    // 48 is the largest payload the parser accepts, which makes a frame of 8 + 48 + 2 = 58 bytes.
    // Sequence 300 needs both sequence bytes. The parentheses matter: Bytes(48, 0xAA) is 48 equal
    // bytes, while braces would give two.
    QTest::newRow("48-byte payload response") << qb(encode_response(Command::CAL_SET, 300, Bytes(48, 0xAA))) << true;
    QTest::newRow("ADC 1 sample") << qb(adcFrame(5, 1)) << false;
    // A timestamp of 2^40 does not fit in 32 bits, so this row exercises the upper timestamp bytes
    // as well as the highest sample count.
    QTest::newRow("ADC 100 samples") << qb(adcFrame(1ull << 40, 100)) << false;
}

void TestMixedStreamParser::byteByByte()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, control);
    MixedStreamParser parser;
    for (qsizetype i = 0; i < frame.size(); ++i) {
        // The braces make a chunk holding this one byte. With parentheses the value would be taken
        // as a length and give that many zero bytes.
        const std::vector<StreamFrame> out = parser.feed(Bytes{std::uint8_t(frame[i])});
        if (i + 1 < frame.size()) {
            QVERIFY2(out.empty(), qPrintable(QString("frame returned early at byte %1").arg(i)));
            // An incomplete frame must be held from its first byte on, with nothing trimmed or
            // consumed early: after index i the parser holds i + 1 bytes.
            QCOMPARE(parser.held_size(), std::size_t(i + 1));
            continue;
        }
        // A failed QCOMPARE returns from the test, so this size check also keeps out[0] below from
        // reading an empty vector.
        QCOMPARE(out.size(), std::size_t(1));
        QCOMPARE(std::holds_alternative<ControlFrame>(out[0]), control);
        const Bytes &raw = control ? std::get<ControlFrame>(out[0]).raw() : std::get<ADCFrame>(out[0]).raw();
        QCOMPARE(hexOf(raw), hexOf(toBytes(frame)));
    }
    QCOMPARE(parser.held_size(), std::size_t(0));
}

void TestMixedStreamParser::requestFrameFields()
{
    MixedStreamParser parser;
    // Written out by hand rather than encoded, so that an error shared by encoder and parser
    // cannot hide. After the marker A5 5A come version 01, type 10, sequence 01 00 (low byte
    // first), length 00 00 and a two-byte CRC.
    const Bytes request = hexBytes("A5 5A 01 10 01 00 00 00 5E 39");
    const auto out = parser.feed(request);
    QCOMPARE(out.size(), std::size_t(1));
    const ControlFrame &frame = std::get<ControlFrame>(out[0]);
    QCOMPARE(frame, ControlFrame(1, 0x10, 1, Bytes{}, request));

    // The two bytes of 0xBEEF differ, so a swapped byte order in the sequence would be noticed.
    // The same parser is fed again on purpose: anything left over from the previous frame would
    // disturb this one.
    const Bytes response = encode_response(Command::RANGE_GET, 0xBEEF, Bytes{0, 1, 1});
    const auto out2 = parser.feed(response);
    QCOMPARE(out2.size(), std::size_t(1));
    QCOMPARE(std::get<ControlFrame>(out2[0]), ControlFrame(1, 0x91, 0xBEEF, Bytes{0, 1, 1}, response));

    const Bytes adc = adcFrame(1000000, 2);
    const auto out3 = parser.feed(adc);
    QCOMPARE(std::get<ADCFrame>(out3.at(0)), ADCFrame(1000000, 2, adc));
}

void TestMixedStreamParser::splitMarkers()
{
    const Bytes control = encode_request(Command::CAL_GET, 1);
    // Both frame kinds are cut between their two marker bytes, since each marker has its own lead
    // byte, A5 or AA.
    for (const Bytes &frame : {control, adcFrame(77, 3)}) {
        MixedStreamParser parser;
        // Noise without any marker, ending in the first marker byte.
        const Bytes first = concat({hexBytes("01 02 55 5A 03"), Bytes{frame[0]}});
        QVERIFY(parser.feed(first).empty());
        QCOMPARE(hexOf(Bytes(parser.held_bytes().begin(), parser.held_bytes().end())), hexOf(Bytes{frame[0]}));
        const auto out = parser.feed(Bytes(frame.begin() + 1, frame.end()));
        // The expected text comes from a fresh parser given the frame in one piece, so the noise
        // and the split must leave no trace in the result.
        QCOMPARE(describe(out), describe(MixedStreamParser().feed(frame)));
        QCOMPARE(out.size(), std::size_t(1));
    }
}

void TestMixedStreamParser::keptLeadByteDroppedWhenNotFollowed()
{
    MixedStreamParser parser;
    QVERIFY(parser.feed(hexBytes("10 20 AA")).empty());
    QCOMPARE(parser.held_size(), std::size_t(1));
    // The held AA is followed by 56, not 55, so it cannot start a marker and goes, together with
    // the rest of the chunk.
    QVERIFY(parser.feed(hexBytes("56 30 40")).empty());
    QCOMPARE(parser.held_size(), std::size_t(0));
    // A5 kept, then a chunk ending in AA: only the new trailing AA stays.
    QVERIFY(parser.feed(hexBytes("A5")).empty());
    QVERIFY(parser.feed(hexBytes("00 AA")).empty());
    QCOMPARE(hexOf(Bytes(parser.held_bytes().begin(), parser.held_bytes().end())), QByteArray("aa"));
    // The next frame is still found.
    QCOMPARE(parser.feed(encode_request(Command::RANGE_GET, 4)).size(), std::size_t(1));
}

void TestMixedStreamParser::rejectedCandidateCostsOneByte_data()
{
    QTest::addColumn<QByteArray>("candidate");
    const auto qb = [](const Bytes &b) { return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size())); };
    // The length field 31 00 reads as 49, one above the limit of 48. These 8 bytes are just the
    // header, which is enough to reject the candidate without waiting for a payload.
    Bytes len49 = hexBytes("A5 5A 01 10 01 00 31 00");
    QTest::newRow("control length 49") << qb(len49);
    // If this length were believed, the parser would wait for 8 + 65535 + 2 bytes and hold back
    // the valid frames behind it.
    Bytes len65535 = hexBytes("A5 5A 01 10 01 00 FF FF");
    QTest::newRow("control length 65535") << qb(len65535);
    Bytes badCrc = encode_request(Command::CAL_GET, 9);
    // One flipped bit in the last CRC byte leaves the header plausible, so this candidate can be
    // rejected only once it is complete.
    badCrc.back() ^= 0x40;
    QTest::newRow("control bad CRC") << qb(badCrc);
    Bytes count0 = adcFrame(1, 1);
    // Index 10 is the sample count, after 2 marker and 8 timestamp bytes. The rows use 0, 101 and
    // 255: both neighbours of the accepted range 1 to 100, and the largest value a byte can hold.
    count0[10] = 0;
    QTest::newRow("ADC count 0") << qb(count0);
    Bytes count101 = adcFrame(1, 1);
    count101[10] = 101;
    QTest::newRow("ADC count 101") << qb(count101);
    Bytes count255 = adcFrame(1, 1);
    count255[10] = 255;
    QTest::newRow("ADC count 255") << qb(count255);
}

void TestMixedStreamParser::rejectedCandidateCostsOneByte()
{
    QFETCH(QByteArray, candidate);
    const Bytes valid = encode_response(Command::CAL_GET, 2, Bytes{0});
    const Bytes adc = adcFrame(3, 4);
    MixedStreamParser parser;
    // The valid frames follow the candidate with no gap. A parser that skipped the length claimed
    // by the candidate would lose them; the result must equal that of the two clean frames alone.
    const auto out = parser.feed(concat({toBytes(candidate), valid, adc}));
    QCOMPARE(describe(out), describe(MixedStreamParser().feed(concat({valid, adc}))));
    QCOMPARE(parser.held_size(), std::size_t(0));

    // Alone, the candidate (header complete) is rejected: only a trailing lead byte may stay.
    MixedStreamParser alone;
    QVERIFY(alone.feed(toBytes(candidate)).empty());
    QVERIFY(alone.held_size() < std::size_t(candidate.size()));
}

void TestMixedStreamParser::damagedControlFrameWithEmbeddedFrame()
{
    const Bytes inner = encode_response(Command::RANGE_SET, 11, Bytes{0, 2, 2});
    Bytes payload(40, 0x11);
    // The inner frame has 8 + 3 + 2 = 13 bytes and fills payload offsets 5 to 17, so it starts at
    // offset 13 of the 50-byte outer frame. It can be found only if the search resumes inside the
    // rejected frame instead of behind it.
    std::copy(inner.begin(), inner.end(), payload.begin() + 5);
    Bytes outer = encode_request(Command::CAL_SET, 10, payload);
    outer[outer.size() - 2] ^= 0xFF; // wrong CRC

    // Fed whole and fed in small pieces: the embedded frame is found either way.
    for (std::size_t step : {outer.size(), std::size_t(3), std::size_t(1)}) {
        MixedStreamParser parser;
        std::vector<StreamFrame> out;
        for (std::size_t i = 0; i < outer.size(); i += step) {
            // The last piece may be shorter: 50 bytes in steps of 3 leave a final piece of 2.
            const std::size_t n = std::min(step, outer.size() - i);
            for (auto &f : parser.feed(Bytes(outer.begin() + i, outer.begin() + i + n)))
                out.push_back(f);
        }
        QCOMPARE(out.size(), std::size_t(1));
        QCOMPARE(hexOf(std::get<ControlFrame>(out[0]).raw()), hexOf(inner));
    }
}

void TestMixedStreamParser::largestAdcFrameNeeds711Bytes()
{
    const Bytes frame = adcFrame(42, 100);
    // 11 header bytes plus 100 samples of 7 bytes. The bound of 710 held bytes in randomizedStream
    // is this size minus one, so a change to the frame layout or the highest count must change
    // both.
    QCOMPARE(frame.size(), std::size_t(711));
    MixedStreamParser parser;
    QVERIFY(parser.feed(Bytes(frame.begin(), frame.begin() + 710)).empty());
    QCOMPARE(parser.held_size(), std::size_t(710));
    const auto out = parser.feed(Bytes{frame.back()});
    QCOMPARE(out.size(), std::size_t(1));
    QCOMPARE(std::get<ADCFrame>(out[0]).sample_count(), 100);
    QCOMPARE(parser.held_size(), std::size_t(0));
}

void TestMixedStreamParser::mixedOrderKept()
{
    const Bytes adc = adcFrame(9, 2);
    const Bytes control = encode_response(Command::CAL_GET, 5, Bytes{0});
    {
        const auto out = MixedStreamParser().feed(concat({adc, control}));
        QCOMPARE(out.size(), std::size_t(2));
        QVERIFY(std::holds_alternative<ADCFrame>(out[0]));
        QVERIFY(std::holds_alternative<ControlFrame>(out[1]));
    }
    {
        // The noise 00 01 55 5A 02 contains the second byte of either marker but neither lead
        // byte, so it must vanish without disturbing the order of the frames around it.
        const auto out = MixedStreamParser().feed(concat({control, adc, control, hexBytes("00 01 55 5A 02"), adc}));
        QCOMPARE(out.size(), std::size_t(4));
        QVERIFY(std::holds_alternative<ControlFrame>(out[0]));
        QVERIFY(std::holds_alternative<ADCFrame>(out[1]));
        QVERIFY(std::holds_alternative<ControlFrame>(out[2]));
        QVERIFY(std::holds_alternative<ADCFrame>(out[3]));
    }
}

void TestMixedStreamParser::falseAdcHeaderSwallowsWhatItCovers()
{
    // AA 55, 8 timestamp bytes, a count of 5: 46 bytes claimed. A complete control frame
    // inside that span is consumed as sample bytes, not returned.
    const Bytes control = encode_response(Command::CAL_GET, 3, Bytes{0});
    // The header takes 11 bytes, and 5 samples of 7 bytes take 35, hence 46. The control frame
    // covers offsets 11 to 21, and the 0x33 filler makes up the rest. Nothing in the layout
    // vouches for the sample bytes, so marker and count are enough for acceptance.
    Bytes fake = hexBytes("AA 55 01 02 03 04 05 06 07 08 05");
    fake.insert(fake.end(), control.begin(), control.end());
    while (fake.size() < 46)
        fake.push_back(0x33);
    const Bytes after = encode_response(Command::RANGE_GET, 4, Bytes{0, 0, 1});

    MixedStreamParser parser;
    const auto out = parser.feed(concat({fake, after}));
    QCOMPARE(out.size(), std::size_t(2));
    const ADCFrame &swallowed = std::get<ADCFrame>(out[0]);
    QCOMPARE(swallowed.sample_count(), 5);
    QCOMPARE(hexOf(swallowed.raw()), hexOf(fake));
    // Sequence 4 belongs to the frame placed behind the span, which shows that parsing resumes
    // exactly at byte 46.
    QCOMPARE(std::get<ControlFrame>(out[1]).sequence(), 4);

    // Until the claimed length has arrived, the frame inside is held back too.
    MixedStreamParser slow;
    // 45 of the 46 claimed bytes are there, including the whole inner control frame, yet nothing
    // may be returned.
    QVERIFY(slow.feed(Bytes(fake.begin(), fake.end() - 1)).empty());
    QCOMPARE(slow.feed(Bytes{fake.back()}).size(), std::size_t(1));
}

void TestMixedStreamParser::emptyFeedChangesNothing()
{
    MixedStreamParser parser;
    QVERIFY(parser.feed(Bytes{}).empty());
    QCOMPARE(parser.held_size(), std::size_t(0));
    const Bytes frame = encode_request(Command::CAL_SET, 1, Bytes(24, 1));
    // The frame has 8 + 24 + 2 = 34 bytes, so 20 of them leave the parser in the middle of a
    // payload, where an empty feed must neither drop nor complete anything.
    QVERIFY(parser.feed(Bytes(frame.begin(), frame.begin() + 20)).empty());
    // A copy, so that the comparison after the next feed is made against the old contents.
    const Bytes before(parser.held_bytes().begin(), parser.held_bytes().end());
    QVERIFY(parser.feed(Bytes{}).empty());
    QCOMPARE(hexOf(Bytes(parser.held_bytes().begin(), parser.held_bytes().end())), hexOf(before));
    QCOMPARE(parser.feed(Bytes(frame.begin() + 20, frame.end())).size(), std::size_t(1));
}

void TestMixedStreamParser::parserIsMovableWithItsBytes()
{
    const Bytes frame = adcFrame(123, 50);
    MixedStreamParser first;
    QVERIFY(first.feed(Bytes(frame.begin(), frame.begin() + 100)).empty());
    // Move construction with 100 of 361 bytes held; the new parser must complete the frame from
    // the remaining 261.
    MixedStreamParser taken = std::move(first);
    QCOMPARE(taken.held_size(), std::size_t(100));
    const auto out = taken.feed(Bytes(frame.begin() + 100, frame.end()));
    QCOMPARE(out.size(), std::size_t(1));
    QCOMPARE(hexOf(std::get<ADCFrame>(out[0]).raw()), hexOf(frame));

    // Moved while bytes of an earlier chunk are consumed in front of the held ones.
    const Bytes control = encode_response(Command::CAL_GET, 8, Bytes{0});
    MixedStreamParser busy;
    QVERIFY(busy.feed(Bytes(control.begin(), control.begin() + 4)).empty());
    // The chunk holds the last 7 bytes of the 11-byte control frame and then 30 bytes of an ADC
    // frame. Feeding it returns the one and leaves the other partly held.
    Bytes rest(control.begin() + 4, control.end());
    rest.insert(rest.end(), frame.begin(), frame.begin() + 30);
    QCOMPARE(busy.feed(rest).size(), std::size_t(1));
    QCOMPARE(busy.held_size(), std::size_t(30));
    MixedStreamParser assigned;
    // Declared first and assigned afterwards so that move assignment runs; the initialisation of
    // taken above covers move construction.
    assigned = std::move(busy);
    QCOMPARE(busy.held_size(), std::size_t(0)); // the moved-from parser is empty and usable
    QCOMPARE(busy.feed(control).size(), std::size_t(1));
    QCOMPARE(assigned.held_size(), std::size_t(30));
    QCOMPARE(hexOf(Bytes(assigned.held_bytes().begin(), assigned.held_bytes().end())),
             hexOf(Bytes(frame.begin(), frame.begin() + 30)));
    const auto last = assigned.feed(Bytes(frame.begin() + 30, frame.end()));
    QCOMPARE(last.size(), std::size_t(1));
    QCOMPARE(hexOf(std::get<ADCFrame>(last[0]).raw()), hexOf(frame));
}

namespace {

// A byte stream together with the frames a correct parser must find in it. The frames are built
// from the generated values and not by parsing, so the expectation does not depend on the code
// under test.
struct RandomStream
{
    Bytes bytes;
    std::vector<StreamFrame> frames; // the clean frames, in order
};

// Frames of both kinds separated by noise. The noise holds no ADC look-alike (AA 55 with
// a byte 1..100 eight bytes on) but may hold control look-alikes and rejected ADC headers.
RandomStream makeRandomStream(std::uint32_t seed, int frameCount)
{
    // A seed replays the same stream within one build. The standard does not fix the algorithm of
    // uniform_int_distribution, so another standard library may produce different bytes for it.
    std::mt19937 rng(seed);
    // Both bounds are inclusive.
    const auto rnd = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    RandomStream s;
    std::uint64_t ts = 1000;
    for (int n = 0; n < frameCount; ++n) {
        // Noise.
        Bytes noise;
        // About one gap in four may be long, up to 900 bytes and so longer than the largest frame;
        // the others have at most 12 bytes and may be empty. Look-alikes are appended whole, so
        // the noise can exceed this length.
        const int noiseLength = rnd(0, 3) == 0 ? rnd(0, 900) : rnd(0, 12);
        while (int(noise.size()) < noiseLength) {
            const int kind = rnd(0, 20);
            if (kind == 0) { // control look-alike with a plausible length and a wrong CRC
                const int len = rnd(0, 48);
                Bytes fake = encode_request(rnd(0, 255), rnd(0, 65535), Bytes(std::size_t(len), std::uint8_t(rnd(0, 255))));
                fake.back() ^= 0x5A;
                // Keeps at least the two marker bytes. A shortened fake makes the parser read
                // whatever follows, even the start of a clean frame, as the rest of the candidate,
                // which it must give back after rejecting it.
                const int keep = rnd(2, int(fake.size()));
                noise.insert(noise.end(), fake.begin(), fake.begin() + keep);
            } else if (kind == 1) { // control header with a length above 48
                Bytes fake = hexBytes("A5 5A 01 90 00 00");
                // The low length byte alone is at least 49, so the length is too large whatever
                // the high byte is: 49 and 1 give 305.
                fake.push_back(std::uint8_t(rnd(49, 255)));
                fake.push_back(std::uint8_t(rnd(0, 255)));
                noise.insert(noise.end(), fake.begin(), fake.end());
            } else if (kind == 2) { // ADC header with a count outside 1..100
                Bytes fake = hexBytes("AA 55");
                for (int i = 0; i < 8; ++i)
                    fake.push_back(std::uint8_t(rnd(0, 255)));
                fake.push_back(rnd(0, 1) ? 0 : std::uint8_t(rnd(101, 255)));
                noise.insert(noise.end(), fake.begin(), fake.end());
            } else {
                // One byte in four is a lone lead byte, which makes held lead bytes and false
                // starts frequent.
                noise.push_back(std::uint8_t(rnd(0, 3) == 0 ? (rnd(0, 1) ? 0xAA : 0xA5) : rnd(0, 255)));
            }
        }
        // Remove ADC look-alikes that random bytes formed: any AA 55 inside the noise
        // whose count byte is not safely inside the noise and outside 1..100.
        for (std::size_t i = 0; i + 1 < noise.size(); ++i) {
            // An accepted look-alike would swallow clean frames and make the expected list wrong.
            // In 20 bytes of noise, an AA 55 at index 12 would take its count from index 22,
            // inside the next frame, so its 55 becomes 56. A final AA needs no care, because the
            // next frame starts with A5 or AA.
            if (noise[i] == 0xAA && noise[i + 1] == 0x55) {
                const bool countInNoise = i + 10 < noise.size();
                if (!countInNoise || (noise[i + 10] >= 1 && noise[i + 10] <= 100))
                    noise[i + 1] = 0x56;
            }
        }
        s.bytes.insert(s.bytes.end(), noise.begin(), noise.end());

        // A clean frame.
        if (rnd(0, 4) == 0) {
            // The parentheses give a payload of that many bytes to fill in, possibly none; braces
            // would give a single byte with that value.
            Bytes payload(std::size_t(rnd(0, 48)));
            for (auto &b : payload)
                b = std::uint8_t(rnd(0, 255));
            const int type = rnd(0, 255);
            const int seq = rnd(0, 65535);
            const Bytes raw = encode_request(type, seq, payload);
            s.frames.emplace_back(ControlFrame(1, type, seq, payload, raw));
            s.bytes.insert(s.bytes.end(), raw.begin(), raw.end());
        } else {
            // Two ADC frames in three have the full 100 samples, so that the largest frame is
            // often split and the bound on held bytes is put under load.
            const int count = rnd(0, 2) ? 100 : rnd(1, 100);
            std::vector<SampleCodes> samples;
            // 0x5AA5 joins the two byte values of the control marker. It may appear in samples
            // because an accepted ADC frame is consumed whole.
            for (int i = 0; i < count; ++i) // sample bytes may hold marker patterns
                samples.push_back({rnd(0, 255), rnd(0, 65535), rnd(0, 65535), rnd(0, 1) ? 0x5AA5 : rnd(0, 65535)});
            const Bytes raw = adcFrameBytes(ts, samples);
            s.frames.emplace_back(ADCFrame(ts, count, raw));
            s.bytes.insert(s.bytes.end(), raw.begin(), raw.end());
            ts += 10000;
        }
    }
    return s;
}

} // namespace

void TestMixedStreamParser::randomizedStream_data()
{
    QTest::addColumn<uint>("seed");
    QTest::addColumn<int>("maxChunk");
    // The values must have exactly the column types, uint and int, hence the u suffix on the seed.
    QTest::newRow("seed 1, chunks to 1") << 1u << 1;
    QTest::newRow("seed 2, chunks to 7") << 2u << 7;
    QTest::newRow("seed 3, chunks to 64") << 3u << 64;
    QTest::newRow("seed 4, chunks to 800") << 4u << 800;
    QTest::newRow("seed 5, chunks to 4096") << 5u << 4096;
    QTest::newRow("seed 6, chunks to 65536") << 6u << 65536;
}

void TestMixedStreamParser::randomizedStream()
{
    QFETCH(uint, seed);
    QFETCH(int, maxChunk);
    // With chunks of 0 or 1 byte about half the feeds are empty and the rest advance by one byte,
    // so that row uses a shorter stream.
    const RandomStream s = makeRandomStream(seed, maxChunk == 1 ? 150 : 600);
    // A generator of its own for the chunk sizes, so the cuts do not influence the contents of the
    // stream.
    std::mt19937 rng(seed * 7919u);
    MixedStreamParser parser;
    std::vector<StreamFrame> got;
    std::size_t maxHeld = 0;
    for (std::size_t pos = 0; pos < s.bytes.size();) {
        const std::size_t n = std::min<std::size_t>(
            s.bytes.size() - pos, std::size_t(std::uniform_int_distribution<int>(0, maxChunk)(rng)));
        // feed_into adds to got across the calls, so the list at the end covers the whole stream.
        parser.feed_into(std::span(s.bytes).subspan(pos, n), got);
        pos += n;
        maxHeld = std::max(maxHeld, parser.held_size());
        // An incomplete frame has at most 711 - 1 bytes. Holding more would mean that a complete
        // frame or rejected noise was left in the buffer.
        QVERIFY2(parser.held_size() <= 710, qPrintable(QString("held %1 bytes").arg(parser.held_size())));
    }
    // Shows that some chunk did end inside a frame or behind a lead byte; otherwise the bound
    // above would have been checked on empty buffers.
    QVERIFY(maxHeld > 0);
    QCOMPARE(got.size(), s.frames.size());
    QCOMPARE(describe(got), describe(s.frames));
}

void TestMixedStreamParser::controlOnlyParser()
{
    // The twin returns exactly the control frames of the mixed stream; ADC frames are noise.
    const RandomStream s = makeRandomStream(11, 400);
    std::vector<ControlFrame> expected;
    for (const StreamFrame &f : s.frames) {
        if (const auto *c = std::get_if<ControlFrame>(&f))
            expected.push_back(*c);
    }
    // About one frame in five is a control frame, so some 80 of 400 are expected. The check keeps
    // the comparison below from passing on a nearly empty list.
    QVERIFY(expected.size() > 20);
    ControlFrameParser parser;
    std::vector<ControlFrame> got;
    std::mt19937 rng(5);
    for (std::size_t pos = 0; pos < s.bytes.size();) {
        const std::size_t n = std::min<std::size_t>(s.bytes.size() - pos, std::uniform_int_distribution<std::size_t>(0, 300)(rng));
        for (ControlFrame &f : parser.feed(Bytes(s.bytes.begin() + pos, s.bytes.begin() + pos + n)))
            got.push_back(std::move(f));
        pos += n;
        // The largest control frame has 58 bytes, so an incomplete one has at most 57. The ADC
        // limit of 710 does not apply, as this parser does not wait for ADC frames.
        QVERIFY(parser.held_size() <= 57);
    }
    QCOMPARE(describe(got), describe(expected));

    // A trailing 0xAA is kept, like the mixed parser does; a split control marker joins.
    ControlFrameParser twin;
    QVERIFY(twin.feed(hexBytes("01 AA")).empty());
    QCOMPARE(twin.held_size(), std::size_t(1));
    const Bytes frame = encode_request(Command::CAL_RESET, 2, pack_reset_payload());
    // The held AA is now followed by A5, which must take its place as a possible marker start and
    // not be discarded along with it.
    QVERIFY(twin.feed(Bytes{frame[0]}).empty());
    QCOMPARE(twin.feed(Bytes(frame.begin() + 1, frame.end())).size(), std::size_t(1));
}

void TestMixedStreamParser::keepPossibleMagicPrefix_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("ends AA") << QByteArray::fromHex("0102AA") << QByteArray::fromHex("AA");
    QTest::newRow("ends A5") << QByteArray::fromHex("55A5") << QByteArray::fromHex("A5");
    // A complete marker is dropped as well, since its last byte starts nothing. The function is
    // therefore meant for a buffer already searched for markers; called earlier, it would throw
    // away the start of a frame.
    QTest::newRow("ends 55") << QByteArray::fromHex("AA55") << QByteArray();
    QTest::newRow("ends 00") << QByteArray::fromHex("A500") << QByteArray();
}

void TestMixedStreamParser::keepPossibleMagicPrefix()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    Bytes buffer = toBytes(before);
    // Works in place: at most the last byte survives, and only if it is AA or A5. An empty buffer
    // stays empty.
    keep_possible_magic_prefix(buffer);
    QCOMPARE(hexOf(buffer), hexOf(toBytes(after)));
}

// Runs the tests without an application object, so a test added here cannot rely on an event loop.
// The moc include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(TestMixedStreamParser)
#include "tst_mixed_stream_parser.moc"
