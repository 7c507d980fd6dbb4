#pragma once

// QCustomPlot's header spells Qt's signal and slot sections with the keywords (and foreach) that
// the build turns off (QT_NO_KEYWORDS). Include it only through this header, and only from
// .cpp files: it is large.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#define emit Q_EMIT
#define foreach Q_FOREACH
#include <qcustomplot.h>
#undef signals
#undef slots
#undef emit
#undef foreach
