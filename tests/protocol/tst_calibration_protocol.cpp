// The frame level and the control vocabulary of the meter's protocol: CRC, encoders,
// ADC sample unpacking, payload packers and decoders, with the worked byte examples.

#include "calibration_protocol.h"
#include "protocol_test_util.h"

#include <QtTest>

#include <cfloat>
#include <cmath>
#include <limits>

// Data-driven checks of the wire format, run by Qt Test with no device or port involved. Rows in
// the _data methods feed the test of the same name, so a new case usually needs only a new row.
// Literal byte strings pin the layout: marker, version, type, sequence, length, payload and a CRC
// sent low byte first. Refusals are compared by exact message text, which makes the wording and
// the order of the checks part of the contract. The tests share no state and can run in any order.
class TestCalibrationProtocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void crc_data();
    void crc();
    void crcIgnoresMarker();
    void workedRequestAndResponseFrames();
    void encoderChecks_data();
    void encoderChecks();
    void adcWorkedExample();
    void adcLengthMustMatchCount_data();
    void adcLengthMustMatchCount();
    void responsePayloads_data();
    void responsePayloads();
    void packCalibration();
    void packRefusesValuesWithoutFloatForm_data();
    void packRefusesValuesWithoutFloatForm();
    void calibrationRoundTrip();
    void firmwareUpdateRequest();
    void commandAndStatusCodes();
};

void TestCalibrationProtocol::crc_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");
    // No input leaves the register at its start value, so the empty row pins the initial 0xFFFF
    // and the absence of a final inversion.
    QTest::newRow("empty") << QByteArray() << 0xFFFF;
    QTest::newRow("digits 1-9") << QByteArray("123456789") << 0x29B1;
    // These are the six bytes between marker and CRC of the CAL_GET request with sequence 1. The
    // result 0x395E appears in that frame as 5E 39, low byte first.
    QTest::newRow("CAL_GET body") << QByteArray::fromHex("011001000000") << 0x395E;
    QTest::newRow("single zero byte") << QByteArray(1, '\0') << 0xE1F0;
}

void TestCalibrationProtocol::crc()
{
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    const Bytes bytes = toBytes(data);
    QCOMPARE(int(crc16_ccitt(bytes)), crc);

    // The bit-by-bit definition gives the same value as the table-driven implementation.
    std::uint32_t ref = 0xFFFF;
    // Each byte enters at the top of the 16-bit register and is shifted out highest bit first. The
    // register is held in 32 bits, so the mask with 0xFFFF has to drop the bit that a left shift
    // pushes past bit 15.
    for (std::uint8_t b : bytes) {
        ref ^= std::uint32_t(b) << 8;
        for (int i = 0; i < 8; ++i)
            ref = (ref & 0x8000) ? ((ref << 1) ^ 0x1021) & 0xFFFF : (ref << 1) & 0xFFFF;
    }
    QCOMPARE(int(ref), crc);
}

void TestCalibrationProtocol::crcIgnoresMarker()
{
    Bytes a = encode_request(Command::RANGE_SET, 7, Bytes{2});
    Bytes b = a;
    b[0] = 0x00; // a damaged marker byte is not covered by the CRC
    QCOMPARE(hexOf(Bytes(a.end() - 2, a.end())), hexOf(Bytes(b.end() - 2, b.end())));
    b[3] ^= 0x01; // a damaged frame type is
    // subspan(2, size - 4) skips the two marker bytes and leaves off the two CRC bytes. With a
    // one-byte payload the frame has 11 bytes, so 7 are covered, from the version to the payload.
    // A single flipped bit there must change the result.
    QVERIFY(crc16_ccitt(std::span(b).subspan(2, b.size() - 4)) != crc16_ccitt(std::span(a).subspan(2, a.size() - 4)));
}

void TestCalibrationProtocol::workedRequestAndResponseFrames()
{
    // Reads as marker A5 5A, version 01, type 10, sequence 01 00, length 00 00, CRC 5E 39. The
    // next check passes the command as a plain number and must give the same bytes as the enum.
    QCOMPARE(hexOf(encode_request(Command::CAL_GET, 1)), hexOf(hexBytes("A5 5A 01 10 01 00 00 00 5E 39")));
    QCOMPARE(hexOf(encode_request(0x10, 1)), hexOf(hexBytes("A5 5A 01 10 01 00 00 00 5E 39")));

    const Bytes response = encode_response(Command::CAL_GET, 1, Bytes{0x00});
    // A response carries the command code with the top bit set: 0x10 | 0x80 = 0x90.
    QCOMPARE(int(response[3]), 0x90);
    // Bytes 6 and 7 are the payload length, here 1 for the lone status byte. The sequence, also 1
    // in this frame, sits just before them in bytes 4 and 5.
    QCOMPARE(hexOf(Bytes(response.begin() + 6, response.begin() + 8)), QByteArray("01 00"));

    // CAL_GET answer with status OK and the neutral calibration.
    Bytes calPayload{0x00};
    // Packing yields 24 bytes, six floats of four bytes. The status byte in front makes 25, which
    // is the length 19 00 in the expected frame; 1.0 appears as 00 00 80 3F.
    const Bytes neutral = pack_calibration_payload(CalibrationValues(1, 0, 1, 0, 1, 0));
    calPayload.insert(calPayload.end(), neutral.begin(), neutral.end());
    QCOMPARE(hexOf(encode_response(Command::CAL_GET, 1, calPayload)),
             hexOf(hexBytes("A5 5A 01 90 01 00 19 00 00"
                            "00 00 80 3F 00 00 00 00 00 00 80 3F 00 00 00 00 00 00 80 3F 00 00 00 00"
                            "D6 F7")));
    QCOMPARE(decode_calibration_payload(calPayload).values(), CalibrationValues(1, 0, 1, 0, 1, 0));

    // RANGE_GET answer: sequence 2, status OK, mode 0, hardware range 2.
    QCOMPARE(hexOf(encode_response(Command::RANGE_GET, 2, Bytes{0, 0, 2})),
             hexOf(hexBytes("A5 5A 01 91 02 00 03 00 00 00 02 C4 DA")));
    QCOMPARE(decode_range_payload(Bytes{0, 0, 2}), RangeReadback(0, 2));
}

void TestCalibrationProtocol::encoderChecks_data()
{
    QTest::addColumn<bool>("response");
    QTest::addColumn<int>("command");
    // The sequence column is 64 bits wide so that out-of-range values reach the encoder intact
    // instead of being cut down in the test table.
    QTest::addColumn<qint64>("sequence");
    QTest::addColumn<int>("payloadSize");
    QTest::addColumn<QString>("error"); // empty: accepted

    const QString seq = "sequence must fit uint16";
    const QString big = "control payload is too large";
    for (bool response : {false, true}) {
        const char *kind = response ? "response" : "request";
        QTest::addRow("%s seq 0", kind) << response << 0x10 << qint64(0) << 0 << QString();
        QTest::addRow("%s seq 65535", kind) << response << 0x10 << qint64(65535) << 0 << QString();
        QTest::addRow("%s seq -1", kind) << response << 0x10 << qint64(-1) << 0 << seq;
        QTest::addRow("%s seq 65536", kind) << response << 0x10 << qint64(65536) << 0 << seq;
        // Cut to 32 bits, 4294967297 would become 1 and pass as a valid sequence. The row
        // therefore demands that the range check happens before any narrowing.
        QTest::addRow("%s seq 2^32+1 does not wrap", kind) << response << 0x10 << qint64(4294967297LL) << 0 << seq;
        // 48 bytes is the largest payload accepted; the next row is one byte over the limit.
        QTest::addRow("%s payload 48", kind) << response << 0x13 << qint64(5) << 48 << QString();
        QTest::addRow("%s payload 49", kind) << response << 0x13 << qint64(5) << 49 << big;
        // With two faults at once the message must name the sequence, which fixes the order of the
        // two checks.
        QTest::addRow("%s both wrong: sequence first", kind) << response << 0x13 << qint64(-1) << 49 << seq;
        // Reduced to eight bits, 256 would turn into 0 and -1 into 255. Both must be refused
        // instead of being sent as some other command.
        QTest::addRow("%s code 256", kind) << response << 256 << qint64(1) << 0 << QString("command code must fit uint8");
        QTest::addRow("%s code -1", kind) << response << -1 << qint64(1) << 0 << QString("command code must fit uint8");
    }
}

void TestCalibrationProtocol::encoderChecks()
{
    QFETCH(bool, response);
    QFETCH(int, command);
    QFETCH(qint64, sequence);
    QFETCH(int, payloadSize);
    QFETCH(QString, error);

    // The pattern i * 37 + 1, taken modulo 256, starts 1, 38, 75 and does not repeat within 48
    // bytes, so swapped or shifted payload bytes show up in the comparison.
    Bytes payload(static_cast<std::size_t>(payloadSize));
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 37 + 1);
    const auto encode = [&] {
        return response ? encode_response(command, sequence, payload) : encode_request(command, sequence, payload);
    };
    if (!error.isEmpty()) {
        QCOMPARE(messageOf<ProtocolValueError>(encode), error);
        // Rows that expect a refusal end here, because the unguarded encode() below would throw
        // again.
        return;
    }
    const Bytes frame = encode();
    // The fixed part is 10 bytes: marker 2, version 1, type 1, sequence 2, length 2 and CRC 2. A
    // 48-byte payload thus gives a 58-byte frame.
    QCOMPARE(frame.size(), std::size_t(10 + payloadSize));
    QCOMPARE(int(frame[0]), 0xA5);
    QCOMPARE(int(frame[1]), 0x5A);
    QCOMPARE(int(frame[2]), CONTROL_VERSION);
    QCOMPARE(int(frame[3]), response ? (command | 0x80) : command);
    QCOMPARE(qint64(frame[4] | (frame[5] << 8)), sequence);
    QCOMPARE(int(frame[6] | (frame[7] << 8)), payloadSize);
    QCOMPARE(hexOf(Bytes(frame.begin() + 8, frame.end() - 2)), hexOf(payload));
    // The trailer is rebuilt low byte first and compared with a CRC computed over the frame
    // without marker and trailer. For an empty payload that span is 10 - 4 = 6 bytes.
    const int crc = frame[frame.size() - 2] | (frame[frame.size() - 1] << 8);
    QCOMPARE(crc, int(crc16_ccitt(std::span(frame).subspan(2, frame.size() - 4))));
}

void TestCalibrationProtocol::adcWorkedExample()
{
    // The header takes 11 bytes: AA 55, the value 1000000 as eight bytes low byte first (40 42 0F
    // 00 and four zeros), then the count 02. Two samples of 7 bytes follow, hence 25. In the
    // first, 02 is the range, 23 01 is 291, 00 08 is 2048 and E6 07 is 2022.
    const Bytes raw = hexBytes("AA 55 40 42 0F 00 00 00 00 00 02 02 23 01 00 08 E6 07 02 24 01 02 08 E6 07");
    QCOMPARE(raw.size(), std::size_t(25));
    // Holds the test helper to the same literal bytes, so the helper and the unpacker cannot agree
    // on a wrong layout.
    QCOMPARE(hexOf(adcFrameBytes(1000000, {{2, 291, 2048, 2022}, {2, 292, 2050, 2022}})), hexOf(raw));
    const ADCFrame frame(1000000, 2, raw);
    const std::vector<ADCSample> samples = unpack_adc_samples(frame);
    QCOMPARE(samples.size(), std::size_t(2));
    QCOMPARE(samples[0], (ADCSample{2, 291, 2048, 2022}));
    QCOMPARE(samples[1], (ADCSample{2, 292, 2050, 2022}));
}

void TestCalibrationProtocol::adcLengthMustMatchCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("rawSize");
    QTest::addColumn<bool>("ok");
    QTest::newRow("count 0, 11 bytes") << 0 << 11 << true;
    // The accepted size is exactly 11 + 7 * count: 11 + 21 = 32 here, 711 for a count of 100. One
    // byte more or less is refused.
    QTest::newRow("count 3 exact") << 3 << 32 << true;
    QTest::newRow("count 3 one short") << 3 << 31 << false;
    QTest::newRow("count 3 one over") << 3 << 33 << false;
    QTest::newRow("count 100 exact") << 100 << 711 << true;
    QTest::newRow("count 101 exact (not bounded here)") << 101 << 718 << true;
    // 18 bytes would hold one complete sample, but the count says none. Surplus bytes are an error
    // even when they form a whole record.
    QTest::newRow("count 0, 18 bytes") << 0 << 18 << false;
}

void TestCalibrationProtocol::adcLengthMustMatchCount()
{
    QFETCH(int, count);
    QFETCH(int, rawSize);
    QFETCH(bool, ok);
    Bytes raw(static_cast<std::size_t>(rawSize));
    // The first 11 bytes stay zero, including the place of the count. The rows with samples must
    // still decode, so the count given to ADCFrame decides, not the one inside the raw bytes.
    for (std::size_t i = 11; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>(i); // sample i starts at 11 + 7 i
    // Built outside messageOf, so the frame object has to accept a mismatched length; the error
    // must come from unpack_adc_samples.
    const ADCFrame frame(0, count, raw);
    if (!ok) {
        QCOMPARE(messageOf<ProtocolValueError>([&] { unpack_adc_samples(frame); }),
                 QString("ADC frame length does not match sample count"));
        return;
    }
    const auto samples = unpack_adc_samples(frame);
    QCOMPARE(int(samples.size()), count);
    // Byte i of the buffer holds i modulo 256 and a sample starts with its range byte, so the
    // range tells where the sample was read. Sample 40 starts at 11 + 280 = 291 and must show 35.
    for (int i = 0; i < count; ++i) // frame order kept
        QCOMPARE(samples[std::size_t(i)].range, (11 + 7 * i) & 0xFF);
}

void TestCalibrationProtocol::responsePayloads_data()
{
    QTest::addColumn<bool>("calibration"); // decoder: calibration or range
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("error");    // empty: decodes
    QTest::addColumn<QString>("result");   // decoded values, printed

    const QByteArray neutral = QByteArray::fromHex("0000803F000000000000803F000000000000803F00000000");
    const QByteArray ok = QByteArray(1, '\0');
    QTest::newRow("cal neutral") << true << (ok + neutral) << QString() << QString("1 0 1 0 1 0");
    QTest::newRow("cal 24 bytes") << true << neutral << QString("response payload must be 25 bytes") << QString();
    QTest::newRow("cal 26 bytes") << true << (ok + neutral + ok) << QString("response payload must be 25 bytes") << QString();
    // The status byte says BUSY, but only 11 bytes are present. The length message must win, since
    // a payload of the wrong size gives no reliable status.
    QTest::newRow("cal short with BUSY: length first")
        << true << (QByteArray(1, '\x06') + neutral.left(10)) << QString("response payload must be 25 bytes") << QString();
    QTest::newRow("cal empty") << true << QByteArray() << QString("response payload must be 25 bytes") << QString();
    // Codes 0 to 7 are the known ones. 8 is the first without a name and gets a different message
    // from a known failure such as BUSY.
    QTest::newRow("cal status 8") << true << (QByteArray(1, '\x08') + neutral) << QString("unknown device status 8") << QString();
    QTest::newRow("cal status 255") << true << (QByteArray(1, '\xFF') + neutral) << QString("unknown device status 255") << QString();
    QTest::newRow("cal status BUSY") << true << (QByteArray(1, '\x06') + neutral) << QString("device returned status 6") << QString();
    QTest::newRow("cal status 1") << true << (QByteArray(1, '\x01') + neutral) << QString("device returned status 1") << QString();
    // The decoder hands on NaN as received, while pack_calibration_payload refuses it. The pieces
    // add up to 1 + 4 + 20 = 25 bytes, so the length check is met.
    QTest::newRow("cal NaN passes")
        << true << (ok + QByteArray::fromHex("0000C07F") + neutral.mid(4)) << QString() << QString("nan 0 1 0 1 0");
    QTest::newRow("cal -inf and 1.5 pass")
        << true << (ok + QByteArray::fromHex("0000C03F000080FF") + neutral.mid(8)) << QString() << QString("1.5 -inf 1 0 1 0");
    QTest::newRow("range 00 00 02") << false << QByteArray::fromHex("000002") << QString() << QString("0 2");
    // The status comes first, then the mode, then the hardware range. Mode 0 may go with hardware
    // range 2, as in the row above, and 0 is valid only as a mode: hardware ranges 0 and 4 are
    // refused below.
    QTest::newRow("range 00 03 03") << false << QByteArray::fromHex("000303") << QString() << QString("3 3");
    QTest::newRow("range mode 4") << false << QByteArray::fromHex("000401") << QString("device returned an invalid range") << QString();
    QTest::newRow("range hardware 0") << false << QByteArray::fromHex("000100") << QString("device returned an invalid range") << QString();
    QTest::newRow("range hardware 4") << false << QByteArray::fromHex("000104") << QString("device returned an invalid range") << QString();
    QTest::newRow("range status 7 before range") << false << QByteArray::fromHex("070101") << QString("device returned status 7") << QString();
    QTest::newRow("range 2 bytes") << false << QByteArray::fromHex("0000") << QString("response payload must be 3 bytes") << QString();
    QTest::newRow("range 4 bytes") << false << QByteArray::fromHex("00000200") << QString("response payload must be 3 bytes") << QString();
    QTest::newRow("range status 9") << false << QByteArray::fromHex("090101") << QString("unknown device status 9") << QString();
}

void TestCalibrationProtocol::responsePayloads()
{
    QFETCH(bool, calibration);
    QFETCH(QByteArray, payload);
    QFETCH(QString, error);
    QFETCH(QString, result);
    const Bytes bytes = toBytes(payload);
    // Values are compared as text because NaN is not equal to itself. 17 significant digits are
    // enough to tell any two different doubles apart.
    const auto text = [](double v) {
        if (std::isnan(v))
            return QString("nan");
        if (std::isinf(v))
            return QString(v > 0 ? "inf" : "-inf");
        return QString::number(v, 'g', 17);
    };
    const auto decode = [&]() -> QString {
        if (calibration) {
            QStringList parts;
            // The named local keeps the readback alive for the whole loop. Before C++23, a
            // range-for written directly on the decode call would destroy that temporary before
            // the first pass.
            const CalibrationReadback readback = decode_calibration_payload(bytes);
            for (double v : readback.values().fields())
                parts << text(v);
            return parts.join(' ');
        }
        const RangeReadback r = decode_range_payload(bytes);
        return QString("%1 %2").arg(r.range_mode()).arg(r.hardware_range());
    };
    if (!error.isEmpty()) {
        QCOMPARE(messageOf<ProtocolValueError>(decode), error);
        return;
    }
    QCOMPARE(decode(), result);
}

void TestCalibrationProtocol::packCalibration()
{
    QCOMPARE(hexOf(pack_calibration_payload(CalibrationValues(1, 0, 1, 0, 1, 0))),
             hexOf(hexBytes("0000803F00000000 0000803F00000000 0000803F00000000")));
    // Nearest single-precision value, field order kept.
    const Bytes packed = pack_calibration_payload(CalibrationValues(1.5, -2.0, 0.1, 0, FLT_MAX, -FLT_MAX));
    // 0.1 has no exact float form and is rounded to 0x3DCCCCCD, sent as CD CC CC 3D. The last two
    // fields are the largest magnitudes accepted, FLT_MAX with either sign.
    QCOMPARE(hexOf(packed), hexOf(hexBytes("0000C03F 000000C0 CDCCCC3D 00000000 FFFF7F7F FFFF7FFF")));
}

void TestCalibrationProtocol::packRefusesValuesWithoutFloatForm_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<double>("value");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The position matters: a check that skipped one of the six fields would pass with a single
    // bad value placed elsewhere.
    for (int field = 0; field < 6; ++field) {
        QTest::addRow("field %d NaN", field) << field << nan;
        QTest::addRow("field %d +inf", field) << field << inf;
        QTest::addRow("field %d -inf", field) << field << -inf;
    }
    // Finite but beyond single precision: refused the same way, never converted.
    QTest::newRow("1e39") << 0 << 1e39;
    QTest::newRow("-1e39") << 3 << -1e39;
    QTest::newRow("DBL_MAX") << 5 << std::numeric_limits<double>::max();
    // Converted to float, this value would round back to FLT_MAX and look finite. The limit must
    // therefore be tested on the double, before narrowing.
    QTest::newRow("just above FLT_MAX") << 2 << std::nextafter(double(FLT_MAX), inf);
}

void TestCalibrationProtocol::packRefusesValuesWithoutFloatForm()
{
    QFETCH(int, field);
    QFETCH(double, value);
    std::array<double, 6> f{1, 0, 1, 0, 1, 0};
    f[std::size_t(field)] = value;
    // Constructing CalibrationValues with such a number must succeed, as it happens outside
    // messageOf. The refusal belongs to the packer.
    const CalibrationValues values(f[0], f[1], f[2], f[3], f[4], f[5]);
    QCOMPARE(messageOf<ProtocolValueError>([&] { pack_calibration_payload(values); }),
             QString("calibration values must be finite"));
}

void TestCalibrationProtocol::calibrationRoundTrip()
{
    // Values with an exact float form survive pack -> response -> decode unchanged.
    const CalibrationValues values(1.03125, -0.87890625, 0.9990234375, 12.5, 1.25, -93750.0);
    // The decoder expects a status byte in front of the 24 packed bytes; 0 stands for OK.
    Bytes payload{0x00};
    const Bytes packed = pack_calibration_payload(values);
    payload.insert(payload.end(), packed.begin(), packed.end());
    QCOMPARE(decode_calibration_payload(payload).values(), values);
}

void TestCalibrationProtocol::firmwareUpdateRequest()
{
    const Bytes frame = encode_firmware_update_request();
    QCOMPARE(frame.size(), std::size_t(12));
    // Type 15, sequence 0 by default, length 2. With the 10 fixed bytes that makes the 12 checked
    // above.
    QCOMPARE(hexOf(Bytes(frame.begin(), frame.begin() + 8)), hexOf(hexBytes("A5 5A 01 15 00 00 02 00")));
    QCOMPARE(hexOf(Bytes(frame.begin() + 8, frame.begin() + 10)), hexOf(pack_reset_payload()));
    // The firmware update and the factory reset carry the same two guard bytes, so changing
    // COMMAND_GUARD affects both commands.
    QCOMPARE(hexOf(pack_reset_payload()), hexOf(Bytes(COMMAND_GUARD.begin(), COMMAND_GUARD.end())));
    QCOMPARE(hexOf(frame), hexOf(encode_request(Command::FW_UPDATE, 0, pack_reset_payload())));
    QCOMPARE(hexOf(encode_firmware_update_request(9)), hexOf(encode_request(Command::FW_UPDATE, 9, pack_reset_payload())));
    QCOMPARE(messageOf<ProtocolValueError>([] { encode_firmware_update_request(70000); }),
             QString("sequence must fit uint16"));
    QCOMPARE(messageOf<ProtocolValueError>([] { encode_firmware_update_request(-1); }),
             QString("sequence must fit uint16"));
}

void TestCalibrationProtocol::commandAndStatusCodes()
{
    const std::pair<Command, const char *> commands[] = {
        {Command::CAL_GET, "CAL_GET"},     {Command::RANGE_GET, "RANGE_GET"}, {Command::RANGE_SET, "RANGE_SET"},
        {Command::CAL_SET, "CAL_SET"},     {Command::CAL_RESET, "CAL_RESET"}, {Command::FW_UPDATE, "FW_UPDATE"},
    };
    int code = 0x10;
    for (const auto &[command, name] : commands) {
        // The table must stay in code order: the expected code rises by one per entry, from 0x10
        // for CAL_GET to 0x15 for FW_UPDATE.
        QCOMPARE(int(command), code++);
        // The name is passed with its length because a string view need not end in a null
        // character.
        QCOMPARE(QString::fromUtf8(command_name(command).data(), qsizetype(command_name(command).size())), QString(name));
    }
    const char *statusNames[] = {"OK", "UNSUPPORTED_VERSION", "UNSUPPORTED_COMMAND", "INVALID_LENGTH",
                                 "INVALID_PARAMETER", "EEPROM_ERROR", "BUSY", "CRC_ERROR"};
    for (int v = 0; v < 8; ++v) {
        const std::optional<Status> status = status_from_int(v);
        QVERIFY(status.has_value());
        QCOMPARE(int(*status), v);
        QCOMPARE(QString::fromUtf8(status_name(*status).data(), qsizetype(status_name(*status).size())),
                 QString(statusNames[v]));
    }
    // The values on either side of 0 to 7 give an empty optional, not a cast to a Status that has
    // no name.
    QVERIFY(!status_from_int(8).has_value());
    QVERIFY(!status_from_int(-1).has_value());
}

// Creates a main without an application object, as nothing here needs an event loop. The moc
// include below is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_APPLESS_MAIN(TestCalibrationProtocol)
#include "tst_calibration_protocol.moc"
