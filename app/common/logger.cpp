/*
 * Formats log messages and writes them straight to a file descriptor. The level methods all lead
 * to log(), which makes sure setup has run, drops messages below the threshold, formats the line
 * and then writes it under the mutex. Formatting needs no lock because it works on local data.
 */
#include "logger.h"

#include "settings.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

std::once_flag g_setupOnce;

const char *levelName(Logger::Level level)
{
    switch (level) {
    case Logger::Level::Debug: return "DEBUG";
    case Logger::Level::Info: return "INFO";
    case Logger::Level::Warning: return "WARNING";
    case Logger::Level::Error: return "ERROR";
    case Logger::Level::Critical: return "CRITICAL";
    }
    // Reached just for a value outside the enumerators, such as one made by a cast.
    return "INFO";
}

std::string_view baseName(std::string_view path)
{
    // Accepts both separators: "src\app/x.cpp" gives "x.cpp", and a path without any is returned
    // whole.
    const auto slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void writeAll(int fd, const std::string &text)
{
    const char *data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // write may accept part of the text: if 60 of 100 bytes go out, the next pass sends the
        // other 40. An interrupted call is simply repeated.
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return; // no stdout, closed pipe, full disk: logging never fails
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

} // namespace

// constinit guarantees initialization at compile time, so constructors of other static objects can
// log.
constinit Logger logger;

Logger &setup_logger()
{
    // log() comes through here for every message; call_once keeps the handler from being attached
    // again, also when threads race.
    std::call_once(g_setupOnce, [] { logger.attachHandler(); });
    return logger;
}

void Logger::attachHandler()
{
    // A reader that went away must not kill the process through SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    m_handlers = 1;
    // Critical applies just when IS_FROZEN is true and FORCE_DEBUG is false; other combinations
    // let every level through.
    m_level = (IS_FROZEN && !FORCE_DEBUG) ? Level::Critical : Level::Debug;
}

std::string Logger::formatLine(Level level, std::string_view file, unsigned line,
                               std::string_view message, int hours, int minutes, int seconds)
{
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", hours, minutes, seconds);
    std::string out;
    // The extra 64 bytes are room for the prefix; a longer file name merely costs a reallocation.
    out.reserve(message.size() + 64);
    out += '[';
    out += stamp;
    out += "] [";
    out += levelName(level);
    out += "] ";
    out += baseName(file);
    out += ':';
    out += std::to_string(line);
    out += " - ";
    out += message;
    out += '\n';
    return out;
}

void Logger::setOutputDescriptor(int fd)
{
    std::lock_guard lock(m_mutex);
    m_fd = fd < 0 ? 1 : fd;
}

void Logger::log(Level level, const QString &message, std::source_location where)
{
    setup_logger();
    // A message exactly at the threshold is written. Returning here spares the time lookup and the
    // formatting.
    if (static_cast<int>(level) < static_cast<int>(m_level))
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The _r form fills the caller's own struct, whereas localtime shares one between threads.
    localtime_r(&now, &local);
    const QByteArray utf8 = message.toUtf8();
    const std::string line = formatLine(level, where.file_name(), where.line(),
                                        std::string_view(utf8.constData(), utf8.size()),
                                        local.tm_hour, local.tm_min, local.tm_sec);
    // Held for the whole writeAll loop, so a line sent in several pieces cannot be mixed with one
    // from another thread.
    std::lock_guard lock(m_mutex);
    writeAll(m_fd, line);
}

void Logger::debug(const QString &m, std::source_location w) { log(Level::Debug, m, w); }
void Logger::info(const QString &m, std::source_location w) { log(Level::Info, m, w); }
void Logger::warning(const QString &m, std::source_location w) { log(Level::Warning, m, w); }
void Logger::error(const QString &m, std::source_location w) { log(Level::Error, m, w); }
void Logger::critical(const QString &m, std::source_location w) { log(Level::Critical, m, w); }
