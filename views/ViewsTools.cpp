// Registration of the views tools: each tool adds its commands here, one call per tool.
#include "views/ViewsTools.h"

#include "shell/ToolRegistry.h"
#include "views/CameraForm.h"
#include "views/CreateAviForm.h"
#include "views/PaletteForm.h"
#include "views/View3DForm.h"

void registerViewsTools(ToolRegistry &registry)
{
    registerPaletteTool(registry);
    registerCreateAviTool(registry);
    registerCameraTool(registry);
    registerView3DTool(registry);
}
