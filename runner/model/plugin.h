// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
//
// Requiring the plug-in, with the script's options or none.
#pragma once

#include <vector>

#include "host/options.h"

namespace runner {

struct Run;

// Requires the plug-in with the options (the headless video driver settled first); throws a
// HostError when the plug-in refuses.
void Require(Run& run, host::OptionList& options);
// Throws a ScriptError when the plug-in is required already or offers no RequirePlugin.
void RefuseSecondRequire(const Run& run);
// Requires the plug-in with no options unless the script already did.
void EnsureRequired(Run& run);

}  // namespace runner
