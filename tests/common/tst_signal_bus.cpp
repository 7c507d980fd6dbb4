/*
 * Checks that signalBus() hands out one shared object, so that a listener connected through one
 * call hears a signal emitted through another.
 */
#include "signal_bus.h"

#include <QSignalSpy>
#include <QTest>

class TestSignalBus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void oneBusCarriesBothSignals()
    {
        QCOMPARE(&signalBus(), &signalBus());
        QSignalSpy check(&signalBus(), &SignalBus::checkUpdateSig);
        QSignalSpy mica(&signalBus(), &SignalBus::micaEnableChanged);
        Q_EMIT signalBus().checkUpdateSig();
        Q_EMIT signalBus().micaEnableChanged(false);
        QCOMPARE(check.count(), 1);
        QCOMPARE(mica.count(), 1);
        // The first index picks the emission, the second its argument.
        QCOMPARE(mica.at(0).at(0).toBool(), false);
    }
};

QTEST_GUILESS_MAIN(TestSignalBus)
#include "tst_signal_bus.moc"
