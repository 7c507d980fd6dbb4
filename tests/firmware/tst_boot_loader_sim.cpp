// The simulated meter's boot loader (tools/meter_sim.py --on-firmware-update boot), checked
// through the client's port adapter so that the flash worker's tests can rely on it.
#include "calibration_protocol.h"
#include "meter_simulator.h"
#include "serial_port.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTest>
#include <QThread>

namespace {

// Everything that arrives within `seconds`.
QByteArray readFor(SerialPortAdapter &port, double seconds)
{
    QByteArray out;
    QElapsedTimer t;
    t.start();
    std::uint8_t buf[512];
    // The clock is checked only between reads, so the last read may run past the window by as long
    // as it blocks. A silent line gives an empty array, which the tests compare against.
    while (t.elapsed() < seconds * 1000) {
        const std::size_t n = port.read_some(buf, sizeof buf);
        out.append(reinterpret_cast<const char *>(buf), static_cast<qsizetype>(n));
    }
    return out;
}

// Starts the simulator, sends FW_UPDATE and waits for the boot loader's device.
bool reboot(MeterSimulator &sim, const QStringList &options)
{
    if (!sim.start(QStringList{"--duration", "30", "--on-firmware-update", "boot", "--reboot-delay", "0.2"}
                   + options))
        return false;
    SerialPortAdapter app;
    app.open(sim.devicePath(), 1500000, 0.1, 1.0);
    app.write(encode_firmware_update_request());
    // Closed before the wait, so that each test opens the boot loader's line itself, at the rate
    // it wants to try.
    app.close();
    QElapsedTimer t;
    t.start();
    while (sim.events("boot").isEmpty() && t.elapsed() < 5000)
        QThread::msleep(10);
    // Asked again after the loop: false means 5 s passed without a boot event.
    return !sim.events("boot").isEmpty();
}

} // namespace

// Each test starts its own simulator, so the event counts below cover that test alone.
class TestBootLoaderSim : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keywordUntilZero()
    {
        MeterSimulator sim;
        QVERIFY2(reboot(sim, {"--boot-mode", "keyword"}), qPrintable(sim.errorString()));
        SerialPortAdapter port;
        port.open(sim.devicePath(), 115200, 0.05, 1.0);
        // Drops keywords queued since the boot, so that the count covers the one-second window: 7
        // to 12 of them means one about every 83 to 143 ms.
        port.reset_input_buffer();
        const QByteArray before = readFor(port, 1.0);
        const qsizetype keywords = before.count("##ZENT_BOOT##");
        QVERIFY2(keywords >= 7 && keywords <= 12, qPrintable(QString::number(keywords)));
        port.write(Bytes{'0'});
        // This read also takes in keywords sent before the "0" was handled, which would otherwise
        // be counted in the last check.
        const QByteArray menu = readFor(port, 0.3);
        QVERIFY(menu.contains("Main Menu"));
        QCOMPARE(readFor(port, 0.5).count("##ZENT_BOOT##"), 0); // the keyword stops after "0"
    }

    // Only 115,200 baud is answered; bytes at another rate are logged and dropped.
    void otherRatesIgnored()
    {
        MeterSimulator sim;
        QVERIFY2(reboot(sim, {"--boot-mode", "silent"}), qPrintable(sim.errorString()));
        {
            SerialPortAdapter port;
            port.open(sim.devicePath(), 1500000, 0.05, 1.0);
            port.write(Bytes{'0'});
            QCOMPARE(readFor(port, 0.5), QByteArray());
        }
        QTRY_COMPARE_WITH_TIMEOUT(sim.events("boot_ignored").size(), 1, 2000);
        QCOMPARE(sim.events("boot_ignored").first().value("baud").toInt(), 1500000);
        // Checked after the ignored byte was logged, so zero means refused and not merely still on
        // its way.
        QCOMPARE(sim.events("menu").size(), 0);

        SerialPortAdapter port;
        port.open(sim.devicePath(), 115200, 0.05, 1.0);
        port.write(Bytes{'0'});
        QVERIFY(readFor(port, 0.5).contains("Main Menu"));
        QCOMPARE(sim.events("menu").size(), 1);
        QCOMPARE(sim.events("menu").first().value("baud").toInt(), 115200);
    }

    void noneNeverAnswers()
    {
        MeterSimulator sim;
        QVERIFY2(reboot(sim, {"--boot-mode", "none", "--boot-banner", "Main Menu"}), qPrintable(sim.errorString()));
        SerialPortAdapter port;
        port.open(sim.devicePath(), 115200, 0.05, 1.0);
        // The input buffer is not reset here, since that could discard the banner.
        QCOMPARE(readFor(port, 0.3), QByteArray("Main Menu")); // the banner, once
        port.write(Bytes{'0'});
        port.write(Bytes{'1'});
        QCOMPARE(readFor(port, 1.5), QByteArray()); // no menu, no 'C'
        // Both bytes were logged as received, so the silence above is a refusal to answer and not
        // lost input.
        QTRY_COMPARE_WITH_TIMEOUT(sim.events("menu").size(), 2, 2000);
    }
};

QTEST_GUILESS_MAIN(TestBootLoaderSim)
#include "tst_boot_loader_sim.moc"
