/*
 * Checks the logger's line format, its single handler, whole lines under concurrent writers and
 * survival of a closed output. Tests that inspect real output go through capture(), which points
 * the global logger at a pipe, runs the given function and returns the bytes. The output
 * descriptor is shared by the whole process, so each user sets it back to -1 before closing its
 * own.
 */
#include "logger.h"

#include <QRegularExpression>
#include <QTest>

#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

class TestLogger : public QObject
{
    Q_OBJECT

    // Runs fn with the logger writing into a pipe, and returns what it wrote.
    template <typename Fn>
    static QByteArray capture(Fn fn)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            qFatal("pipe failed");
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
        logger.setOutputDescriptor(fds[1]);
        QByteArray out;
        // The pipe is emptied while fn runs, because the thread test writes more than 3 MB and
        // would fill it. Only this thread touches out until join(). The read end does not block: a
        // negative result means nothing is there yet, and zero means the write end is closed.
        std::thread drain([&] {
            char buf[65536];
            for (;;) {
                const ssize_t n = ::read(fds[0], buf, sizeof buf);
                if (n > 0) {
                    out.append(buf, n);
                } else if (n == 0) {
                    break;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        });
        fn();
        // Order matters: detach the logger, close the write end so that the reader sees the end of
        // the data, then join. Joining first would wait forever.
        logger.setOutputDescriptor(-1);
        ::close(fds[1]);
        drain.join();
        ::close(fds[0]);
        return out;
    }

private Q_SLOTS:
    void lineShape()
    {
        int line = 0;
        const QByteArray out = capture([&] {
            // The logger call must stay on the very next line, since its reported line number is
            // compared with this value.
            line = __LINE__ + 1;
            logger.info(QStringLiteral("hello [Topic] world"));
        });
        const QString text = QString::fromUtf8(out);
        static const QRegularExpression shape(
            QStringLiteral("^\\[(\\d\\d):(\\d\\d):(\\d\\d)\\] \\[INFO\\] tst_logger\\.cpp:(\\d+) - hello \\[Topic\\] world\\n$"));
        const auto match = shape.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        QCOMPARE(match.captured(4).toInt(), line);
        QVERIFY(match.captured(1).toInt() < 24);
    }

    void formatTable_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("expected");
        QTest::newRow("debug") << int(Logger::Level::Debug) << "[09:05:03] [DEBUG] a.cpp:7 - m\n";
        QTest::newRow("info") << int(Logger::Level::Info) << "[09:05:03] [INFO] a.cpp:7 - m\n";
        QTest::newRow("warning") << int(Logger::Level::Warning) << "[09:05:03] [WARNING] a.cpp:7 - m\n";
        QTest::newRow("error") << int(Logger::Level::Error) << "[09:05:03] [ERROR] a.cpp:7 - m\n";
        QTest::newRow("critical") << int(Logger::Level::Critical) << "[09:05:03] [CRITICAL] a.cpp:7 - m\n";
    }
    void formatTable()
    {
        QFETCH(int, level);
        QFETCH(QString, expected);
        // The folder must be dropped from the path, and 9, 5, 3 must be padded to 09:05:03.
        const std::string line = Logger::formatLine(static_cast<Logger::Level>(level),
                                                    "/some/folder/a.cpp", 7, "m", 9, 5, 3);
        QCOMPARE(QString::fromStdString(line), expected);
    }

    void secondSetupKeepsOneHandler()
    {
        Logger &first = setup_logger();
        Logger &second = setup_logger();
        QCOMPARE(&first, &second);
        QCOMPARE(&first, &logger);
        QCOMPARE(second.handlerCount(), 1);
        QCOMPARE(QString::fromLatin1(second.name()), QStringLiteral("Zentrel"));
        // A second handler would write the message twice and give two newlines.
        const QByteArray out = capture([] { logger.debug(QStringLiteral("once")); });
        QCOMPARE(out.count('\n'), 1);
        QVERIFY(out.contains("[DEBUG]"));
    }

    void threadsNeverTearLines()
    {
        constexpr int threads = 8;
        constexpr int perThread = 2000;
        const QByteArray out = capture([] {
            std::vector<std::thread> pool;
            for (int t = 0; t < threads; ++t) {
                pool.emplace_back([t] {
                    const QString payload = QString(200, QChar(u'a' + t));
                    for (int i = 0; i < perThread; ++i)
                        logger.warning(QStringLiteral("T%1 #%2 %3").arg(t).arg(i).arg(payload));
                });
            }
            for (auto &th : pool)
                th.join();
        });
        const QList<QByteArray> lines = out.split('\n');
        // 8 threads with 2000 lines each give 16000 lines; the split adds one empty piece after
        // the last newline.
        QCOMPARE(lines.size(), threads * perThread + 1);
        QVERIFY(lines.last().isEmpty());
        // The back-reference demands 199 repeats of the first letter, so the payload is 200 equal
        // letters and text from another thread breaks the match. One digit and the letters a to h
        // suit exactly eight threads.
        static const QRegularExpression shape(
            QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] \\[WARNING\\] tst_logger\\.cpp:\\d+ - T(\\d) #\\d+ ([a-h])\\2{199}$"));
        for (int i = 0; i < lines.size() - 1; ++i) {
            const auto m = shape.match(QString::fromUtf8(lines[i]));
            QVERIFY2(m.hasMatch(), lines[i].constData());
            // The letter must belong to the thread number: T3 writes only d.
            QCOMPARE(m.captured(2).at(0).unicode() - u'a', m.captured(1).toInt());
        }
    }

    void closedOutputDoesNotKill()
    {
        int fds[2];
        QVERIFY(::pipe(fds) == 0);
        ::close(fds[0]); // nobody reads: a write would raise SIGPIPE
        logger.setOutputDescriptor(fds[1]);
        // By default SIGPIPE ends the process, so reaching the lines below is the actual check.
        logger.error(QStringLiteral("into the void"));
        logger.setOutputDescriptor(-1);
        ::close(fds[1]);
        QVERIFY(true); // still alive
    }
};

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
