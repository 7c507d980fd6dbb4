/*
 * Registers both resource sets explicitly, because Qt does not register a static library's
 * resources automatically.
 */
#include "resources.h"

#include <QtGlobal>

void initResources()
{
    Q_INIT_RESOURCE(zentrel_app);
    Q_INIT_RESOURCE(zentrel_resources_translations);
}
