// Registration of the analysis tools: each tool adds its commands here, one call per tool.
#include "analysis/AnalysisTools.h"

#include "analysis/SpectroscopyForm.h"
#include "shell/ToolRegistry.h"

void registerAnalysisTools(ToolRegistry &registry)
{
    registerSpectroscopyTool(registry);
}
