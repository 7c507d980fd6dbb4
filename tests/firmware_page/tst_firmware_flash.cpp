// Flashing from the firmware page end to end, against the simulated meter's boot loader on a
// pseudo-terminal (tools/meter_sim.py with --on-firmware-update boot): a good run, a failing
// receiver, the port lock taken by another page during the reboot pause, and the main window
// closed while a flash runs.
#include "button.h"
#include "firmware_interface.h"
#include "firmware_test_support.h"
#include "flash_worker.h"
#include "log_capture.h"
#include "main_window.h"
#include "meter_simulator.h"
#include "resources.h"
#include "select_card.h"
#include "serial_port_combo_box.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace firmware_test;

namespace {

constexpr int RUN_TIMEOUT_MS = 60000;

// A pseudo-random image of `size` bytes at the official image's place.
QByteArray writeOfficialImage(qint64 size)
{
    QByteArray image(size, Qt::Uninitialized);
    QRandomGenerator generator{quint32(size)};
    for (char &c : image)
        c = char(generator.bounded(256));
    QDir().mkpath(CONFIG_FOLDER());
    QFile file(OFFICIAL_FIRMWARE_PATH());
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != size)
        return {};
    return image;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList messagesStartingWith(const LogCapture &log, const QString &prefix)
{
    QStringList out;
    for (const QString &line : log.levelled())
        if (line.startsWith(prefix))
            out << line;
    return out;
}

bool startBootLoader(MeterSimulator &sim, const QStringList &extra = {})
{
    return sim.start(QStringList{QStringLiteral("--duration"), QStringLiteral("120"), QStringLiteral("--on-firmware-update"),
                                 QStringLiteral("boot"), QStringLiteral("--boot-image"),
                                 QDir(sim.folder()).filePath(QStringLiteral("image.bin"))}
                     + extra);
}

QString imagePath(const MeterSimulator &sim) { return QDir(sim.folder()).filePath(QStringLiteral("image.bin")); }

bool controlsEnabled(const FirmwareInterface &page)
{
    return page.selectCard->flashButton->isEnabled() && page.selectCard->portComboBox->isEnabled()
        && page.selectCard->chooseButton->isEnabled();
}

} // namespace

class tst_FirmwareFlash : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { initResources(); }

    void init()
    {
        serialWorker().close_serial(QString());
        prepareSettings(0, QString(), QStringLiteral("NULL"), QStringLiteral("NULL"));
        qconfig().set(cfg().checkUpdateAtStartUp, false);
    }

    void officialImageFlashes()
    {
        MeterSimulator sim;
        QVERIFY2(startBootLoader(sim), qPrintable(sim.errorString()));
        const QByteArray image = writeOfficialImage(30000);
        QVERIFY(!image.isEmpty());
        LogCapture log;

        FirmwareInterface page;
        page.selectCard->portComboBox->addItem(sim.devicePath());
        page.selectCard->flashButton->click();

        QVERIFY(page.flashWorker);
        QVERIFY(!page.flashWorker->parent());   // owned by the page, not by a Qt parent
        QVERIFY(page.flashToast);
        QSignalSpy infos(page.flashWorker, &FlashWorker::info_msg);
        QSignalSpy progress(page.flashWorker, &FlashWorker::progress);
        QCOMPARE(page.flashToast->title(), QStringLiteral("Preparing to flash..."));
        QCOMPARE(page.flashToast->level(), InfoLevel::WARNING);
        QVERIFY(!page.selectCard->flashButton->isEnabled());
        QVERIFY(!page.selectCard->portComboBox->isEnabled());
        QVERIFY(!page.selectCard->chooseButton->isEnabled());
        QVERIFY(page.selectCard->chooseComboBox->isEnabled());   // the source stays changeable

        // The worker's first message as an info bar.
        QTRY_VERIFY(!bars(&page).isEmpty());
        const InfoBar *info = bars(&page).first();
        QCOMPARE(info->level(), InfoLevel::INFORMATION);
        QCOMPARE(info->title(), QStringLiteral("Info"));
        QCOMPARE(info->content(), QStringLiteral("Connecting..."));
        QCOMPARE(info->duration(), 2000);
        QCOMPARE(info->position(), InfoBarPosition::BOTTOM_RIGHT);

        QTRY_VERIFY_WITH_TIMEOUT(controlsEnabled(page), RUN_TIMEOUT_MS);
        QVERIFY(page.flashToast);
        QCOMPARE(page.flashToast->title(), QStringLiteral("Flash Complete"));   // the title stays until the end
        QCOMPARE(page.flashToast->state(), ProgressToast::State::Succeeded);
        QCOMPARE(page.flashToast->value(), 100);
        QVERIFY(progress.size() >= 2);
        QCOMPARE(messagesStartingWith(log, QStringLiteral("INFO msg: ")),
                 QStringList{QStringLiteral("INFO msg: Firmware updated successfully!")});
        QVERIFY(infos.size() >= 1);
        QCOMPARE(infos.last().first().toString(), QStringLiteral("Uploading Firmware..."));
        QVERIFY(lockIsFree());

        // The meter holds the image, and the last menu command started it.
        QTRY_VERIFY_WITH_TIMEOUT(!sim.events(QStringLiteral("run_application")).isEmpty(), 5000);

        QCOMPARE(readAll(imagePath(sim)), image);
        QCOMPARE(sim.events(QStringLiteral("image_saved")).size(), 1);

        // A second run starts a new worker and a new toast; the first worker goes once its
        // thread has ended.
        QPointer<FlashWorker> first = page.flashWorker;
        QPointer<ProgressToast> firstToast = page.flashToast;
        page.selectCard->flashButton->click();
        QVERIFY(page.flashWorker && page.flashWorker != first.data());
        QVERIFY(page.flashToast && page.flashToast != firstToast.data());
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(controlsEnabled(page), RUN_TIMEOUT_MS);
    }

    void failingReceiverShowsFlashFailed()
    {
        MeterSimulator sim;
        QVERIFY2(startBootLoader(sim, {QStringLiteral("--boot-fault"), QStringLiteral("cancel=3")}),
                 qPrintable(sim.errorString()));
        QVERIFY(!writeOfficialImage(20000).isEmpty());
        LogCapture log;

        FirmwareInterface page;
        page.selectCard->portComboBox->addItem(sim.devicePath());
        page.selectCard->flashButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(controlsEnabled(page), RUN_TIMEOUT_MS);

        QVERIFY(page.flashToast);
        QCOMPARE(page.flashToast->title(), QStringLiteral("Flash Failed"));
        QCOMPARE(page.flashToast->state(), ProgressToast::State::Failed);
        const QStringList errors = messagesStartingWith(log, QStringLiteral("ERROR msg: "));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QStringLiteral("ERROR msg: Flash Failed: ")), qPrintable(errors.first()));
        QVERIFY(messagesStartingWith(log, QStringLiteral("INFO msg: ")).isEmpty());
        // The reason is in the log only: no "Error happened" bar beside the toast.
        for (const InfoBar *bar : bars(&page))
            QVERIFY(bar->title() != QLatin1String("Error happened"));
        QVERIFY(lockIsFree());
        QVERIFY(!QFileInfo::exists(imagePath(sim)));
    }

    // No meter at the port: the reboot request fails (a warning bar), the search finds nothing,
    // and with the toast gone the failure shows as an "Error happened" bar.
    void missingDeviceWarnsThenFails()
    {
        QTemporaryDir dir;
        QVERIFY(!writeOfficialImage(1000).isEmpty());
        LogCapture log;
        FirmwareInterface page;
        page.selectCard->portComboBox->addItem(dir.filePath(QStringLiteral("tty")));
        page.selectCard->flashButton->click();
        QVERIFY(page.flashWorker);

        const auto warning = [&page]() -> const InfoBar * {
            for (const InfoBar *bar : bars(&page))
                if (bar->level() == InfoLevel::WARNING)
                    return bar;
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(warning(), 5000);
        QCOMPARE(warning()->title(), QStringLiteral("Warning"));
        QVERIFY2(warning()->content().startsWith(QStringLiteral("connect failed: ")), qPrintable(warning()->content()));
        QCOMPARE(warning()->duration(), 2000);
        QCOMPARE(warning()->position(), InfoBarPosition::BOTTOM_RIGHT);

        delete page.flashToast.data();
        QTRY_VERIFY_WITH_TIMEOUT(controlsEnabled(page), RUN_TIMEOUT_MS);
        const InfoBar *error = nullptr;
        for (const InfoBar *bar : bars(&page))
            if (bar->level() == InfoLevel::ERROR)
                error = bar;
        QVERIFY(error);
        QCOMPARE(error->title(), QStringLiteral("Error happened"));
        QCOMPARE(error->content(), QStringLiteral("Bootloader not found."));
        QCOMPARE(error->duration(), 1000);
        QCOMPARE(error->position(), InfoBarPosition::BOTTOM_RIGHT);
        QVERIFY(messagesStartingWith(log, QStringLiteral("ERROR msg: ")).isEmpty());   // logged only with a toast
        QVERIFY(lockIsFree());
    }

    void lockTakenDuringTheRebootPauseStaysWithItsTaker()
    {
        MeterSimulator sim;
        QVERIFY2(startBootLoader(sim), qPrintable(sim.errorString()));
        QVERIFY(!writeOfficialImage(20000).isEmpty());
        LogCapture log;

        FirmwareInterface page;
        page.selectCard->portComboBox->addItem(sim.devicePath());
        page.selectCard->flashButton->click();
        // The waveform page connects as soon as the worker has let the lock go.
        const QString wave = QStringLiteral("WaveInterface");
        QTRY_VERIFY_WITH_TIMEOUT(serialWorker().open_serial(wave, sim.devicePath()).isGranted(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(controlsEnabled(page), RUN_TIMEOUT_MS);

        QCOMPARE(page.flashToast->title(), QStringLiteral("Flash Failed"));
        QCOMPARE(messagesStartingWith(log, QStringLiteral("ERROR msg: ")),
                 QStringList{QStringLiteral("ERROR msg: Serial port was occupied during reconnection attempt.")});
        QVERIFY(lockHeldBy(wave));   // the page's final release did not take it away
        serialWorker().close_serial(wave);
        QVERIFY(sim.events(QStringLiteral("ymodem_start")).isEmpty());
    }

    void closingTheWindowMidFlashFinishesTheFlash()
    {
        MeterSimulator sim;
        QVERIFY2(startBootLoader(sim), qPrintable(sim.errorString()));
        const QByteArray image = writeOfficialImage(40000);
        QVERIFY(!image.isEmpty());

        auto *window = new MainWindow;
        FirmwareInterface *page = window->firmwareInterface;
        page->selectCard->portComboBox->addItem(sim.devicePath());
        page->selectCard->flashButton->click();
        QPointer<FlashWorker> worker = page->flashWorker;
        QVERIFY(worker);
        QSignalSpy outcome(worker.data(), &FlashWorker::finished);   // recorded on the worker's thread

        // Closed at once: the worker is in its reboot pause, before the search and the upload.
        QVERIFY(window->close());
        QVERIFY(worker->isRunning());
        QElapsedTimer clock;
        clock.start();
        delete window;   // a destroyed running thread would abort the process here
        QVERIFY(worker.isNull());
        QVERIFY2(clock.elapsed() >= 500, "the destructor waited for the run");
        QCOMPARE(outcome.size(), 1);
        QCOMPARE(outcome.first().at(0).toBool(), true);
        QCOMPARE(readAll(imagePath(sim)), image);
    }
};

QTEST_MAIN(tst_FirmwareFlash)
#include "tst_firmware_flash.moc"
