// Each program's own start: the host's entry point (entry_posix.cpp,
// entry_windows.cpp) hands it the arguments as UTF-8, whatever the host
// passes.
#pragma once

int program_main(int argc, const char* const argv[]);
