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

// Text received from a server, made fit for one log line: line breaks, tabs and every other
// control or line-separator character are written as visible escapes ("\n", "\r", "\t",
// "\u001b", ...) and a backslash as "\\", so a document cannot start a forged log line.
// A text longer than maxChars characters is cut there and marked
// "... (<n> characters in all)".
QString oneLogLine(const QString &text, qsizetype maxChars = 300);
