#pragma once

#include <QString>

class QJsonValue;

// Helpers for text that comes from a web server (the version documents).

// Text received from a server, made fit for one log line: line breaks, tabs and every other
// control or line-separator character are written as visible escapes ("\n", "\r", "\t",
// "\u001b", ...) and a backslash as "\\", so a document cannot start a forged log line.
// A text longer than maxChars characters is cut there and marked
// "... (<n> characters in all)".
QString oneLogLine(const QString &text, qsizetype maxChars = 300);

// A member of a JSON document as text: a string as it stands; a number, a literal, an array or
// an object in its compact JSON form ("2", "1.5", "true", "null", "[1,2]"); an absent member
// (undefined) as the empty text.
QString jsonValueText(const QJsonValue &value);
