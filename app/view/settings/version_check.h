#pragma once

#include <QByteArray>
#include <QString>

// What the client version document says, compared with the program's own version.
//
// The document is a JSON object whose member "version" names the published client version.
// The comparison is exact text equality: no trimming, no ordering. A missing member counts as
// empty text; an empty, missing or non-text version is never "up to date".
struct VersionDocument
{
    // False when the body is no JSON or its value is not an object; error then holds the
    // reader's message.
    bool valid = false;
    QString error;
    // The fetched version as it is logged: the text itself, or the compact JSON of a value
    // that is not text (empty when the member is absent).
    QString fetched;
    bool upToDate = false;
};

VersionDocument evaluateVersionDocument(const QByteArray &body, const QString &ownVersion);

// What one version request received: the body read so far, and whether it was cut off for
// being longer than allowed.
struct VersionReceipt
{
    QByteArray body;
    bool tooLarge = false;
};
