// Registration of the analysis tools' menu commands with the shell.
#pragma once

class ToolRegistry;

// Adds every analysis tool command to `registry`; app/Program.cpp calls it before the commands
// are wired.
void registerAnalysisTools(ToolRegistry &registry);
