// Registration of the analysis tools: each tool adds its commands here, one call per tool.
#include "analysis/AnalysisTools.h"

#include "analysis/AnaLineForm.h"
#include "analysis/PointCurvesForm.h"
#include "analysis/UnitCellForm.h"
#include "shell/ToolRegistry.h"

void registerAnalysisTools(ToolRegistry &registry)
{
    registerLineProfileTool(registry);
    registerSpectroscopyTool(registry);
    registerUnitCellTool(registry);
}
