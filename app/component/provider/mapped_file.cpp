#include "mapped_file.h"

#include <QFile>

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

} // namespace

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
}

void MappedRecords::unmap()
{
    if (m_data != nullptr)
        ::munmap(const_cast<void *>(m_data), m_mapped);
    m_data = nullptr;
    m_mapped = 0;
    m_count = 0;
}

bool MappedRecords::open(const QString &path, std::size_t record_size)
{
    unmap();
    m_length = 0;
    m_identity = {};
    m_error.clear();
    m_record_size = record_size == 0 ? 1 : record_size;
    if (path.isEmpty()) {
        m_error = QStringLiteral("no file name given");
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_error = describe("cannot open", path, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        m_error = describe("cannot stat", path, errno);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        m_error = QStringLiteral("%1 is not a regular file").arg(path);
        ::close(fd);
        return false;
    }
    m_identity = {st.st_dev, st.st_ino, true};
    m_length = static_cast<std::size_t>(st.st_size);
    const std::size_t whole = m_length / m_record_size;
    if (whole == 0) {
        ::close(fd);
        return true;
    }
    const std::size_t bytes = whole * m_record_size;
    void *p = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    const int map_errno = errno;
    ::close(fd); // the mapping stays valid without the descriptor
    if (p == MAP_FAILED) {
        m_error = describe("cannot map", path, map_errno);
        return false;
    }
    m_data = p;
    m_mapped = bytes;
    m_count = whole;
    return true;
}

void MappedRecords::release_pages(std::size_t first_record, std::size_t record_count) const
{
    if (m_data == nullptr || record_count == 0)
        return;
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t page_size = page > 0 ? static_cast<std::size_t>(page) : 4096;
    std::size_t begin = first_record * m_record_size;
    std::size_t end = (first_record + record_count) * m_record_size;
    if (end > m_mapped)
        end = m_mapped;
    begin = (begin + page_size - 1) / page_size * page_size; // only whole pages inside
    end = end / page_size * page_size;
    if (end <= begin)
        return;
    ::madvise(static_cast<char *>(const_cast<void *>(m_data)) + begin, end - begin, MADV_DONTNEED);
}
