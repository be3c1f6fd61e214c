// Registration of the views tools: each tool adds its commands here, one call per tool.
#include "views/ViewsTools.h"

#include "shell/ToolRegistry.h"

void registerViewsTools(ToolRegistry &registry)
{
    (void)registry;
}
