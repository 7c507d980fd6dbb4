/*
 * Keeps the target list, created on first use so that static initialisers can register.
 */
#include "render_registry.h"

QList<RenderTarget> &renderTargets()
{
    static QList<RenderTarget> targets;
    return targets;
}

bool registerRenderTarget(RenderTarget target)
{
    renderTargets().append(std::move(target));
    return true;
}
