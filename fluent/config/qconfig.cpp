/*
 * Keeps a set of registered settings in step with a JSON file and tells which configuration is the
 * current one. load() binds a configuration, remembers the file's whole object and hands
 * acceptable stored values to the items. set() changes an item, saves through its owner and then
 * sends the signals; save() lays the items' values over the remembered object and replaces the
 * file in one step. The bound configuration and the dark probe are shared by the whole process,
 * and theme() uses the probe to turn AUTO into a concrete theme.
 */
#include "qconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

Q_LOGGING_CATEGORY(lcConfig, "fluent.config")

const QList<Theme> kThemes{Theme::LIGHT, Theme::DARK, Theme::AUTO};

// Stores a Theme as "Light", "Dark" or "Auto".
class ThemeSerializer : public ConfigSerializer
{
public:
    QJsonValue serialize(const QVariant &value) const override
    {
        return themeValue(value.value<Theme>());
    }

    // The match is exact, so "light" yields an invalid QVariant, which readFile() reports and
    // ignores.
    QVariant deserialize(const QJsonValue &value) const override
    {
        for (Theme t : kThemes) {
            if (value.isString() && value.toString() == themeValue(t))
                return QVariant::fromValue(t);
        }
        return {};
    }
};

std::shared_ptr<const OptionsValidator> themeOptions()
{
    QVariantList options;
    for (Theme t : kThemes)
        options << QVariant::fromValue(t);
    return std::make_shared<OptionsValidator>(options);
}

QConfig *s_bound = nullptr;
std::function<bool()> s_darkProbe;

// Built at first use, so qconfig() has something to return before any load().
QConfig &defaultStore()
{
    static QConfig store;
    return store;
}

} // namespace

QString themeValue(Theme theme)
{
    switch (theme) {
    case Theme::LIGHT:
        return QStringLiteral("Light");
    case Theme::DARK:
        return QStringLiteral("Dark");
    // AUTO shares the return after the switch, which also gives a value outside the enumerators a
    // text.
    case Theme::AUTO:
        break;
    }
    return QStringLiteral("Auto");
}

QConfig::QConfig(QObject *parent)
    : QObject(parent),
      themeMode(QStringLiteral("QFluentWidgets"), QStringLiteral("ThemeMode"),
                QVariant::fromValue(Theme::LIGHT), themeOptions(),
                std::make_shared<ThemeSerializer>())
{
    addItem(themeMode);
}

QConfig::~QConfig()
{
    // Without this, qconfig() would return a dangling reference; it goes back to the default store
    // instead.
    if (s_bound == this)
        s_bound = nullptr;
}

// Only the address is kept, so the item must outlive every load and save of this configuration.
// The assertion holds an item to one owner in debug builds.
void QConfig::addItem(ConfigItem &item)
{
    Q_ASSERT(!item.m_owner);
    item.m_owner = this;
    m_items.append(&item);
}

void QConfig::report(Report level, const QString &message) const
{
    if (level == Report::Error)
        qCCritical(lcConfig).noquote() << message;
    else
        qCWarning(lcConfig).noquote() << message;
}

bool QConfig::set(ConfigItem &item, const QVariant &value, bool save)
{
    // The item's own configuration reports, saves and signals, even when set() is called on
    // another one.
    QConfig &owner = item.owner() ? *item.owner() : *this;
    if (!item.accepts(value)) {
        owner.report(Report::Warning,
                     QStringLiteral("[Config] %1 does not accept %2; the default is used")
                         .arg(item.path(), value.toString()));
    }
    // False also covers a refused value while the default is already held: with Light held, an
    // unknown theme logs the warning, but nothing is saved or signalled.
    if (!item.setValue(value))
        return false;
    if (save && !owner.save())
        Q_EMIT owner.saveFailed(&item, owner.m_saveError);
    if (item.restart())
        Q_EMIT owner.appRestartSig();
    // Sent after the save attempt, whether or not it succeeded. It carries the chosen mode, so
    // listeners can receive AUTO and need theme() for the concrete one.
    if (&item == &owner.themeMode)
        Q_EMIT owner.themeChanged(item.value().value<Theme>());
    return true;
}

void QConfig::load(const QString &path, QConfig *config)
{
    QConfig &target = config ? *config : *this;
    QConfig &store = defaultStore();
    // The store must not be connected to itself, since a signal that triggers itself would recurse
    // without end.
    if (&target != &store) {
        // Whoever listens to the default store before the first load keeps hearing.
        connect(&target, &QConfig::appRestartSig, &store, &QConfig::appRestartSig,
                Qt::UniqueConnection);
        connect(&target, &QConfig::themeChanged, &store, &QConfig::themeChanged,
                Qt::UniqueConnection);
        connect(&target, &QConfig::saveFailed, &store, &QConfig::saveFailed, Qt::UniqueConnection);
    }
    // Bound before reading, so a valueChanged listener that calls qconfig() during the load
    // already gets this configuration.
    s_bound = &target;
    target.m_file = path;
    target.readFile();
}

// A non-empty why marks failure, since an empty result alone may just be an empty file. unreadable
// separates a failed open or read from a file of the wrong type or size, and readFile() words its
// warning accordingly.
QByteArray QConfig::readBounded(QString *why, bool *unreadable) const
{
    const QString tooLarge = QStringLiteral("larger than %1 bytes").arg(MaxFileSize);
#ifdef Q_OS_UNIX
    // Looked at before it is opened (a pipe would block, a device may act on open), then
    // opened without blocking and looked at again, in case it was replaced in between.
    const QByteArray name = QFile::encodeName(m_file);
    struct stat st{};
    // A failing stat is let through on purpose: open() then fails too and supplies the system's
    // reason.
    if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *why = QStringLiteral("not a regular file");
        return {};
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = qt_error_string(errno);
        *unreadable = true;
        return {};
    }
    // fstat() looks at the opened descriptor, so replacing the path from here on cannot change
    // what is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MaxFileSize) {
        *why = S_ISREG(st.st_mode) ? tooLarge : QStringLiteral("not a regular file");
        ::close(fd);
        return {};
    }
    QFile file;
    // On success the QFile owns the descriptor and closes it when it goes out of scope; on failure
    // it is still ours to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *why = file.errorString();
        *unreadable = true;
        ::close(fd);
        return {};
    }
#else
    const QFileInfo info(m_file);
    if (!info.isFile()) {
        *why = QStringLiteral("not a regular file");
        return {};
    }
    if (info.size() > MaxFileSize) {
        *why = tooLarge;
        return {};
    }
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        *unreadable = true;
        return {};
    }
#endif
    // One byte more than allowed tells a file that grew since it was looked at.
    QByteArray data = file.read(MaxFileSize + 1);
    if (data.size() > MaxFileSize) {
        *why = tooLarge;
        return {};
    }
    // A failed read can return short or empty data, which would otherwise be taken for bad JSON.
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        *unreadable = true;
        return {};
    }
    return data;
}

void QConfig::readFile()
{
    // Cleared first, so that members of a file loaded earlier do not end up in this one at the
    // next save.
    m_stored = QJsonObject();
    // No path or no file is a normal first start and brings no warning.
    if (m_file.isEmpty() || !QFileInfo::exists(m_file))
        return;
    QString why;
    bool unreadable = false;
    const QByteArray data = readBounded(&why, &unreadable);
    if (!why.isEmpty()) {
        report(Report::Warning, unreadable
                   ? QStringLiteral("[Config] Cannot read %1: %2; defaults are used").arg(m_file, why)
                   : QStringLiteral("[Config] %1 is not a settings file (%2); defaults are used").arg(m_file, why));
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    // Valid JSON such as [1] also lands here, without a parse error, hence the separate "not an
    // object" text.
    if (!doc.isObject()) {
        report(Report::Warning,
               QStringLiteral("[Config] %1 is not a settings file (%2); defaults are used")
                   .arg(m_file, error.error == QJsonParseError::NoError
                                    ? QStringLiteral("not an object")
                                    : error.errorString()));
        return;
    }
    const QJsonObject root = doc.object();
    m_stored = root;
    for (ConfigItem *item : std::as_const(m_items)) {
        const QJsonValue group = root.value(item->group());
        // A missing group or key leaves the item with the value it already holds.
        if (!group.isObject())
            continue;
        const QJsonValue stored = group.toObject().value(item->key());
        if (stored.isUndefined())
            continue;
        const QVariant value = item->serializer().deserialize(stored);
        // This also catches what the serializer could not convert, as an invalid QVariant is never
        // accepted.
        if (!item->accepts(value)) {
            report(Report::Warning,
                   QStringLiteral("[Config] Stored value of %1 is not accepted; it is ignored")
                       .arg(item->path()));
            continue;
        }
        // Goes to the item directly rather than through set(), so loading emits valueChanged but
        // does not write the file back or send the theme and restart signals.
        item->setValue(value);
    }
}

QJsonObject QConfig::toJson() const
{
    QJsonObject root;
    for (const ConfigItem *item : m_items) {
        // value() returns a copy, so the group is taken out, extended and put back; otherwise a
        // second key in the same group would replace the first.
        QJsonObject group = root.value(item->group()).toObject();
        group.insert(item->key(), item->serialize());
        root.insert(item->group(), group);
    }
    return root;
}

bool QConfig::save()
{
    if (m_file.isEmpty())
        return false;
    // Records the reason before returning false, because set() passes m_saveError on with
    // saveFailed.
    const auto fail = [this](const QString &why) {
        m_saveError = why;
        report(Report::Error, QStringLiteral("[Config] ") + why);
        return false;
    };
    const QFileInfo target(m_file);
    const QString folder = target.absolutePath();
    if (!QDir().mkpath(folder)) {
        // The nearest existing ancestor tells why, when it is a file.
        QFileInfo ancestor(folder);
        // Climbs until something exists, or stops at the root, which is its own parent. If /a/b is
        // a file and the folder is /a/b/c, the climb ends at /a/b and the message names it.
        while (!ancestor.exists() && ancestor.absolutePath() != ancestor.absoluteFilePath())
            ancestor.setFile(ancestor.absolutePath());
        return fail(ancestor.exists() && !ancestor.isDir()
                        ? QStringLiteral("Cannot create the folder %1 for the settings file: %2 is a file")
                              .arg(folder, ancestor.absoluteFilePath())
                        : QStringLiteral("Cannot create the folder %1 for the settings file").arg(folder));
    }
    // Never written through a link or over a pipe or device: only a regular file (or none)
    // is replaced.
    if (target.exists() && !target.isFile())
        return fail(QStringLiteral("Cannot write %1: it is not a regular file").arg(m_file));

    // The file's members that match no item are kept; the items' own values replace theirs.
    QJsonObject root = m_stored;
    for (const ConfigItem *item : std::as_const(m_items)) {
        // If the file holds something other than an object under the group's name, toObject()
        // yields an empty one and the group replaces it.
        QJsonObject group = root.value(item->group()).toObject();
        group.insert(item->key(), item->serialize());
        root.insert(item->group(), group);
    }

    // Unbuffered: a buffered QSaveFile takes a short write (a full disk) for success and
    // commits a truncated file; written directly, every short write is seen here.
    QSaveFile file(m_file);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(QStringLiteral("Cannot write %1: %2; the previous file is kept").arg(m_file, file.errorString()));
    const QByteArray data = QJsonDocument(root).toJson(QJsonDocument::Indented);
    qint64 written = 0;
    // A write may take only part of the data: of 100 bytes, 60 may go first and the other 40 in
    // the next round. Zero or an error ends the loop with written short.
    while (written < data.size()) {
        const qint64 n = file.write(data.constData() + written, data.size() - written);
        if (n <= 0)
            break;
        written += n;
    }
    // The count is tested first, so an incomplete file is never committed over the previous one.
    if (written != data.size() || !file.commit()) {
        const QString why = written != data.size()
            ? QStringLiteral("%1 of %2 bytes written (%3)")
                  .arg(written).arg(data.size()).arg(file.errorString())
            : file.errorString();
        file.cancelWriting();
        return fail(QStringLiteral("Cannot write %1: %2; the previous file is kept").arg(m_file, why));
    }
    // Updated only after the commit, so after a failed save the next attempt still merges into the
    // last contents known to be in the file.
    m_stored = root;
    m_saveError.clear();
    return true;
}

Theme QConfig::theme() const
{
    const Theme mode = themeMode.value().value<Theme>();
    if (mode != Theme::AUTO)
        return mode;
    // The probe is tested before the call, as calling an empty std::function throws. With no
    // application object or no probe, AUTO means LIGHT.
    if (QCoreApplication::instance() && s_darkProbe && s_darkProbe())
        return Theme::DARK;
    return Theme::LIGHT;
}

// Replaces the probe for all configurations and emits nothing; the new answer shows at the next
// call of theme().
void QConfig::setSystemDarkProbe(std::function<bool()> probe)
{
    s_darkProbe = std::move(probe);
}

QConfig &qconfig()
{
    // The result can change with load() or when the bound configuration is destroyed, so ask again
    // rather than keep the reference.
    return s_bound ? *s_bound : defaultStore();
}

bool isDarkTheme()
{
    // theme() has already resolved AUTO, so one comparison is enough.
    return qconfig().theme() == Theme::DARK;
}
