#pragma once

#include "record_file.h"
#include "recording_format.h"

#include <QString>

#include <cstddef>
#include <memory>

// The level-0 file and its pending batch of decoded samples. Rows are appended per frame
// and written, all pending rows in one write, when the owner decides (at least 1000 rows
// while capturing, whatever is left at the end). A failed write keeps every row pending and
// remembers how much of them reached the file, so the next write neither repeats nor
// skips a record.
class Level0Batch
{
public:
    // Opens path for appending (created when missing). Throws RecordFileError.
    explicit Level0Batch(const QString &path, RecordFile::WriteFunction write = {});

    // Appends n rows: times in seconds, volts and microamperes, rounded to the record
    // layout's 32-bit floats.
    void append(const double *t, const double *v, const double *c, std::size_t n);

    // Room for n rows after the pending ones, for a caller that builds rows in place; the
    // first n_written of them become pending with commit(n_written).
    RecordL0 *reserve(std::size_t n)
    {
        if (m_size + n > m_capacity)
            grow(m_size + n);
        return m_rows.get() + m_size;
    }
    void commit(std::size_t n_written) { m_size += n_written; }

    std::size_t size() const { return m_size; }
    // The pending rows, size() of them.
    const RecordL0 *rows() const { return m_rows.get(); }

    // Writes every pending row in one write; returns the number of rows written. Throws
    // RecordFileError and keeps the rows when the write fails. Nothing to do when empty.
    std::size_t write();

    void close() { m_file.close(); }
    const QString &path() const { return m_file.path(); }

private:
    void grow(std::size_t needed);

    RecordFile m_file;
    std::unique_ptr<RecordL0[]> m_rows;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};
