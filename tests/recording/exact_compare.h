#pragma once

#include <QString>
#include <QTest>

// QCOMPARE compares floating-point values fuzzily; the recording files need exact values.
#define QCOMPARE_EXACT(actual, expected)                                                              \
    do {                                                                                             \
        const auto exact_actual_ = (actual);                                                         \
        const auto exact_expected_ = (expected);                                                     \
        QVERIFY2(exact_actual_ == exact_expected_,                                                   \
                 qPrintable(QStringLiteral("%1 is %2, expected %3")                                  \
                                .arg(QStringLiteral(#actual))                                        \
                                .arg(static_cast<double>(exact_actual_), 0, 'g', 17)                 \
                                .arg(static_cast<double>(exact_expected_), 0, 'g', 17)));            \
    } while (false)
