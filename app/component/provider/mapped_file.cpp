/*
 * Opens a recording file read-only and hands out its fixed-size records, either copied into a
 * caller's buffer or through a memory mapping. Opening fixes the record count that later reads and
 * mappings are checked against, so records appended afterwards are seen only after another open.
 * One mapping exists at a time: mapping again, reopening or destroying the object invalidates the
 * pointer given out before. Populating and releasing only steer which pages of that mapping are
 * resident.
 */
#include "mapped_file.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString describe(const char *what, const QString &path, int error_number)
{
    return QStringLiteral("%1 %2: %3")
        .arg(QString::fromLatin1(what), path, QString::fromLocal8Bit(std::strerror(error_number)));
}

std::size_t page_size()
{
    static const std::size_t size = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : std::size_t(4096);
    }();
    return size;
}

} // namespace

// Gives a default identity when the path is empty or cannot be queried. Device and inode together
// tell a replaced file from the same file grown.
FileIdentity file_identity(const QString &path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino, true};
}

MappedRecords::~MappedRecords()
{
    unmap();
    if (m_fd >= 0)
        ::close(m_fd);
}

void MappedRecords::unmap()
{
    if (m_base != nullptr)
        ::munmap(m_base, m_mapped);
    m_base = nullptr;
    m_mapped = 0;
    m_first = 0;
    m_offset = 0;
    m_released = 0;
}

bool MappedRecords::open(const QString &path, std::size_t record_size)
{
    unmap();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_count = 0;
    m_length = 0;
    m_identity = {};
    m_error.clear();
    // A size of zero would divide by zero when the records are counted below.
    m_record_size = record_size == 0 ? 1 : record_size;
    if (path.isEmpty()) {
        m_error = QStringLiteral("no file name given");
        return false;
    }
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer; the regular-file test
    // below then rejects it.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) {
        m_error = describe("cannot open", path, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        m_error = describe("cannot stat", path, errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        m_error = QStringLiteral("%1 is not a regular file").arg(path);
        return false;
    }
    // Taken from the open descriptor, so it describes the file being read even if the path is
    // replaced meanwhile.
    m_identity = {st.st_dev, st.st_ino, true};
    m_length = static_cast<std::size_t>(st.st_size);
    // Rounds down, so a partly written last record is left out: 100 bytes of 24-byte records count
    // as 4.
    m_count = m_length / m_record_size;
    return true;
}

bool MappedRecords::read_records(std::size_t first, std::size_t n, void *out) const
{
    // Subtracting instead of adding first and n keeps the range test from overflowing.
    if (m_fd < 0 || n == 0 || first >= m_count || n > m_count - first)
        return false;
    char *dest = static_cast<char *>(out);
    std::size_t left = n * m_record_size;
    off_t offset = off_t(first * m_record_size);
    while (left > 0) {
        const ssize_t got = ::pread(m_fd, dest, left, offset);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended early, for instance because it was cut after opening; the
        // buffer may then be partly filled.
        if (got <= 0)
            return false;
        dest += got;
        left -= std::size_t(got);
        offset += got;
    }
    return true;
}

const void *MappedRecords::map(std::size_t first, std::size_t n, bool populate_now)
{
    unmap();
    if (m_fd < 0 || n == 0 || first >= m_count)
        return nullptr;
    n = std::min(n, m_count - first);
    const std::size_t page = page_size();
    const std::size_t begin = first * m_record_size;
    // mmap needs a page-aligned offset. With 24-byte records and 4096-byte pages, record 1000
    // begins at byte 24000, the mapping at 20480, and the returned pointer lies 3520 bytes into
    // it.
    const std::size_t offset = begin / page * page;
    const std::size_t bytes = begin + n * m_record_size - offset;
    int flags = MAP_SHARED;
#ifdef MAP_POPULATE
    if (populate_now)
        flags |= MAP_POPULATE;
#else
    (void)populate_now;
#endif
    void *p = ::mmap(nullptr, bytes, PROT_READ, flags, m_fd, off_t(offset));
    if (p == MAP_FAILED) {
        m_error = describe("cannot map", QStringLiteral("the file"), errno);
        return nullptr;
    }
    m_base = p;
    m_mapped = bytes;
    m_first = first;
    m_offset = offset;
    return static_cast<const char *>(p) + (begin - offset);
}

void MappedRecords::populate(std::size_t first_record, std::size_t record_count) const
{
#ifdef MADV_POPULATE_READ
    if (m_base == nullptr || record_count == 0 || first_record < m_first)
        return;
    const std::size_t page = page_size();
    // Widens the range to whole pages, start down and end up, without passing the last mapped
    // page.
    const std::size_t begin = (first_record * m_record_size - m_offset) / page * page;
    std::size_t end = (first_record + record_count) * m_record_size - m_offset;
    end = std::min((end + page - 1) / page * page, (m_mapped + page - 1) / page * page);
    if (end > begin)
        ::madvise(static_cast<char *>(m_base) + begin, end - begin, MADV_POPULATE_READ);
#else
    (void)first_record;
    (void)record_count;
#endif
}

void MappedRecords::release_before(std::size_t record)
{
    if (m_base == nullptr || record <= m_first)
        return;
    const std::size_t page = page_size();
    // Rounds down so the page holding the given record stays resident: 15520 bytes into the
    // mapping, only the first 12288 are released. Released pages are read from the file again if
    // touched.
    const std::size_t end = std::min(record * m_record_size - m_offset, m_mapped) / page * page;
    if (end <= m_released)
        return;
    ::madvise(static_cast<char *>(m_base) + m_released, end - m_released, MADV_DONTNEED);
    m_released = end;
}
