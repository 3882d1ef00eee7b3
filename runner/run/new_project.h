// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
//
// `tarnwick-host new DIR`: a new project from the template installed with the program (a main
// script, a test case driven by a recorded session, a CI workflow, a README), with the luacheck
// configuration as .luacheckrc and a .luarc.json that gives the Lua language server the
// definitions of `tarnwick` and `sdl`.
#pragma once

#include <string>
#include <vector>

namespace runner {

// Where the files shipped for scripters are looked for, in this order: share/tarnwick/ beside the
// program (the build tree) and ../share/tarnwick/ from the program's folder (an installation).
std::vector<std::string> ScripterFilePlaces();

// The command after the word "new": makes the project and returns the exit status (2 for a
// command line that cannot be done, such as a DIR that exists and is not empty).
int RunNewCommand(int argc, char** argv);

}  // namespace runner
