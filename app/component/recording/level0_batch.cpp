#include "level0_batch.h"

#include <algorithm>
#include <cstring>

Level0Batch::Level0Batch(const QString &path, RecordFile::WriteFunction write)
    : m_file(path, std::move(write))
{
    grow(2048);
}

void Level0Batch::grow(std::size_t needed)
{
    const std::size_t capacity = std::max(needed, m_capacity * 2);
    auto rows = std::make_unique_for_overwrite<RecordL0[]>(capacity);
    if (m_size)
        std::memcpy(rows.get(), m_rows.get(), m_size * sizeof(RecordL0));
    m_rows = std::move(rows);
    m_capacity = capacity;
}

std::size_t Level0Batch::write()
{
    if (m_size == 0)
        return 0;
    m_file.append(m_rows.get(), m_size * sizeof(RecordL0));
    const std::size_t added = m_size;
    m_size = 0;
    return added;
}
