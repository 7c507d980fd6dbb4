#pragma once

#include <QString>

// Why the file at `path` cannot be opened as a recording's level-0 file, in words for the
// user; empty when it can. Refused are a file that cannot be opened or is not a regular
// file, a level file of a recording ("<name>.L<n>.bin"; its level-0 file is "<name>.bin")
// and a file shorter than one level-0 record. Reads the file's metadata only.
QString recording_load_problem(const QString &path);
