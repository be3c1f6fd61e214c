// Registration of the processing tools' menu commands with the shell.
#pragma once

class ToolRegistry;

// Adds every processing tool command to `registry`; app/Program.cpp calls it before the commands
// are wired.
void registerProcessingTools(ToolRegistry &registry);
