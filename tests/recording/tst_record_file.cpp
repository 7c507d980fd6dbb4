#include "record_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

QByteArray read_all(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QByteArray pattern(int size, char seed)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = static_cast<char>(seed + i);
    return out;
}

// A write function scripted per call: a positive entry caps the bytes that call may write
// (a short write), a negative one fails the call with that errno, 0 passes it through.
struct ScriptedWrite
{
    std::vector<long> script;
    std::size_t calls = 0;

    long operator()(int fd, const char *data, std::size_t size)
    {
        const long step = calls < script.size() ? script[calls] : 0;
        ++calls;
        if (step < 0) {
            errno = static_cast<int>(-step);
            return -1;
        }
        if (step > 0 && static_cast<std::size_t>(step) < size)
            size = static_cast<std::size_t>(step);
        return RecordFile::system_write(fd, data, size);
    }
};

} // namespace

class TestRecordFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void appendsWithoutTruncating()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("record_1.bin"));
        {
            RecordFile file(path);
            QVERIFY(file.is_open());
            QCOMPARE(QFileInfo(path).size(), 0);
            file.append("abcd", 4);
        }
        {
            RecordFile again(path); // a second recording of the same second appends
            again.append("efgh", 4);
            // Unbuffered: another handle sees the bytes at once, before close.
            QCOMPARE(read_all(path), QByteArray("abcdefgh"));
        }
        QCOMPARE(read_all(path), QByteArray("abcdefgh"));
    }

    void mappableWhileOpen()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("record_2.bin"));
        RecordFile file(path);
        const QByteArray data = pattern(4096, 7);
        file.append(data.constData(), data.size());
        QFile reader(path);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        uchar *map = reader.map(0, data.size());
        QVERIFY(map);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(map), data.size()), data);
        reader.unmap(map);
    }

    void openFailureNamesThePath()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("missing/record_3.bin"));
        try {
            RecordFile file(path);
            QFAIL("opening inside a missing folder must fail");
        } catch (const RecordFileError &error) {
            const QString text = QString::fromStdString(error.what());
            QVERIFY2(text.startsWith(QStringLiteral("[Errno 2] ")), qPrintable(text));
            QVERIFY2(text.contains(path), qPrintable(text));
        }
    }

    void retriesWriteOnlyTheRest_data()
    {
        QTest::addColumn<std::vector<long>>("script");
        QTest::addColumn<int>("failures");

        // Short writes alone are looped over and never surface.
        QTest::newRow("short writes") << std::vector<long>{5, 1, 17} << 0;
        QTest::newRow("interrupted") << std::vector<long>{-EINTR, 3, -EINTR} << 0;
        // A failure before anything was written.
        QTest::newRow("fails at once") << std::vector<long>{-ENOSPC} << 1;
        // Part of a record reaches the file, then the disk fills up.
        QTest::newRow("short then full") << std::vector<long>{21, -ENOSPC} << 1;
        // Two failed tries in a row, each getting a few bytes further.
        QTest::newRow("twice") << std::vector<long>{10, -EIO, 7, -ENOSPC} << 2;
    }

    void retriesWriteOnlyTheRest()
    {
        QFETCH(std::vector<long>, script);
        QFETCH(int, failures);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("record_4.L1.bin"));
        ScriptedWrite writer{script};
        RecordFile file(path, std::ref(writer));

        const QByteArray first = pattern(80, 1); // two 40-byte records
        const QByteArray second = pattern(40, 100);
        QByteArray pending = first;
        int failed = 0;
        for (;;) {
            try {
                file.append(pending.constData(), pending.size());
                break;
            } catch (const RecordFileError &) {
                ++failed;
                QVERIFY(file.pending_written() <= std::size_t(pending.size()));
                QCOMPARE(QFileInfo(path).size(), qint64(file.pending_written()));
                // The caller keeps its records and adds more before the next try.
                if (failed == 1)
                    pending += second;
            }
        }
        QCOMPARE(failed, failures);
        QCOMPARE(file.pending_written(), std::size_t(0));
        QCOMPARE(read_all(path), failures ? first + second : first);
        QCOMPARE(QFileInfo(path).size() % 40, 0);
    }

    void closedFileRefusesWrites()
    {
        QTemporaryDir dir;
        RecordFile file(dir.filePath(QStringLiteral("record_5.bin")));
        file.close();
        file.close();
        QVERIFY(!file.is_open());
        QVERIFY_THROWS_EXCEPTION(RecordFileError, file.append("x", 1));
    }
};

QTEST_GUILESS_MAIN(TestRecordFile)
#include "tst_record_file.moc"
