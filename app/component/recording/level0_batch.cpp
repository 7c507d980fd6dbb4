#include "level0_batch.h"

Level0Batch::Level0Batch(const QString &path, RecordFile::WriteFunction write)
    : m_file(path, std::move(write))
{
    m_rows.reserve(2048);
}

std::size_t Level0Batch::write()
{
    if (m_rows.empty())
        return 0;
    m_file.append(m_rows.data(), m_rows.size() * sizeof(RecordL0));
    const std::size_t added = m_rows.size();
    m_rows.clear();
    return added;
}
