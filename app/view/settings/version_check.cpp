/*
 * Judges a downloaded version document in stages: a body that does not parse, or is no object,
 * returns early with only the error set; otherwise it is marked valid and its version compared
 * with the program's own.
 */
#include "version_check.h"

#include "server_text.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

VersionDocument evaluateVersionDocument(const QByteArray &body, const QString &ownVersion)
{
    VersionDocument result;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.error = parseError.errorString();
        return result;
    }
    if (!doc.isObject()) {
        result.error = QStringLiteral("the version document is not a JSON object");
        return result;
    }
    result.valid = true;
    const QJsonValue version = doc.object().value(QLatin1String("version"));
    if (version.isString()) {
        result.fetched = version.toString();
        // The emptiness test keeps an empty version from matching an empty ownVersion; "1.2" and
        // "1.2.0" count as different.
        result.upToDate = !result.fetched.isEmpty() && result.fetched == ownVersion;
    } else {
        // Written in its JSON form: a number, a literal, an array or an object.
        result.fetched = jsonValueText(version);
    }
    return result;
}
