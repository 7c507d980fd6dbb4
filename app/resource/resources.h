#pragma once

// The program's resource bundle under ":/app": page style sheets (qss/light, qss/dark),
// translations (i18n/app.<locale>.qm), themed and fixed icons and the logos (images).
//
// The bundle lives in the static library zentrel_resources. Its two Qt resource sets,
// "zentrel_app" (style sheets, images) and "zentrel_resources_translations" (the .qm
// files), are registered by initResources(); call it once at program start, before the
// application object and the translators exist. Registering again is harmless.
void initResources();
