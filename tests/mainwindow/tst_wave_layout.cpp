// The waveform page inside the main window at the window's own minimum width, in English and
// Japanese: nothing of the control bar or the statistics card overlaps, and the Connect
// button stays where it is whatever the port selector shows.
#include "config.h"
#include "main_window.h"
#include "resources.h"
#include "serial_port_combo_box.h"
#include "startup.h"
#include "stats_card.h"
#include "wave_interface.h"

#include "button.h"
#include "combo_box.h"
#include "qconfig.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QTest>

#include <memory>

namespace {

// The widgets of a layout, in order.
QList<QWidget *> widgetsOf(QLayout *layout)
{
    QList<QWidget *> out;
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget *w = layout->itemAt(i)->widget(); w && !w->isHidden())
            out << w;
    return out;
}

QString describe(const QList<QWidget *> &widgets)
{
    QStringList parts;
    for (QWidget *w : widgets) {
        const QRect g = w->geometry();
        QString name = w->metaObject()->className();
        if (auto *b = qobject_cast<QPushButton *>(w))
            name += QLatin1Char('"') + b->text() + QLatin1Char('"');
        if (auto *l = qobject_cast<QLabel *>(w))
            name += QLatin1Char('"') + l->text() + QLatin1Char('"');
        parts << QStringLiteral("%1 [%2..%3 x %4..%5] hint %6").arg(name).arg(g.left()).arg(g.right())
                     .arg(g.top()).arg(g.bottom()).arg(w->sizeHint().width());
    }
    return parts.join(QStringLiteral("\n  "));
}

// No two of the widgets intersect, and each is at least as wide as its minimum size hint
// (a button squeezed below it cuts its text).
void checkNoOverlap(const QList<QWidget *> &widgets, QWidget *within)
{
    QVERIFY(widgets.size() >= 2);
    for (int i = 0; i < widgets.size(); ++i) {
        const QRect a = widgets[i]->geometry();
        QVERIFY2(within->rect().contains(QRect(widgets[i]->mapTo(within, QPoint()), a.size())),
                 qPrintable(QStringLiteral("outside:\n  ") + describe(widgets)));
        QVERIFY2(a.width() >= widgets[i]->minimumSizeHint().width(), qPrintable(QStringLiteral("squeezed:\n  ") + describe(widgets)));
        for (int j = i + 1; j < widgets.size(); ++j)
            QVERIFY2(!a.intersects(widgets[j]->geometry()), qPrintable(QStringLiteral("overlap:\n  ") + describe(widgets)));
    }
}

} // namespace

class tst_WaveLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        initResources();
        qconfig().set(cfg().checkUpdateAtStartUp, false); // no version check from here
    }

    void nothingOverlapsAtTheMinimumWidth_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ja") << QStringLiteral("ja");
    }
    void nothingOverlapsAtTheMinimumWidth()
    {
        QFETCH(QString, language);
        std::unique_ptr<InterfaceTranslators> translators;
        if (language == QLatin1String("ja")) {
            translators = std::make_unique<InterfaceTranslators>(QLocale(QLocale::Japanese));
            translators->install();
        }
        MainWindow window;
        window.resize(window.minimumWidth(), 780);
        QCOMPARE(window.minimumWidth(), 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.width(), 760);
        WaveInterface *page = window.waveInterface;
        if (language == QLatin1String("ja"))
            QCOMPARE(page->btn_load->text(), QStringLiteral("データを読み込む"));
        // the card with its widest everyday texts
        page->stats_card->update_realtime(20.04, -2500000.0, 20.04, -2500000.0, -1500000.0, 359999.0);
        QTest::qWait(50);
        QVERIFY(page->isVisible());
        QVERIFY(page->width() > 600);

        const QList<QWidget *> bar = widgetsOf(page->control_bar);
        QVERIFY2(bar.size() == 6, qPrintable(describe(bar)));
        checkNoOverlap(bar, page);
        // connected: the button reads "Disconnect"
        page->btn_connect->setText(QCoreApplication::translate("WaveInterface", "Disconnect"));
        QTest::qWait(20);
        checkNoOverlap(bar, page);

        auto *grid = page->stats_card->gridLayout;
        QList<QWidget *> values, titles;
        for (int column = 0; column < grid->columnCount(); ++column) {
            if (QLayoutItem *item = grid->itemAtPosition(0, column))
                titles << item->widget();
            if (QLayoutItem *item = grid->itemAtPosition(1, column))
                values << item->widget();
        }
        QCOMPARE(values.size(), 6);
        checkNoOverlap(values, page->stats_card);
        checkNoOverlap(titles, page->stats_card);
        // the values show whole: none is cut by its column
        for (QWidget *w : values) {
            auto *label = qobject_cast<QLabel *>(w);
            QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()),
                     qPrintable(describe(values)));
        }
    }

    // The port selector keeps its width whatever it shows, so the Connect button beside it
    // does not move when a port with a long description is chosen.
    void connectButtonStaysWhereItIs()
    {
        MainWindow window;
        window.resize(1100, 780);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WaveInterface *page = window.waveInterface;
        QApplication::processEvents();
        const QRect before = page->btn_connect->geometry();
        page->port_combo->addItem(QStringLiteral("ttyACM0: Zentrel USB power meter, a long description of the port"));
        QApplication::processEvents();
        QCOMPARE(page->btn_connect->geometry(), before);
        page->port_combo->clear();
        page->port_combo->addItem(QStringLiteral("ttyS0: "));
        QApplication::processEvents();
        QCOMPARE(page->btn_connect->geometry(), before);
        // the long text is shortened on the selector, not cut off by its neighbour
        QVERIFY(!page->port_combo->geometry().intersects(page->btn_connect->geometry()));
    }
};

QTEST_MAIN(tst_WaveLayout)
#include "tst_wave_layout.moc"
