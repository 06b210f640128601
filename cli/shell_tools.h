// The shell tools that take no terminal: --info, --compare and --list-ports.
#pragma once

// --info, --compare and --list-ports: runs the one that argv[1] names and returns the exit
// status; -1 when argv[1] is none of them.
int run_shell_tool(int argc, const char* const* argv);
