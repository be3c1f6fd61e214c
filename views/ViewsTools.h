// Registration of the views tools' menu commands with the shell.
#pragma once

class ToolRegistry;

// Adds every views tool command to `registry`; app/Program.cpp calls it before the commands
// are wired.
void registerViewsTools(ToolRegistry &registry);
