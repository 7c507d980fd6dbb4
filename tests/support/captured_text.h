#pragma once

#include <QByteArray>
#include <QString>

#include <unistd.h>

// Everything in the file behind `fd` from its start, as UTF-8 text (empty when fd < 0). Reads
// with pread: the descriptor's own offset stays where it is.
inline QString capturedText(int fd)
{
    QByteArray all;
    char buf[65536];
    for (off_t offset = 0; fd >= 0;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, offset);
        if (n <= 0)
            break;
        all.append(buf, n);
        offset += n;
    }
    return QString::fromUtf8(all);
}
