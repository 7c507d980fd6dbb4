#include "version_check.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonArray>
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
        result.upToDate = !result.fetched.isEmpty() && result.fetched == ownVersion;
    } else if (!version.isUndefined()) {
        // Written in its JSON form: a number, a literal, an array or an object.
        const QByteArray wrapped = QJsonDocument(QJsonArray{version}).toJson(QJsonDocument::Compact);
        result.fetched = QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
    }
    return result;
}

QString oneLogLine(const QString &text, qsizetype maxChars)
{
    const bool cut = text.size() > maxChars;
    qsizetype keep = cut ? maxChars : text.size();
    if (cut && keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;   // never half a character
    QString out;
    out.reserve(keep + 40);
    for (const QChar ch : QStringView(text).left(keep)) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'\n': out += QLatin1String("\\n"); continue;
        case u'\r': out += QLatin1String("\\r"); continue;
        case u'\t': out += QLatin1String("\\t"); continue;
        case u'\\': out += QLatin1String("\\\\"); continue;
        default: break;
        }
        // C0 and C1 controls, DEL, and the Unicode line and paragraph separators.
        const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
        if (control)
            out += QStringLiteral("\\u%1").arg(static_cast<unsigned>(c), 4, 16, QLatin1Char('0'));
        else
            out += ch;
    }
    if (cut)
        out += QStringLiteral("... (%1 characters in all)").arg(text.size());
    return out;
}
