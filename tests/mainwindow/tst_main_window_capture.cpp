// Closing the main window while the waveform page records the simulated meter: the capture
// thread is stopped (and waited for) before the question, Cancel keeps the window and the
// recording, OK deletes the recording and closes.
#include "calibration_interface.h"
#include "config.h"
#include "data_recorder.h"
#include "main_window.h"
#include "meter_simulator.h"
#include "resources.h"
#include "serial_port_combo_box.h"
#include "serial_worker.h"
#include "wave_interface.h"

#include "button.h"
#include "message_box.h"
#include "default_settings.h"
#include "serial_lock_probe.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTest>

namespace {

// Looks at BASE_DIR itself, not its subfolders.
QStringList recordingFiles()
{
    return QDir(QString::fromLatin1(BASE_DIR)).entryList({QStringLiteral("record_*.bin")}, QDir::Files, QDir::Name);
}

} // namespace

class tst_MainWindowCapture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { startFromDefaultSettings(); }

    // Old recordings have to go first, or the check for an empty list after OK would also count
    // files of an earlier run.
    void init() { DataRecorder::clean_stale_records(QString::fromLatin1(BASE_DIR), 0); }

    void closeDuringCapture_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("Cancel") << false;
        QTest::newRow("OK") << true;
    }

    void closeDuringCapture()
    {
        QFETCH(bool, accept);
        MeterSimulator sim;
        QVERIFY2(sim.start({"--duration", "120", "--current", "const:1500"}), qPrintable(sim.errorString()));

        // Held by pointer so that the test can destroy the window before it stops the simulator.
        auto window = std::make_unique<MainWindow>();
        WaveInterface *page = window->waveInterface;
        page->port_combo->addItem(sim.devicePath() + QStringLiteral(": Simulated meter (pty)"));
        // addItem appends, so the simulated port is the last entry: with three entries, index 2.
        page->port_combo->setCurrentIndex(page->port_combo->count() - 1);
        page->btn_connect->click();
        QVERIFY(page->is_connected);
        // Becomes null when the recorder is destroyed, which lets the hook below detect that
        // without touching a deleted object.
        QPointer<DataRecorder> recorder = page->data_recorder.get();
        QVERIFY(recorder && recorder->isRunning());
        // Runs the event loop until data has reached the file, so the window is closed during a
        // real recording and not before its first bytes.
        QTRY_VERIFY(QFileInfo(recorder->path_l0()).size() > 0);

        bool stoppedBeforeQuestion = false;
        // Runs inside close(), while the question is open. The same checks made after close()
        // could not tell whether the capture stopped before or after the answer.
        MessageBox::ScopedAnswer answer([&](MessageBox &) {
            stoppedBeforeQuestion = recorder.isNull() && !page->is_connected && lockIsFree();
            return accept;
        });
        QCOMPARE(window->close(), accept);
        QVERIFY(stoppedBeforeQuestion);
        QVERIFY(!page->is_connected);
        QVERIFY(lockIsFree());
        if (accept) {
            QVERIFY(recordingFiles().isEmpty());
        } else {
            QVERIFY(window->isVisible());
            QVERIFY(!recordingFiles().isEmpty());
            // Cancel keeps the window but does not resume the capture: the page is back in its
            // unconnected state, ready for a new connection.
            QCOMPARE(page->btn_connect->text(), QStringLiteral("Connect"));
            QVERIFY(page->port_combo->isEnabled() && page->btn_clear->isEnabled());
        }
        // Destroys the page as well, so page must not be used after this.
        window.reset();
        sim.stop();
    }
};

QTEST_MAIN(tst_MainWindowCapture)
#include "tst_main_window_capture.moc"
