/*
 * Builds the tile directly and checks its two labels, their order and alignment in the layout, and
 * how a new value is stored.
 */
#include "statistics_widget.h"

#include "label.h"

#include <QTest>
#include <QVBoxLayout>

// The value-over-title tile of the calibration and firmware pages.
class tst_StatisticsWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valueAboveTitle();
    void setValueChangesOnlyTheValue();
};

void tst_StatisticsWidget::valueAboveTitle()
{
    StatisticsWidget w(QStringLiteral("Protocol"), QStringLiteral("v1"));
    QCOMPARE(w.valueLabel->text(), QStringLiteral("v1"));
    QCOMPARE(w.titleLabel->text(), QStringLiteral("Protocol"));
    QCOMPARE(w.vBoxLayout->contentsMargins(), QMargins(16, 0, 16, 0));
    // The casts give QCOMPARE two pointers of the same type.
    QCOMPARE(w.vBoxLayout->itemAt(0)->widget(), static_cast<QWidget *>(w.valueLabel));
    QCOMPARE(w.vBoxLayout->itemAt(0)->alignment(), Qt::AlignTop | Qt::AlignHCenter);
    QCOMPARE(w.vBoxLayout->itemAt(1)->widget(), static_cast<QWidget *>(w.titleLabel));
    QCOMPARE(w.vBoxLayout->itemAt(1)->alignment(), Qt::AlignBottom | Qt::AlignHCenter);
    QCOMPARE(w.valueLabel->font().pixelSize(), 18);
    QCOMPARE(w.valueLabel->font().weight(), QFont::DemiBold);
}

// The value holds markup on purpose. text() returns the same string whether or not a label renders
// it, so the PlainText check is what proves that the tags are shown literally.
void tst_StatisticsWidget::setValueChangesOnlyTheValue()
{
    StatisticsWidget w(QStringLiteral("Status"), QStringLiteral("-"));
    w.setValue(QStringLiteral("<b>Connected</b>"));
    QCOMPARE(w.valueLabel->text(), QStringLiteral("<b>Connected</b>"));
    QCOMPARE(w.valueLabel->textFormat(), Qt::PlainText);
    QCOMPARE(w.titleLabel->text(), QStringLiteral("Status"));
}

QTEST_MAIN(tst_StatisticsWidget)
#include "tst_statistics_widget.moc"
