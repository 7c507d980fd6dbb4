#pragma once

#include <QString>

#include <mutex>
#include <source_location>
#include <string_view>

// The application logger "Zentrel": one handler on standard output, lines of the form
// "[HH:MM:SS] [LEVEL] file.cpp:LINE - message", each written whole and flushed at once.
// Safe to call from any thread; never fails (a closed or missing stdout is ignored).
class Logger
{
public:
    enum class Level { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

    constexpr Logger() = default;
    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

    const char *name() const { return "Zentrel"; }
    Level level() const { return m_level; }
    int handlerCount() const { return m_handlers; }

    void debug(const QString &message, std::source_location where = std::source_location::current());
    void info(const QString &message, std::source_location where = std::source_location::current());
    void warning(const QString &message, std::source_location where = std::source_location::current());
    void error(const QString &message, std::source_location where = std::source_location::current());
    void critical(const QString &message, std::source_location where = std::source_location::current());

    void log(Level level, const QString &message, std::source_location where);

    // Formats one line (without writing it); exposed for tests.
    static std::string formatLine(Level level, std::string_view file, unsigned line,
                                  std::string_view message, int hours, int minutes, int seconds);

    // Redirects output to another file descriptor (tests); -1 restores stdout.
    void setOutputDescriptor(int fd);

private:
    friend Logger &setup_logger();
    void attachHandler();

    std::mutex m_mutex;
    Level m_level = Level::Debug;
    int m_handlers = 0;
    int m_fd = 1;
};

// Returns the one logger, attaching its stdout handler the first time only.
Logger &setup_logger();

// The one application logger; usable before main() and from any thread.
extern Logger logger;
