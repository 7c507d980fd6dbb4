// FlashWorker against the simulated meter and its boot loader (tools/meter_sim.py with
// --on-firmware-update boot): the reboot request, the search, the upload and the outcome.
#include "flash_worker.h"
#include "image_files.h"
#include "log_capture.h"
#include "meter_simulator.h"
#include "resources.h"
#include "serial_worker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <atomic>
#include <memory>
#include <mutex>

#include <dlfcn.h>
#include <termios.h>

namespace {

const QString kOwner = QStringLiteral("FirmwareInterface");

// Targets of this process's open descriptors that match `prefix`.
QSet<QString> openFiles(const QString &prefix)
{
    QSet<QString> out;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = fd.symLinkTarget();
        if (target.startsWith(prefix))
            out.insert(target);
    }
    return out;
}

// Every line setting this process makes (QSerialPort sets its rate through tcsetattr),
// with the device it went to: the client sets the meter's rate, writes and closes within
// microseconds, too fast for anyone watching the line from outside.
struct LineSetting
{
    QString device;
    speed_t speed;
};
std::mutex g_settingsMutex;
QList<LineSetting> g_settings;

QList<LineSetting> lineSettings()
{
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    return g_settings;
}

// One flash run with its signals recorded in order on the test thread.
struct Run
{
    std::unique_ptr<FlashWorker> worker;
    QStringList events;       // "info:…", "warn:…", "progress:N", "finished:1:…"
    QList<int> progress;
    bool finishedSeen = false;
    bool success = false;
    QString message;
    qint64 searchStartMs = -1;
    qint64 uploadStartMs = -1;
    qint64 finishedMs = -1;
    std::atomic<bool> ptyOpenAtFinished{false};
    std::atomic<bool> ptyOpenAtUpload{false};
    QElapsedTimer clock;
    QSet<QString> baselinePtys;

    Run(const QString &port, const QString &file, QObject *context)
    {
        baselinePtys = openFiles(QStringLiteral("/dev/pts/"));
        worker = std::make_unique<FlashWorker>(port, file);
        FlashWorker *w = worker.get();
        // On the worker thread, at the moment of the signal: is the device still open here?
        QObject::connect(w, &FlashWorker::finished, w, [this, port](bool, const QString &) {
            const QString device = QFileInfo(port).canonicalFilePath();
            ptyOpenAtFinished = !device.isEmpty() && openFiles(device).contains(device);
        }, Qt::DirectConnection);
        // At the start of the upload the device is open here (this shows the check works).
        QObject::connect(w, &FlashWorker::info_msg, w, [this, port](const QString &m) {
            if (m != QLatin1String("Uploading Firmware..."))
                return;
            const QString device = QFileInfo(port).canonicalFilePath();
            ptyOpenAtUpload = !device.isEmpty() && openFiles(device).contains(device);
        }, Qt::DirectConnection);
        QObject::connect(w, &FlashWorker::info_msg, context, [this](const QString &m) {
            events << QStringLiteral("info:") + m;
            if (m == QLatin1String("Searching for Bootloader (115200)..."))
                searchStartMs = clock.elapsed();
            if (m == QLatin1String("Uploading Firmware..."))
                uploadStartMs = clock.elapsed();
        });
        QObject::connect(w, &FlashWorker::warn_msg, context,
                         [this](const QString &m) { events << QStringLiteral("warn:") + m; });
        QObject::connect(w, &FlashWorker::progress, context, [this](int p) {
            events << QStringLiteral("progress:%1").arg(p);
            progress << p;
        });
        QObject::connect(w, &FlashWorker::finished, context, [this](bool ok, const QString &m) {
            events << QStringLiteral("finished:%1:").arg(int(ok)) + m;
            finishedSeen = true;
            success = ok;
            message = m;
            finishedMs = clock.elapsed();
        });
    }

    void start()
    {
        clock.start();
        worker->start();
    }

    bool waitFinished(int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (!finishedSeen && t.elapsed() < timeoutMs)
            QTest::qWait(10);
        return finishedSeen && worker->wait(5000);
    }

    // The events without the progress values.
    QStringList milestones() const
    {
        QStringList out;
        for (const QString &e : events)
            if (!e.startsWith(QLatin1String("progress:")))
                out << e;
        return out;
    }
};

QStringList menuBytes(const MeterSimulator &sim)
{
    QStringList out;
    for (const QJsonObject &e : sim.events(QStringLiteral("menu")))
        out << e.value(QStringLiteral("byte")).toString();
    return out;
}

QList<int> bauds(const MeterSimulator &sim)
{
    QList<int> out;
    for (const QJsonObject &e : sim.events(QStringLiteral("baud")))
        out << e.value(QStringLiteral("baud")).toInt();
    return out;
}

const QStringList kBootOptions{"--duration", "60", "--on-firmware-update", "boot"};

} // namespace

extern "C" int tcsetattr(int fd, int actions, const struct termios *settings)
{
    using Real = int (*)(int, int, const struct termios *);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "tcsetattr"));
    {
        const QString device = QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
        std::lock_guard<std::mutex> lock(g_settingsMutex);
        g_settings.append({device, ::cfgetospeed(settings)});
    }
    return real(fd, actions, settings);
}

class TestFlashWorker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { serialWorker().close_serial(QString()); }

    void goodRun_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("probed"); // a "0" went out before the keyword or menu was seen
        QTest::newRow("keyword") << QStringList{"--boot-mode", "keyword"} << false;
        QTest::newRow("silent") << QStringList{"--boot-mode", "silent"} << true;
        // The menu text already waiting when the search looks does not count: a probe must
        // be answered.
        QTest::newRow("silent, menu printed at boot")
            << QStringList{"--boot-mode", "silent", "--boot-banner", "Main Menu\r\n"} << true;
        QTest::newRow("receiver NAKs the first EOT") << QStringList{"--boot-fault", "nak-eot"} << false;
    }
    void goodRun()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, probed);
        MeterSimulator sim;
        QVERIFY2(sim.start(kBootOptions + options), qPrintable(sim.errorString()));
        QTemporaryDir dir;
        const QString image = dir.filePath("Zentrel_Firmware.bin");
        const QByteArray data = pattern(51200, 7);
        QVERIFY(writeFile(image, data));
        QVERIFY(serialWorker().open_serial(kOwner, sim.devicePath()).isGranted());

        LogCapture log;
        const QString meterDevice = QFileInfo(sim.devicePath()).canonicalFilePath();
        const qsizetype settingsBefore = lineSettings().size();
        Run run(sim.devicePath(), image, this);
        run.start();
        QVERIFY2(run.waitFinished(30000), qPrintable(run.events.join('\n')));
        const QString bootDevice = QFileInfo(sim.devicePath()).canonicalFilePath();
        const QList<LineSetting> settings = lineSettings().mid(settingsBefore);

        QCOMPARE(run.milestones(), (QStringList{"info:Connecting...", "info:Searching for Bootloader (115200)...",
                                               "info:Uploading Firmware...",
                                               "finished:1:Firmware updated successfully!"}));
        // Truncated percentages after each block (29 blocks: 29,696 of 51,200 bytes: 57),
        // then 100 once more after the upload, all before finished.
        QList<int> expected;
        for (int block = 1; block <= 50; ++block)
            expected << static_cast<int>(block * 1024.0 / 51200.0 * 100.0);
        expected << 100;
        QCOMPARE(run.progress, expected);
        QCOMPARE(run.progress.at(28), 57);
        QCOMPARE(run.events.at(run.events.size() - 2), QStringLiteral("progress:100"));
        QVERIFY(run.ptyOpenAtUpload);
        QVERIFY2(!run.ptyOpenAtFinished, "the port was still open when finished was emitted");

        QTRY_VERIFY_WITH_TIMEOUT(!sim.events("run_application").isEmpty(), 5000);
        QCOMPARE(readFile(QDir(sim.folder()).filePath("image.bin")), data);
        const QStringList menu = menuBytes(sim);
        QVERIFY2(!menu.isEmpty() && menu.last() == "3", qPrintable(menu.join(',')));
        QCOMPARE(menu.count("1"), 1);
        QCOMPARE(menu.count("3"), 1);
        QVERIFY(menu.indexOf("0") >= 0 && menu.indexOf("0") < menu.indexOf("1"));
        // The reboot request at 1,500,000 baud on the meter's line, then the boot loader's
        // line at 115,200 baud, and no other rate (the kernel may give the new pty the old
        // one's number).
        QString rates; // one letter per setting: F at 1,500,000 on the meter, S at 115,200 on the boot loader
        for (const LineSetting &ls : settings) {
            if (ls.speed == B1500000)
                rates += ls.device == meterDevice ? QLatin1Char('F') : QLatin1Char('?');
            else if (ls.speed == B115200)
                rates += ls.device == bootDevice ? QLatin1Char('S') : QLatin1Char('?');
        }
        static const QRegularExpression order(QStringLiteral("^F+S+$"));
        QVERIFY2(order.match(rates).hasMatch(), qPrintable(rates));
        const double bootAt = sim.events("boot").first().value("t").toDouble();
        for (const QJsonObject &e : sim.events("baud"))
            if (e.value("t").toDouble() >= bootAt)
                QVERIFY(e.value("baud").toInt() != 1500000);
        QVERIFY(bauds(sim).contains(115200));
        for (const QJsonObject &e : sim.events("menu") + sim.events("ymodem_start") + sim.events("run_application"))
            QCOMPARE(e.value("baud").toInt(), 115200);
        QCOMPARE(sim.events("boot_ignored").size(), 0);
        QCOMPARE(sim.events("firmware_update").size(), 1);
        QVERIFY(log.messages().contains(QStringLiteral(">>> Port ") + sim.devicePath() + " opened at 115200."));
        QVERIFY(log.messages().contains(probed ? QStringLiteral("Main Menu detected!")
                                               : QStringLiteral(">>> Handshake detected! Sending '0'...")));
        // The lock is held again, for the page to release.
        QCOMPARE(serialWorker().open_serial("WaveInterface", sim.devicePath()), SerialWorker::PortState::OCCUPIED);
    }

    // The boot loader appears only 2.5 s after the reboot request: the first passes of the
    // search meet no device (port errors, 0.5 s each) until it is there.
    void bootLoaderLate()
    {
        MeterSimulator sim;
        QVERIFY2(sim.start(kBootOptions + QStringList{"--reboot-delay", "2.5"}), qPrintable(sim.errorString()));
        QTemporaryDir dir;
        const QString image = dir.filePath("fw.bin");
        const QByteArray data = pattern(5000, 3);
        QVERIFY(writeFile(image, data));
        QVERIFY(serialWorker().open_serial(kOwner, sim.devicePath()).isGranted());
        Run run(sim.devicePath(), image, this);
        run.start();
        QVERIFY2(run.waitFinished(30000), qPrintable(run.events.join('\n')));
        QVERIFY2(run.success, qPrintable(run.message));
        // The search outlasted the missing device, about 1.5 s of failed passes.
        QVERIFY2(run.uploadStartMs - run.searchStartMs >= 1200,
                 qPrintable(QString::number(run.uploadStartMs - run.searchStartMs)));
        QTRY_COMPARE_WITH_TIMEOUT(readFile(QDir(sim.folder()).filePath("image.bin")), data, 5000);
        const QList<QJsonObject> boot = sim.events("boot");
        QCOMPARE(boot.size(), 1);
        QVERIFY(!run.ptyOpenAtFinished);
    }

    void noBootLoader_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("never answers") << QStringList{"--boot-mode", "none"};
        QTest::newRow("menu text at boot only") << QStringList{"--boot-mode", "none", "--boot-banner", "Main Menu\r\n"};
    }
    void noBootLoader()
    {
        QFETCH(QStringList, options);
        MeterSimulator sim;
        QVERIFY2(sim.start(kBootOptions + options), qPrintable(sim.errorString()));
        QVERIFY(serialWorker().open_serial(kOwner, sim.devicePath()).isGranted());
        Run run(sim.devicePath(), QStringLiteral("/nonexistent/fw.bin"), this);
        run.start();
        QVERIFY2(run.waitFinished(30000), qPrintable(run.events.join('\n')));
        QCOMPARE(run.milestones(), (QStringList{"info:Connecting...", "info:Searching for Bootloader (115200)...",
                                               "finished:0:Bootloader not found."}));
        const qint64 searchMs = run.finishedMs - run.searchStartMs;
        QVERIFY2(searchMs >= 4900 && searchMs < 6000, qPrintable(QString::number(searchMs)));
        // About one "0" probe every 0.25 s.
        const qsizetype probes = menuBytes(sim).count("0");
        QVERIFY2(probes >= 15 && probes <= 21, qPrintable(QString::number(probes)));
        QVERIFY(!run.ptyOpenAtFinished);
        QCOMPARE(serialWorker().open_serial("WaveInterface", sim.devicePath()), SerialWorker::PortState::OCCUPIED);
    }

    // The reboot request cannot be sent: a warning, and the search goes on.
    void rebootRequestFails()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath("tty");
        QVERIFY(serialWorker().open_serial(kOwner, missing).isGranted());
        Run run(missing, dir.filePath("fw.bin"), this);
        run.start();
        QVERIFY2(run.waitFinished(30000), qPrintable(run.events.join('\n')));
        const QStringList m = run.milestones();
        QCOMPARE(m.size(), 4);
        QCOMPARE(m.at(0), QStringLiteral("info:Connecting..."));
        QVERIFY2(m.at(1).startsWith("warn:connect failed: ") && m.at(1).endsWith(", checking Bootloader..."),
                 qPrintable(m.at(1)));
        QVERIFY2(m.at(1).contains(missing), qPrintable(m.at(1)));
        QCOMPARE(m.at(2), QStringLiteral("info:Searching for Bootloader (115200)..."));
        QCOMPARE(m.at(3), QStringLiteral("finished:0:Bootloader not found."));
    }

    // With the Simplified Chinese catalogue: the fixed texts are translated, the built
    // warning is looked up as it stands and so stays English.
    void translatedTexts()
    {
        initResources();
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/app/i18n/app.zh_CN.qm")));
        QCoreApplication::installTranslator(&translator);
        QTemporaryDir dir;
        const QString missing = dir.filePath("tty");
        QVERIFY(serialWorker().open_serial(kOwner, missing).isGranted());
        Run run(missing, dir.filePath("fw.bin"), this);
        run.start();
        const bool ended = run.waitFinished(30000);
        QCoreApplication::removeTranslator(&translator);
        QVERIFY2(ended, qPrintable(run.events.join('\n')));
        const QStringList m = run.milestones();
        QCOMPARE(m.size(), 4);
        QCOMPARE(m.at(0), QString::fromUtf8("info:连接中..."));
        QVERIFY2(m.at(1).startsWith("warn:connect failed: ") && m.at(1).endsWith(", checking Bootloader..."),
                 qPrintable(m.at(1)));
        QCOMPARE(m.at(2), QString::fromUtf8("info:寻找BootLoader(115200)..."));
        QCOMPARE(m.at(3), QString::fromUtf8("finished:0:BootLoader未找到."));
    }

    // Another page takes the lock while it is free: the run fails and opens nothing at
    // 115,200 baud.
    void lockTakenDuringPause()
    {
        MeterSimulator sim;
        QVERIFY2(sim.start(kBootOptions), qPrintable(sim.errorString()));
        QVERIFY(serialWorker().open_serial(kOwner, sim.devicePath()).isGranted());
        const QString device = sim.devicePath();
        QThread *releasedOn = nullptr;
        const auto taker = QObject::connect(&serialWorker(), &SerialWorker::serialStatusChanged, this,
                                            [device, &releasedOn](bool occupied, const QString &) {
                                                if (occupied)
                                                    return;
                                                releasedOn = QThread::currentThread();
                                                serialWorker().open_serial("WaveInterface", device);
                                            }, Qt::DirectConnection);
        const qsizetype settingsBefore = lineSettings().size();
        Run run(device, QStringLiteral("/nonexistent/fw.bin"), this);
        run.start();
        const bool ended = run.waitFinished(30000);
        QObject::disconnect(taker);
        for (const LineSetting &ls : lineSettings().mid(settingsBefore))
            QVERIFY2(ls.speed != B115200, "a port was opened at 115,200 baud");
        QVERIFY2(ended, qPrintable(run.events.join('\n')));
        QCOMPARE(run.milestones(), (QStringList{"info:Connecting...", "info:Searching for Bootloader (115200)...",
                                               "finished:0:Serial port was occupied during reconnection attempt."}));
        QCOMPARE(releasedOn, static_cast<QThread *>(run.worker.get())); // released by the worker thread
        QTest::qWait(300);
        QVERIFY(!bauds(sim).contains(115200));
        QCOMPARE(menuBytes(sim).size(), 0);
        // The other page keeps the lock.
        QCOMPARE(serialWorker().open_serial(kOwner, device), SerialWorker::PortState::OCCUPIED);
    }

    void failingReceiver_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        QTest::newRow("block 3 rejected") << QStringList{"--boot-fault", "nak-block=3"}
                                          << "Flash Failed: Packet 3 NAK or Garbage detected";
        QTest::newRow("garbage before the handshake") << QStringList{"--boot-fault", "garbage=600"}
                                                      << "Flash Failed: Handshake Failed (Too much garbage or timeout)";
        // The device stops reading: a write gives up after 2 s instead of blocking for good.
        QTest::newRow("line stalls") << QStringList{"--boot-fault", "stall=3"}
                                     << "Flash Failed: write to port %1 timed out";
    }
    void failingReceiver()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        MeterSimulator sim;
        QVERIFY2(sim.start(kBootOptions + options), qPrintable(sim.errorString()));
        QTemporaryDir dir;
        const QString image = dir.filePath("fw.bin");
        QVERIFY(writeFile(image, pattern(200 * 1024, 5)));
        QVERIFY(serialWorker().open_serial(kOwner, sim.devicePath()).isGranted());
        Run run(sim.devicePath(), image, this);
        run.start();
        QVERIFY2(run.waitFinished(30000), qPrintable(run.events.join('\n')));
        const bool stalls = message.contains("%1");
        if (stalls)
            message = message.arg(sim.devicePath());
        QCOMPARE(run.milestones().last(), QStringLiteral("finished:0:") + message);
        if (stalls) { // the 2 s write time-out, not a wait for an answer
            const qint64 uploadMs = run.finishedMs - run.uploadStartMs;
            QVERIFY2(uploadMs >= 2000 && uploadMs < 5000, qPrintable(QString::number(uploadMs)));
        }
        QVERIFY(!run.progress.contains(100));
        QVERIFY(!run.ptyOpenAtFinished);
        QVERIFY(!menuBytes(sim).contains("3"));
    }

    // The image is replaced on disk while the sender waits for the receiver's first 'C':
    // the original bytes arrive, with the original size in block 0.
    void imageReplacedDuringHandshake()
    {
        MeterSimulator sim;
        QVERIFY2(sim.start(kBootOptions), qPrintable(sim.errorString()));
        QTemporaryDir dir;
        const QString image = dir.filePath("Zentrel_Firmware.bin");
        const QByteArray original = pattern(20000, 11);
        QVERIFY(writeFile(image, original));
        const QString canonical = QFileInfo(image).canonicalFilePath();
        QVERIFY(serialWorker().open_serial(kOwner, sim.devicePath()).isGranted());
        Run run(sim.devicePath(), image, this);
        bool replaced = false;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, this, [&] {
            if (replaced || !openFiles(canonical).contains(canonical))
                return;
            // Replaced atomically, as a download does.
            const QString fresh = dir.filePath("fresh.bin");
            writeFile(fresh, pattern(30000, 12));
            QFile::remove(image);
            replaced = QFile::rename(fresh, image);
        });
        poll.start();
        run.start();
        QVERIFY2(run.waitFinished(30000), qPrintable(run.events.join('\n')));
        poll.stop();
        QVERIFY(replaced);
        QVERIFY(sim.events("ymodem_header").size() == 1);
        // The replacement came before the receiver's handshake.
        QVERIFY2(run.success, qPrintable(run.message));
        QCOMPARE(sim.events("ymodem_header").first().value("size").toInt(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(readFile(QDir(sim.folder()).filePath("image.bin")), original, 5000);
    }

    // stop() during the search ends the run without finished.
    void stopDuringSearch()
    {
        MeterSimulator sim;
        QVERIFY2(sim.start(kBootOptions + QStringList{"--boot-mode", "none"}), qPrintable(sim.errorString()));
        QVERIFY(serialWorker().open_serial(kOwner, sim.devicePath()).isGranted());
        Run run(sim.devicePath(), QStringLiteral("/nonexistent/fw.bin"), this);
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(run.searchStartMs >= 0, 10000);
        QTest::qWait(700);
        QElapsedTimer t;
        t.start();
        run.worker->stop();
        QVERIFY(t.elapsed() < 1000);
        QTest::qWait(100);
        QVERIFY(!run.finishedSeen);
        QCOMPARE(openFiles(QStringLiteral("/dev/pts/")), run.baselinePtys);
    }
};

QTEST_GUILESS_MAIN(TestFlashWorker)
#include "tst_flash_worker.moc"
