// Registration of the processing tools: each tool adds its commands here, one call per tool.
#include "processing/ProcessingTools.h"

#include "processing/ArithForm.h"
#include "processing/FFTFilterForm.h"
#include "processing/FilterForm.h"
#include "processing/NotchFilterForm.h"

#include "shell/ToolRegistry.h"

void registerProcessingTools(ToolRegistry &registry)
{
    registerArithmeticTool(registry);
    registerFilterTool(registry);
    registerFFTFilterTool(registry);
    registerNotchFilterTool(registry);
}
