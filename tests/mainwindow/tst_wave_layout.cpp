// The waveform page inside the main window at the window's own minimum width, in English and
// Japanese: nothing of the control bar or the statistics card overlaps, the file buttons show
// as much of their texts as fits, and the Connect button stays where it is whatever the port
// selector shows.
#include "config.h"
#include "main_window.h"
#include "resources.h"
#include "serial_port_combo_box.h"
#include "startup.h"
#include "stats_card.h"
#include "tool_tip_probe.h"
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

    // A file button too narrow for its text shows the start of it with "…", and its icon
    // alone only when not even two characters fit; the full text is then its tool tip.
    void fileButtonsShowWhatFits_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("allShowText");   // every file button shows some of its text
        QTest::newRow("en, default width") << QStringLiteral("en") << 960 << true;
        QTest::newRow("en, minimum width") << QStringLiteral("en") << 760 << false;
        QTest::newRow("ja, default width") << QStringLiteral("ja") << 960 << true;
        QTest::newRow("ja, minimum width") << QStringLiteral("ja") << 760 << false;
    }
    void fileButtonsShowWhatFits()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        QFETCH(bool, allShowText);
        std::unique_ptr<InterfaceTranslators> translators;
        if (language == QLatin1String("ja")) {
            translators = std::make_unique<InterfaceTranslators>(QLocale(QLocale::Japanese));
            translators->install();
        }
        MainWindow window;
        window.resize(width, 780);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.width(), width);
        WaveInterface *page = window.waveInterface;
        if (language == QLatin1String("ja"))
            QCOMPARE(page->btn_export->text(), QStringLiteral("データをエクスポート"));
        QTest::qWait(20);
        const QList<QWidget *> bar = widgetsOf(page->control_bar);
        for (PushButton *button : {page->btn_load, page->btn_export, page->btn_clear}) {
            const QString text = button->text();
            const QString shown = button->shownText();
            const QFontMetrics fm(button->font());
            const int chrome = button->sizeHint().width() - fm.horizontalAdvance(text);
            const QString what = QStringLiteral("\"%1\" shows \"%2\" at %3 px:\n  ").arg(text, shown).arg(button->width())
                                 + describe(bar);
            if (shown == text) {
                QVERIFY2(!button->isCompact() && button->width() >= button->sizeHint().width(), qPrintable(what));
                QCOMPARE(toolTipOnHover(button), QString());
                continue;
            }
            QVERIFY2(button->isCompact(), qPrintable(what));
            QCOMPARE(toolTipOnHover(button), text);
            if (shown.isEmpty()) {
                // not even two characters and "…" fit
                QVERIFY2(!allShowText, qPrintable(what));
                QVERIFY2(button->width() <= chrome + fm.horizontalAdvance(text.left(2) + QChar(0x2026)), qPrintable(what));
            } else {
                QVERIFY2(shown.endsWith(QChar(0x2026)) && text.startsWith(shown.chopped(1)) && shown.size() >= 3,
                         qPrintable(what));
                QVERIFY2(chrome + fm.horizontalAdvance(shown) <= button->width(), qPrintable(what));
            }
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
