/*
 * Qt Test cases that click the real buttons of the waveform page, then check its widgets, its log
 * lines, the files on disk and the shared port lock. init() builds a fresh page for each case, and
 * a case that needs a meter starts its own simulator, puts it in the port combo and clicks
 * Connect. Answers to file dialogs and message boxes are set up before the click that opens them.
 * The recordings folder and the serial lock outlive a page, so init() clears the folder's
 * leftovers and cleanup() ends a running capture and checks that the lock came back.
 */
#include "wave_interface.h"
#include "wave_test_support.h"

#include "data_provider.h"
#include "data_recorder.h"
#include "icon.h"
#include "interaction_view_box.h"
#include "meter_simulator.h"
#include "resources.h"
#include "serial_port_combo_box.h"
#include "serial_worker.h"
#include "stats_card.h"
#include "wave_plot.h"

#include "button.h"
#include "combo_box.h"
#include "info_bar.h"
#include "label.h"
#include "message_box.h"
#include "slider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <csignal>
#include <sys/resource.h>

using namespace wave_test;

namespace {

const QString kCalibration = QStringLiteral("CalibrationInterface");

// The cast gives null for an absent icon or one of another class; the empty string then makes the
// caller's comparison fail with readable text instead of crashing.
QString iconOf(const PushButton *button)
{
    const auto *icon = dynamic_cast<const Icon *>(button->fluentIcon().fluent());
    return icon ? icon->value() : QString();
}

// True when another page could take the port now (the probe gives the lock back).
bool lockIsFree()
{
    // The port name need not be a real device: the request only asks for the lock and opens
    // nothing here. A granted request must be closed again, or the probe itself would block the
    // page's next Connect.
    const SerialWorker::OpenResult answer = serialWorker().open_serial(kCalibration, QStringLiteral("probe"));
    if (!answer.isGranted())
        return false;
    serialWorker().close_serial(kCalibration);
    return true;
}

// The recording files in AppData, by name.
QStringList recordingFiles()
{
    return QDir(QString::fromLatin1(BASE_DIR))
        .entryList({QStringLiteral("record_*.bin")}, QDir::Files, QDir::Name);
}

// Reads a counter from the nested "counts" object when it has entries, otherwise from the event
// itself. A key that is absent reads as 0.
qint64 countOf(const QJsonObject &event, const char *key)
{
    const QJsonObject counts = event.value(QStringLiteral("counts")).toObject();
    return (counts.isEmpty() ? event : counts).value(QLatin1String(key)).toInteger();
}

} // namespace

// The waveform page driven against the simulated meter on a pseudo-terminal: connect,
// record, disconnect, unplug, clear, export and load.
class tst_WaveCapture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void connectRecordsPlotsAndDisconnectKeepsTheRecording();
    void noPortSelectedDoesNothing();
    void occupiedPortShowsTheError();
    void existingRecordingsAskFirst();
    void failedStartReleasesTheLock();
    void unplugKeepsTheSamplesAndDisconnectRestores();
    void portThatCannotBeOpenedDisconnects();
    void fullDiskEndsTheCapture();
    void exportThenLoadTheCopy();
    void loadWhileCapturingStopsTheCapture();
    void clearEmptiesEverything();

private:
    bool startSimulator(const QStringList &extra = {});
    void selectSimulator();
    void connectPage();
    // Waits until the page's newest time reaches `seconds`.
    bool waitForRecordedTime(double seconds, int timeoutMs = 20000);

    // Members are destroyed in reverse order, so the page goes before the simulator it may still
    // be reading from; cleanup() resets them in the same order.
    std::unique_ptr<MeterSimulator> m_sim;
    std::unique_ptr<WaveInterface> m_page;
};

void tst_WaveCapture::initTestCase()
{
    initResources();
}

void tst_WaveCapture::init()
{
    DataRecorder::clean_stale_records(QString::fromLatin1(BASE_DIR), 0);
    // On an ordinary folder this call fails and the result is ignored, so the folder stays.
    QFile::remove(QString::fromLatin1(BASE_DIR)); // a plain file left by the failure test
    QVERIFY(showWavePage(m_page));
}

void tst_WaveCapture::cleanup()
{
    // A failed check returns from the test function at once and can leave a capture running, so it
    // is stopped here before the page and then the simulator are destroyed.
    if (m_page && m_page->is_connected)
        m_page->stop_capture();
    m_page.reset();
    m_sim.reset();
    // Checked after every case, so a leaked lock is reported in the case that leaked it and not as
    // a refused Connect in a later one.
    QVERIFY(lockIsFree());
}

// Options in `extra` follow the defaults on the command line. On failure the simulator's own error
// text goes to the test log and the caller's QVERIFY ends the case.
bool tst_WaveCapture::startSimulator(const QStringList &extra)
{
    m_sim = std::make_unique<MeterSimulator>();
    if (!m_sim->start(QStringList{"--hold-until-request", "--duration", "120", "--current", "const:1500"} + extra,
                      true)) {
        qWarning("%s", qPrintable(m_sim->errorString()));
        return false;
    }
    return true;
}

// The entry has the form "path: description". The page has to pass on the path alone, since the
// first case compares the recorder's port with devicePath(). The new entry is the last one, hence
// count() - 1.
void tst_WaveCapture::selectSimulator()
{
    m_page->port_combo->addItem(m_sim->devicePath() + QStringLiteral(": Simulated meter (pty)"));
    m_page->port_combo->setCurrentIndex(m_page->port_combo->count() - 1);
}

// Adds a combo entry on each call, so a second Connect in the same case clicks the button
// directly. The outcome is not checked here because some callers expect a refusal.
void tst_WaveCapture::connectPage()
{
    selectSimulator();
    m_page->btn_connect->click();
}

bool tst_WaveCapture::waitForRecordedTime(double seconds, int timeoutMs)
{
    // Polls every 50 ms. qWait() keeps the event loop running, which the page's timer needs in
    // order to tick; a plain sleep would freeze total_duration and the wait would run into its
    // timeout.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QTest::qWait(50);
        if (m_page->total_duration >= seconds)
            return true;
    }
    return false;
}

// Walks one capture from Connect to Disconnect. Values taken just before or after the second click
// are compared again later, to show that ending the capture freezes the display without resetting
// it.
void tst_WaveCapture::connectRecordsPlotsAndDisconnectKeepsTheRecording()
{
    QVERIFY(startSimulator());
    WaveInterface &p = *m_page;
    QVERIFY(lockIsFree());
    connectPage();

    // Connected: the capture thread opened the device the lock named.
    QVERIFY(p.is_connected);
    QVERIFY(p.data_recorder && p.data_provider);
    QCOMPARE(p.data_recorder->port(), m_sim->devicePath());
    QCOMPARE(p.btn_connect->text(), QStringLiteral("Disconnect"));
    QCOMPARE(iconOf(p.btn_connect), QStringLiteral("LinkClose"));
    QVERIFY(!p.port_combo->isEnabled());
    QVERIFY(!p.btn_clear->isEnabled());
    QVERIFY(p.btn_load->isEnabled() && p.btn_export->isEnabled() && p.stats_mode_combo->isEnabled());
    QVERIFY(p.timer->isActive());
    QCOMPARE(p.mode, QStringLiteral("LIVE_FOLLOW"));
    QVERIFY(!lockIsFree());

    // Live data reaches the plot and the card through the files.
    QVERIFY(waitForRecordedTime(2.0));
    QVERIFY(p.plot_view->displayed_data() && !p.plot_view->displayed_data()->empty());
    // The live window is 10 s wide and starts at 0 until the recording outgrows it. With about 2 s
    // recorded it is still 0 to 10, while the 12 s recording in the load case shows 2 to 12.
    QCOMPARE(p.plot_view->x_view_range(), qMakePair(0.0, 10.0));
    QCOMPARE(p.stats_card->label("avgVoltage")->text(), QStringLiteral("5.00 V"));
    QVERIFY2(p.stats_card->label("avgCurrent")->text().endsWith(QStringLiteral(" mA")),
             qPrintable(p.stats_card->label("avgCurrent")->text()));
    QVERIFY(p.stats_card->label("totalTime")->text().startsWith(QStringLiteral("00:00:")));
    QVERIFY(!m_sim->events(QStringLiteral("baud")).isEmpty());

    // Export while recording: allowed, and the capture goes on.
    {
        QTemporaryDir target;
        // click() runs its handler before it returns, so the folder must be set before the click.
        answerFileDialog(target.path());
        p.btn_export->click();
        QCOMPARE(barTexts(p, InfoLevel::SUCCESS), QStringList{"Data has been saved to folder: " + target.path()});
        QCOMPARE(QDir(target.path()).entryList({"record_*.csv"}, QDir::Files).size(), 1);
        QVERIFY(p.is_connected && p.timer->isActive());
        // Read after the export has finished, so the wait for another 0.5 s can only succeed on
        // samples that arrived later.
        const double exportedAt = p.total_duration;
        QVERIFY(waitForRecordedTime(exportedAt + 0.5));
    }

    // Disconnect: the thread ends, the lock goes back, the recording stays on display.
    const QPair<double, double> range = p.plot_view->x_view_range();
    p.btn_connect->click();
    QVERIFY(!p.is_connected);
    QVERIFY(!p.data_recorder);
    QVERIFY(!p.timer->isActive());
    QVERIFY(p.data_provider);
    QCOMPARE(p.btn_connect->text(), QStringLiteral("Connect"));
    QCOMPARE(iconOf(p.btn_connect), QStringLiteral("Link"));
    QVERIFY(p.port_combo->isEnabled() && p.btn_clear->isEnabled());
    QVERIFY(lockIsFree());
    const QStringList card = cardTexts(*p.stats_card);
    const QString label = p.lbl_time_range->text();
    const std::size_t shown = p.plot_view->displayed_data()->size();
    // Gives the event loop time to deliver any late tick or queued update; one that still touched
    // the page would change the values saved above.
    QTest::qWait(200);
    QCOMPARE(cardTexts(*p.stats_card), card);
    QCOMPARE(p.lbl_time_range->text(), label);
    QVERIFY(p.plot_view->displayed_data() && p.plot_view->displayed_data()->size() == shown);
    QCOMPARE(p.plot_view->x_view_range(), range);
    QCOMPARE(p.mode, QStringLiteral("LIVE_FOLLOW"));
    QCOMPARE(p.live_slider->value(), 1000);

    // Every sample of the closed recording is on disk in whole records.
    const QString l0 = p.data_provider->l0_path();
    // A remainder would mean that a record was cut off in the middle when the file was closed.
    QCOMPARE(QFileInfo(l0).size() % qint64(ITEM_SIZE_L0), 0);
    const auto records = readRecords<RecordL0>(l0);
    // A floor and not an exact count: the waits covered at least 2.0 s, which makes 10,000 rows
    // per second, and the capture ran on through the export until the click.
    QVERIFY(records.size() >= 20000);
}

void tst_WaveCapture::noPortSelectedDoesNothing()
{
    WaveInterface &p = *m_page;
    // A fresh page has no port selected. The click must return before it takes the lock, creates
    // files or shows a bar.
    QCOMPARE(p.port_combo->currentIndex(), -1);
    p.btn_connect->click();
    QVERIFY(!p.is_connected);
    QVERIFY(lockIsFree());
    QVERIFY(p.findChildren<InfoBar *>().isEmpty());
    QVERIFY(recordingFiles().isEmpty());
}

// Takes the lock under another page's name before the click, so the page is refused before any
// recording starts.
void tst_WaveCapture::occupiedPortShowsTheError()
{
    QVERIFY(startSimulator());
    QVERIFY(serialWorker().open_serial(kCalibration, m_sim->devicePath()).isGranted());
    connectPage();
    QVERIFY(!m_page->is_connected);
    QCOMPARE(barTexts(*m_page, InfoLevel::ERROR), QStringList{"Serial port is occupied."});
    const InfoBar *bar = m_page->findChildren<InfoBar *>().first();
    QCOMPARE(bar->title(), QStringLiteral("Error"));
    QCOMPARE(bar->position(), InfoBarPosition::BOTTOM_RIGHT);
    QCOMPARE(bar->duration(), 2000);
    // The other owner keeps the lock.
    QVERIFY(!serialWorker().open_serial(QStringLiteral("FirmwareInterface"), QStringLiteral("x")).isGranted());
    // cleanup() only stops a connected page, and this page never got the lock, so it is given back
    // by hand.
    serialWorker().close_serial(kCalibration);
    QVERIFY(recordingFiles().isEmpty());
}

void tst_WaveCapture::existingRecordingsAskFirst()
{
    QVERIFY(startSimulator());
    QDir().mkpath(QString::fromLatin1(BASE_DIR));
    const QString old = QDir(QString::fromLatin1(BASE_DIR)).filePath(QStringLiteral("record_1000.bin"));
    {
        // The inner scope closes the file, so its bytes are on disk before the page looks for old
        // recordings. The name fits the pattern that recordingFiles() lists.
        QFile f(old);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(32, '\0'));
    }

    // Refused: no capture, the old recording stays, the lock is free again.
    QString question;
    bool lockHeldWhileAsking = false;
    {
        // The callback runs while the question is open and its return value is the answer.
        // Findings leave through plain variables, because a failing QVERIFY executes a bare
        // return, which a function returning bool cannot contain.
        MessageBox::ScopedAnswer answer([&](MessageBox &box) {
            question = box.title() + QLatin1Char('|') + box.content();
            // The page takes the lock before it asks, so no other page can take the port while the
            // user decides.
            lockHeldWhileAsking = !lockIsFree();
            return false;
        });
        connectPage();
    }
    QCOMPARE(question, QStringLiteral("Clear Data|Existing recorded data found. Clear them before starting a new capture?"));
    QVERIFY(lockHeldWhileAsking);
    QVERIFY(!m_page->is_connected);
    QVERIFY(!m_page->data_recorder);
    QVERIFY(lockIsFree());
    QCOMPARE(recordingFiles(), QStringList{"record_1000.bin"});

    // Confirmed: the old files go before the new recording's files are made.
    {
        MessageBox::ScopedAnswer answer(true);
        // The simulator is already selected from the refused attempt, and connectPage() would add
        // it a second time.
        m_page->btn_connect->click();
    }
    QVERIFY(m_page->is_connected);
    QVERIFY(!QFile::exists(old));
    // The name has to be read while the capture runs, since the page drops its recorder on
    // disconnect.
    const QString fresh = QFileInfo(m_page->data_recorder->path_l0()).fileName();
    QVERIFY(recordingFiles().contains(fresh));
    m_page->btn_connect->click();
    QVERIFY(!m_page->is_connected);
}

// Makes the start fail after the lock was granted, then checks that each step already taken is
// undone: lock, recorder, reader, timer and widgets.
void tst_WaveCapture::failedStartReleasesTheLock()
{
    QVERIFY(startSimulator());
    // A plain file where the recordings folder must go: the recorder cannot make its files.
    QVERIFY(QDir(QString::fromLatin1(BASE_DIR)).removeRecursively());
    {
        QFile blocker(QString::fromLatin1(BASE_DIR));
        // Opening for writing is enough to create the empty file.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    LogCapture log;
    connectPage();
    WaveInterface &p = *m_page;
    QVERIFY(!p.is_connected);
    QVERIFY(!p.data_recorder && !p.data_provider);
    QVERIFY(!p.timer->isActive());
    QCOMPARE(p.btn_connect->text(), QStringLiteral("Connect"));
    QVERIFY(p.port_combo->isEnabled() && p.btn_clear->isEnabled());
    QVERIFY(lockIsFree());
    const QStringList errors = barTexts(p, InfoLevel::ERROR);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("Start capture failed: ")), qPrintable(errors.first()));
    QCOMPARE(matching(log, QStringLiteral("Start capture failed: ")).size(), 1);
    // With the blocker gone the next start can create the folder. It holds no old recordings, so
    // this Connect asks no question.
    QFile::remove(QString::fromLatin1(BASE_DIR));

    // The page is usable again at once.
    p.btn_connect->click();
    QVERIFY(p.is_connected);
    p.btn_connect->click();
}

// The simulator drops the line during the capture. The page must reach the same state as after a
// click on Disconnect, with an error bar as the only addition.
void tst_WaveCapture::unplugKeepsTheSamplesAndDisconnectRestores()
{
    QVERIFY(startSimulator({"--vanish-after", "2.0"}));
    LogCapture log;
    connectPage();
    WaveInterface &p = *m_page;
    QVERIFY(p.is_connected);

    // The thread's end turns the page disconnected, as Disconnect does, and says why.
    QTRY_VERIFY_WITH_TIMEOUT(!p.is_connected, 20000);
    // The simulator must have exited before its events are read below, so that the list is
    // complete.
    QVERIFY(m_sim->waitForExit(20000));
    QVERIFY(!p.data_recorder);
    QVERIFY(!p.timer->isActive());
    QCOMPARE(p.btn_connect->text(), QStringLiteral("Connect"));
    QCOMPARE(iconOf(p.btn_connect), QStringLiteral("Link"));
    QVERIFY(p.port_combo->isEnabled() && p.btn_clear->isEnabled());
    QVERIFY(lockIsFree());
    const QStringList recorderErrors = matching(log, QStringLiteral("[DataRecorder] Error: "));
    QCOMPARE(recorderErrors.size(), 1);
    // Cuts the log prefix off, leaving the bare reason. The bar must show that same text behind
    // "Capture ended: ", so log and page cannot drift apart.
    const QString reason = recorderErrors.first().mid(QStringLiteral("[DataRecorder] Error: ").size());
    QVERIFY2(reason.contains(m_sim->devicePath()), qPrintable(reason));
    QCOMPARE(barTexts(p, InfoLevel::ERROR), QStringList{QStringLiteral("Capture ended: ") + reason});

    // The recording, its reader, the view and the card stay.
    QVERIFY(p.data_provider);
    const QList<QJsonObject> vanish = m_sim->events(QStringLiteral("vanish"));
    QCOMPARE(vanish.size(), 1);
    const qint64 sent = countOf(vanish.first(), "valid_samples_sent");
    const QString l0 = p.data_provider->l0_path();
    const auto records = readRecords<RecordL0>(l0);
    QCOMPARE(QFileInfo(l0).size() % qint64(ITEM_SIZE_L0), 0);
    // Everything but the frames in flight when the line went away.
    QVERIFY2(qint64(records.size()) <= sent && qint64(records.size()) >= sent - 500,
             qPrintable(QStringLiteral("%1 recorded of %2 sent").arg(records.size()).arg(sent)));
    // Needed beside the range check: with only 300 samples sent, the lower bound would be -200 and
    // an empty recording would pass.
    QVERIFY(records.size() >= 10000);
    QVERIFY(p.plot_view->displayed_data() && !p.plot_view->displayed_data()->empty());
    QVERIFY(p.stats_card->label("avgVoltage")->text() != QStringLiteral("0.00 V"));

    // Connect works again at once (the meter is gone, so this capture ends by itself too).
    {
        // The first run left a recording behind, so this Connect asks whether to clear it.
        MessageBox::ScopedAnswer answer(true);
        p.btn_connect->click();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!p.is_connected, 20000);
    QVERIFY(lockIsFree());
}

// Here the lock is granted and the recording files are made, but the capture thread cannot open
// the device. The failure therefore arrives as an ended capture and not as a failed start.
void tst_WaveCapture::portThatCannotBeOpenedDisconnects()
{
    LogCapture log;
    const QString missing = QDir::current().absoluteFilePath(QStringLiteral("no-such-tty"));
    m_page->port_combo->addItem(missing + QStringLiteral(": Missing device"));
    m_page->port_combo->setCurrentIndex(m_page->port_combo->count() - 1);
    WaveInterface &p = *m_page;
    p.btn_connect->click();
    // is_connected is not checked right after the click, because the thread's failure may or may
    // not have been handled by then.
    QTRY_VERIFY_WITH_TIMEOUT(!p.is_connected, 10000);
    QVERIFY(!p.data_recorder && !p.timer->isActive());
    QCOMPARE(p.btn_connect->text(), QStringLiteral("Connect"));
    QVERIFY(p.port_combo->isEnabled() && p.btn_clear->isEnabled());
    QVERIFY(lockIsFree());
    const QStringList errors = barTexts(p, InfoLevel::ERROR);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("Capture ended: could not open port ") + missing + QStringLiteral(": ")),
             qPrintable(errors.first()));
    QCOMPARE(matching(log, QStringLiteral("[DataRecorder] Error: could not open port ")).size(), 1);
    // The empty recording stays loaded.
    QVERIFY(p.data_provider);
}

// Level-0 writes that keep failing (a file-size limit stands in for a full disk) end the
// capture at the bound of pending rows; the page then disconnects and names the reason.
void tst_WaveCapture::fullDiskEndsTheCapture()
{
    QVERIFY(startSimulator({"--rate", "60000", "--max-backlog", "65536"}));
    // 1 << 20 is 1,048,576 bytes, and at 16 bytes a record that is exactly 65,536 records, so the
    // limit falls on a record boundary.
    constexpr rlim_t kLimit = 1 << 20; // 65,536 level-0 records
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // back without extra rights.
    limited.rlim_cur = kLimit;
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with "File too large", the error text expected below.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The limit and the signal handler apply to the whole process. A destructor puts them back
    // even when a failed check returns early, so later cases can write large files again. The
    // limit goes first: with the old handler back and the low limit still set, a write could end
    // the process.
    struct Restore
    {
        rlimit saved;
        void (*previous)(int);
        ~Restore()
        {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previous);
        }
    } restore{saved, previous};

    connectPage();
    WaveInterface &p = *m_page;
    QVERIFY(p.is_connected);
    QTRY_VERIFY_WITH_TIMEOUT(!p.is_connected, 60000);
    QVERIFY(!p.data_recorder && !p.timer->isActive());
    QVERIFY(lockIsFree());
    const QStringList errors = barTexts(p, InfoLevel::ERROR);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("Capture ended: level-0 writes keep failing (")) && errors.first().contains(QStringLiteral("File too large) and ")),
             qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(QString::number(DataRecorder::MAX_PENDING_L0_ROWS)), qPrintable(errors.first()));
    // What fitted is on disk in whole records and stays on display.
    QVERIFY(p.data_provider);
    // The exact size shows that the file was filled up to the limit and that the failed writes
    // left no partial record behind.
    QCOMPARE(QFileInfo(p.data_provider->l0_path()).size(), qint64(kLimit));
}

// Takes one recording through export, clear and load. The exported files are compared with the
// source first, then the page's figures for the loaded copy with those of the original.
void tst_WaveCapture::exportThenLoadTheCopy()
{
    QVERIFY(startSimulator());
    WaveInterface &p = *m_page;

    // Export without a recording: only the error bar.
    p.btn_export->click();
    QCOMPARE(barTexts(p, InfoLevel::ERROR), QStringList{"No data to save."});

    connectPage();
    QVERIFY(waitForRecordedTime(1.5));
    p.btn_connect->click();
    QVERIFY(!p.is_connected);
    // The card shows the last tick; a change of the window choice reads the closed files.
    p.stats_mode_combo->setCurrentIndex(1);
    p.stats_mode_combo->setCurrentIndex(0);
    const QStringList card = cardTexts(*p.stats_card);
    // Kept now because Clear drops the provider and Load replaces it.
    const QString source = p.data_provider->l0_path();

    QTemporaryDir target;
    answerFileDialog(target.path());
    p.btn_export->click();
    const QStringList success = barTexts(p, InfoLevel::SUCCESS);
    QCOMPARE(success, QStringList{"Data has been saved to folder: " + target.path()});

    const QStringList csvs = QDir(target.path()).entryList({"record_*.csv"}, QDir::Files);
    QCOMPARE(csvs.size(), 1);
    // Removes ".csv", leaving the stem that the three exported files share.
    const QString base = csvs.first().chopped(4);
    QVERIFY(QRegularExpression(QStringLiteral("^record_\\d{14}$")).match(base).hasMatch());
    const QString copy = QDir(target.path()).filePath(base + ".bin");
    QFile sourceFile(source), copyFile(copy);
    QVERIFY(sourceFile.open(QIODevice::ReadOnly) && copyFile.open(QIODevice::ReadOnly));
    QCOMPARE(copyFile.readAll(), sourceFile.readAll());
    QVERIFY(QFile::exists(QDir(target.path()).filePath(base + ".L1.bin")));

    // The CSV rows are the level-0 records.
    const auto records = readRecords<RecordL0>(source);
    QFile csv(QDir(target.path()).filePath(base + ".csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QCOMPARE(lines.first(), QByteArray("Time(s),Voltage(V),Current(uA)\r"));
    // The last row also ends in a newline, so the split yields one empty piece at the end: 3
    // records give 1 + 3 + 1 = 5 pieces.
    QCOMPARE(qsizetype(lines.size()), qsizetype(records.size()) + 2); // header, rows, empty tail
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The split is at the newline only, so the carriage return stays on each piece and belongs
        // to the expected text. Record i is compared with piece i + 1 because the header is piece
        // 0.
        const QString want = StatsCard::fixed(records[i].t, 6) + "," + StatsCard::fixed(double(records[i].v), 4) + ","
                             + StatsCard::fixed(double(records[i].c), 2) + "\r";
        if (QString::fromLatin1(lines[qsizetype(i) + 1]) != want)
            QFAIL(qPrintable(QStringLiteral("row %1: %2 instead of %3").arg(i).arg(QString::fromLatin1(lines[qsizetype(i) + 1]), want)));
    }

    // Clear, then load the copy: the same statistics.
    {
        MessageBox::ScopedAnswer answer(true);
        p.btn_clear->click();
    }
    QVERIFY(!p.data_provider);
    answerFileDialog(copy);
    p.btn_load->click();
    QVERIFY(p.data_provider);
    QCOMPARE(p.data_provider->l0_path(), copy);
    QCOMPARE(p.total_duration, records.back().t);
    QCOMPARE(p.mode, QStringLiteral("LIVE_FOLLOW"));
    QVERIFY(!p.timer->isActive());
    QVERIFY(p.btn_clear->isEnabled());
    // Holds because the saved card was calculated from the closed files; figures from the last
    // live tick could lack the final samples.
    QCOMPARE(cardTexts(*p.stats_card), card);
    QVERIFY(p.plot_view->displayed_data() && !p.plot_view->displayed_data()->empty());

    // A cancelled dialog changes nothing.
    answerFileDialog(QString());
    p.btn_load->click();
    QCOMPARE(p.data_provider->l0_path(), copy);
}

void tst_WaveCapture::loadWhileCapturingStopsTheCapture()
{
    // A recording of 12 s to load.
    QTemporaryDir dir;
    SyntheticRecording rec(dir.path(), 1700000100);
    // 120,001 rows span 120,000 steps, which at 0.1 ms each puts the last row at 12.0 s.
    rec.append(120001);
    rec.finish();

    QVERIFY(startSimulator());
    connectPage();
    WaveInterface &p = *m_page;
    QVERIFY(p.is_connected);
    // Leaves LIVE_FOLLOW first, so that the load has a mode change to make.
    p.btn_mode_switch->click(); // EXPAND
    QCOMPARE(p.mode, QStringLiteral("EXPAND"));

    // Started after the switch to EXPAND, so only the mode changes made by the load are collected.
    LogCapture log;
    answerFileDialog(rec.path());
    p.btn_load->click();
    // Checking the toggle nests the entry into LIVE_FOLLOW inside the requested one.
    QCOMPARE(matching(log, QStringLiteral("Switching mode")),
             (QStringList{"Switching mode from 'EXPAND' to 'LIVE_FOLLOW'...",
                          "Switching mode from 'LIVE_FOLLOW' to 'LIVE_FOLLOW'..."}));
    QVERIFY(!p.is_connected);
    QVERIFY(!p.data_recorder);
    QVERIFY(lockIsFree());
    QCOMPARE(p.data_provider->l0_path(), rec.path());
    QCOMPARE(p.mode, QStringLiteral("LIVE_FOLLOW"));
    QVERIFY(p.btn_mode_switch->isChecked());
    const QPair<double, double> range = p.plot_view->x_view_range();
    // The view ends at the last sample and is 10 s wide: 12.0 - 10.0 = 2.0. The tolerance absorbs
    // floating-point rounding.
    QVERIFY(std::abs(range.second - 12.0) < 1e-6 && std::abs(range.first - 2.0) < 1e-6);
    QCOMPARE(p.lbl_time_range->text(), QStringLiteral("2.0s - 12.0s"));
}

// Moves the page away from its starting state, then clears twice: a cancelled question must leave
// the data alone, and a confirmed one must bring files, plot, card, sliders and mode back to their
// initial values.
void tst_WaveCapture::clearEmptiesEverything()
{
    QVERIFY(startSimulator());
    connectPage();
    WaveInterface &p = *m_page;
    QVERIFY(waitForRecordedTime(1.0));
    p.btn_connect->click();
    QVERIFY(!recordingFiles().isEmpty());
    // Emitted directly in place of a mouse gesture. It puts the page into EXPAND, so the later
    // check for LIVE_FOLLOW proves that Clear resets the mode.
    Q_EMIT p.plot_view->vb()->sigZoomRequest(0.2, 0.6);
    QCOMPARE(p.mode, QStringLiteral("EXPAND"));

    // Cancelled: nothing changes.
    {
        MessageBox::ScopedAnswer answer(false);
        p.btn_clear->click();
    }
    QVERIFY(p.data_provider);
    QVERIFY(!recordingFiles().isEmpty());

    // Created after the cancelled attempt, so the count of one log line below belongs to the
    // confirmed clear alone.
    LogCapture log;
    QString question;
    {
        MessageBox::ScopedAnswer answer([&](MessageBox &box) {
            question = box.content();
            return true;
        });
        p.btn_clear->click();
    }
    QCOMPARE(question, QStringLiteral("Are you sure you want to delete all recorded data? This cannot be undone."));
    QVERIFY(recordingFiles().isEmpty());
    QVERIFY(!p.data_provider);
    QVERIFY(p.plot_view->displayed_data() == nullptr);
    QCOMPARE(cardTexts(*p.stats_card),
             (QStringList{"0.00 V", "0.00 mA", "0.00 V", "0.00 mA", "0.00 mW", "00:00:00"}));
    QCOMPARE(p.lbl_time_range->text(), QStringLiteral("0.0s - 10.0s"));
    QCOMPARE(p.live_slider->value(), 1000);
    QCOMPARE(p.expand_slider->rangeStart(), 0);
    QCOMPARE(p.expand_slider->rangeEnd(), 1000);
    QCOMPARE(p.plot_view->x_view_range(), qMakePair(0.0, 10.0));
    QVERIFY(p.btn_mode_switch->isChecked());
    QCOMPARE(p.mode, QStringLiteral("LIVE_FOLLOW"));
    QCOMPARE(matching(log, QStringLiteral("All data cleared by user.")).size(), 1);

    // Export now has nothing to save.
    p.btn_export->click();
    QVERIFY(barTexts(p, InfoLevel::ERROR).contains(QStringLiteral("No data to save.")));
}

QTEST_MAIN(tst_WaveCapture)
#include "tst_wave_capture.moc"
