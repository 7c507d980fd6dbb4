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

// Read-only memory map of the whole records a file holds at the moment it is opened.
// A trailing partial record (an append in progress) is not part of the view. The mapping
// lives only as long as this object: the loader creates one per call and lets it go
// before it returns, so no file or mapping is held between calls.
class MappedRecords
{
public:
    MappedRecords() = default;
    ~MappedRecords();
    MappedRecords(const MappedRecords &) = delete;
    MappedRecords &operator=(const MappedRecords &) = delete;

    // Maps the whole records of `path`. An empty file (or one shorter than a record)
    // succeeds with count() 0. False, with error() describing why, when the file cannot
    // be opened, stated or mapped.
    bool open(const QString &path, std::size_t record_size);

    std::size_t count() const { return m_count; }
    std::size_t file_length() const { return m_length; }
    FileIdentity identity() const { return m_identity; }
    const QString &error() const { return m_error; }

    template <typename Record>
    const Record *records() const
    {
        return static_cast<const Record *>(m_data);
    }

    // Tells the kernel that the given records will not be read again in this call, so that
    // a long sequential pass keeps a flat resident set.
    void release_pages(std::size_t first_record, std::size_t record_count) const;

private:
    void unmap();

    const void *m_data = nullptr;
    std::size_t m_mapped = 0;
    std::size_t m_count = 0;
    std::size_t m_length = 0;
    std::size_t m_record_size = 1;
    FileIdentity m_identity;
    QString m_error;
};
