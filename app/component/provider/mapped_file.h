#pragma once

#include <QString>

#include <cstddef>
#include <sys/types.h>

// Identity of a file on disk (device and inode); invalid when the file cannot be stated.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    bool valid = false;

    bool operator==(const FileIdentity &other) const
    {
        return valid && other.valid && device == other.device && inode == other.inode;
    }
};

FileIdentity file_identity(const QString &path);

// Read-only access to the whole records a file holds at the moment it is opened. A
// trailing partial record (an append in progress) is not part of the view. The file and
// any mapping live only as long as this object: the loader creates one per call and lets
// go of it before it returns, so no file or mapping is held between calls.
class MappedRecords
{
public:
    MappedRecords() = default;
    ~MappedRecords();
    MappedRecords(const MappedRecords &) = delete;
    MappedRecords &operator=(const MappedRecords &) = delete;

    // Opens `path` and counts its whole records. An empty file (or one shorter than a
    // record) succeeds with count() 0. False, with error() describing why, when the file
    // cannot be opened or stated or is not a regular file.
    bool open(const QString &path, std::size_t record_size);

    std::size_t count() const { return m_count; }
    std::size_t file_length() const { return m_length; }
    FileIdentity identity() const { return m_identity; }
    const QString &error() const { return m_error; }

    std::size_t record_size() const { return m_record_size; }

    // Reads records [first, first + n) (all below count()) into `out` without mapping
    // them (for the probes of a binary search). False when the read fails.
    bool read_records(std::size_t first, std::size_t n, void *out) const;
    bool read_record(std::size_t i, void *out) const { return read_records(i, 1, out); }

    // Maps all whole records read-only (pages come in as they are touched); nullptr on
    // failure or when there is no record. Replaces an earlier mapping of this object.
    template <typename Record>
    const Record *map_all()
    {
        return static_cast<const Record *>(map(0, m_count, false));
    }

    // Maps records [first, first + n) read-only with their page tables filled in one go;
    // the pointer addresses record `first`. nullptr on failure or for an empty range.
    template <typename Record>
    const Record *map_range(std::size_t first, std::size_t n)
    {
        return static_cast<const Record *>(map(first, n, true));
    }

    // Fills the page tables of records of the whole-file mapping in one go (a hint).
    void populate(std::size_t first_record, std::size_t record_count) const;

    // Tells the kernel that no record before `record` of the whole-file mapping will be
    // read again in this call, so that a long sequential pass keeps a flat resident set.
    void release_before(std::size_t record);

private:
    const void *map(std::size_t first, std::size_t n, bool populate_now);
    void unmap();

    int m_fd = -1;
    void *m_base = nullptr;        // start of the mapping (page aligned)
    std::size_t m_mapped = 0;      // bytes mapped
    std::size_t m_first = 0;       // first record of the mapping
    std::size_t m_offset = 0;      // byte offset of m_base in the file
    std::size_t m_released = 0;    // bytes from m_base already given back
    std::size_t m_count = 0;
    std::size_t m_length = 0;
    std::size_t m_record_size = 1;
    FileIdentity m_identity;
    QString m_error;
};
