// The program's run: what happens between creating the application object and leaving its event
// loop. The executable and the start-up benchmark share it, so the benchmark times the real start.
#pragma once

class QApplication;

// Names the application, creates the main window with the message dialogs, registers every tool
// library's commands, opens the start parameter and runs the event loop; returns its exit code.
int runProgram(QApplication &app);

// What main does with runProgram's `status`: returns it, except while a camera driver that never
// answered still holds a thread of the program. The driver's own clean-up at the process's exit
// would then wait for that thread, or free what it is using; so the process ends at once with
// `status`, without any clean-up at exit, once the settings are on the disk.
int endProgram(int status);
