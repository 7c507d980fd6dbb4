// Worker threads of the calibration and firmware pages at close and at exit: the calibration
// shutdown's bounded wait, the port lock kept until a late worker has ended, and pages that wait
// for their running threads when destroyed (destroying a running thread aborts the process).
#include "calibration_interface.h"
#include "calibration_worker.h"
#include "firmware_interface.h"
#include "meter_simulator.h"
#include "resources.h"
#include "serial_worker.h"
#include "serial_lock_probe.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <thread>

namespace {

// Calibration workers whose operation is replaced; the page cancels them through
// CalibrationWorker::cancel().
// Ends when asked to (its cancel flag), like a calibration operation between two exchanges.
class CooperativeWorker : public CalibrationWorker
{
public:
    explicit CooperativeWorker(QObject *parent)
        : CalibrationWorker(QStringLiteral("ttyTEST0"), QStringLiteral("run_auto_zero"), {}, parent)
    {
    }
protected:
    void run() override
    {
        while (!isCancelled())
            msleep(5);
    }
};

// Ignores the cancel request and ends only when its gate opens, like an exchange stuck in a
// long write.
class StubbornWorker : public CalibrationWorker
{
public:
    explicit StubbornWorker(QObject *parent)
        : CalibrationWorker(QStringLiteral("ttyTEST0"), QStringLiteral("run_auto_zero"), {}, parent)
    {
    }
    QSemaphore gate;
    QSemaphore started;
protected:
    void run() override
    {
        started.release();
        gate.acquire();
    }
};

void takeLock()
{
    QVERIFY(serialWorker().open_serial(QStringLiteral("CalibrationInterface"), QStringLiteral("ttyTEST0: meter"))
                .isGranted());
}

} // namespace

class tst_PageShutdown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { initResources(); }
    void init() { serialWorker().close_serial(QString()); }

    void calibrationPageIdentity()
    {
        CalibrationInterface page;
        QCOMPARE(page.metaObject()->className(), "CalibrationInterface");
        QCOMPARE(page.objectName(), QStringLiteral("calibrationInterface"));
        QVERIFY(page.worker.isNull());
        QVERIFY(!page.isConnected);
        FirmwareInterface firmware;
        QCOMPARE(firmware.metaObject()->className(), "FirmwareInterface");
        QCOMPARE(firmware.objectName(), QStringLiteral("firmwareInterface"));
    }

    void shutdownWithoutWorker()
    {
        CalibrationInterface page;
        takeLock();
        page.isConnected = true;
        page.shutdown();
        QVERIFY(!page.isConnected);
        QVERIFY(lockIsFree());
    }

    void shutdownLeavesAnotherOwnersLock()
    {
        CalibrationInterface page;
        QVERIFY(serialWorker().open_serial(QStringLiteral("WaveInterface"), QStringLiteral("ttyTEST0")).isGranted());
        page.shutdown();
        QVERIFY(!lockIsFree());
        serialWorker().close_serial(QStringLiteral("WaveInterface"));
    }

    void shutdownCancelsAndWaitsForTheWorker()
    {
        CalibrationInterface page;
        takeLock();
        page.isConnected = true;
        auto *worker = new CooperativeWorker(&page);
        page.worker = worker;
        worker->start();
        page.shutdown();
        QVERIFY(worker->isFinished());
        QCOMPARE(page.worker.data(), worker);   // left set
        QVERIFY(!page.isConnected);
        QVERIFY(lockIsFree());
    }

    void lateWorkerKeepsTheLockUntilItEnds()
    {
        CalibrationInterface page;
        takeLock();
        page.isConnected = true;
        auto *worker = new StubbornWorker(&page);
        page.worker = worker;
        worker->start();
        worker->started.acquire();

        QElapsedTimer clock;
        clock.start();
        page.shutdown();   // gives up after its bounded wait
        QVERIFY(clock.elapsed() >= CalibrationInterface::SHUTDOWN_WAIT_MS - 50);
        QVERIFY(worker->isRunning());
        QVERIFY(!page.isConnected);
        // The worker may still have the port open: no other page gets the lock meanwhile.
        QVERIFY(!lockIsFree());
        QCoreApplication::processEvents();
        QVERIFY(!lockIsFree());

        worker->gate.release();
        QVERIFY(worker->wait(10000));
        QTRY_VERIFY(lockIsFree());
    }

    void lateWorkerAfterReconnectKeepsTheNewLock()
    {
        // The page connected again before the late worker ended: that connection's lock stays.
        CalibrationInterface page;
        takeLock();
        auto *worker = new StubbornWorker(&page);
        page.worker = worker;
        worker->start();
        worker->started.acquire();
        page.shutdown();
        QVERIFY(worker->isRunning());
        page.isConnected = true;   // reconnected
        worker->gate.release();
        QVERIFY(worker->wait(10000));
        QTest::qWait(50);
        QVERIFY(!lockIsFree());
        serialWorker().close_serial(QStringLiteral("CalibrationInterface"));
    }

    void destroyedCalibrationPageWaitsForItsWorker_data()
    {
        QTest::addColumn<bool>("stubborn");
        QTest::newRow("ends on cancel") << false;
        QTest::newRow("ends on its own") << true;
    }

    void destroyedCalibrationPageWaitsForItsWorker()
    {
        QFETCH(bool, stubborn);
        auto *page = new CalibrationInterface;
        takeLock();
        QPointer<CalibrationWorker> worker;
        std::thread opener;
        if (stubborn) {
            auto *w = new StubbornWorker(page);
            worker = w;
            w->start();
            w->started.acquire();
            opener = std::thread([w] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                w->gate.release();
            });
        } else {
            worker = new CooperativeWorker(page);
            worker->start();
        }
        page->worker = worker;
        delete page;   // would abort the process if a running thread were destroyed
        if (opener.joinable())
            opener.join();
        QVERIFY(worker.isNull());
        QVERIFY(lockIsFree());
    }

    // The real worker in the middle of an automatic zero against the simulated meter: the
    // shutdown's cancel ends it well within the bounded wait, as "cancelled".
    void shutdownCancelsARealWorker()
    {
        MeterSimulator sim;
        QVERIFY2(sim.start({"--duration", "60", "--current", "const:0"}), qPrintable(sim.errorString()));
        CalibrationInterface page;
        takeLock();
        page.isConnected = true;
        auto *worker = new CalibrationWorker(sim.devicePath(), QStringLiteral("run_auto_zero"), {}, &page);
        QSignalSpy progress(worker, &CalibrationWorker::progressChanged);
        QSignalSpy errors(worker, &CalibrationWorker::errorRaised);
        page.worker = worker;
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 10000);

        QElapsedTimer clock;
        clock.start();
        page.shutdown();
        QVERIFY(clock.elapsed() < CalibrationInterface::SHUTDOWN_WAIT_MS);
        QVERIFY(worker->isFinished());
        QVERIFY(lockIsFree());
        QTRY_COMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(2).toString(), QStringLiteral("cancelled"));
    }

    void destroyedPageCancelsARealWorker()
    {
        MeterSimulator sim;
        QVERIFY2(sim.start({"--duration", "60", "--current", "const:0"}), qPrintable(sim.errorString()));
        auto *page = new CalibrationInterface;
        takeLock();
        QPointer<CalibrationWorker> worker =
            new CalibrationWorker(sim.devicePath(), QStringLiteral("run_auto_zero"), {}, page);
        QSignalSpy stages(worker.data(), &CalibrationWorker::stageChanged);
        page->worker = worker.data();
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(!stages.isEmpty(), 10000);
        QElapsedTimer clock;
        clock.start();
        delete page;
        QVERIFY(clock.elapsed() < 3000); // cancelled, not waited out
        QVERIFY(worker.isNull());
        QVERIFY(lockIsFree());
    }

    void destroyedFirmwarePageWaitsForItsWorker()
    {
        auto *page = new FirmwareInterface;
        auto *w = new StubbornWorker(page);
        w->start();
        w->started.acquire();
        std::thread opener([w] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            w->gate.release();
        });
        delete page;
        opener.join();
    }
};

QTEST_MAIN(tst_PageShutdown)
#include "tst_page_shutdown.moc"
