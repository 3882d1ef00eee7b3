// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
#include "runner/model/plugin.h"

#include "host/runtime.h"
#include "runner/model/errors.h"
#include "runner/model/run.h"

namespace runner {

void Require(Run& run, host::OptionList& options) {
  auto require = ENTRY(run, RequirePlugin);
  std::vector<TagItem> tags = host::RequireTags({&options});
  host::ClearErrorArgument();
  if (run.headlessVideoPending && run.services.settleHeadlessVideo != nullptr)
    run.services.settleHeadlessVideo();
  run.headlessVideoPending = false;
  int32_t result = require(nullptr, nullptr, nullptr, nullptr, tags.data());
  if (result != 0) throw HostError(result);
  run.required = true;
}

void RefuseSecondRequire(const Run& run) {
  if (run.required) throw ScriptError("the plug-in is already required");
  ENTRY(run, RequirePlugin);
}

void EnsureRequired(Run& run) {
  if (run.required) return;
  host::OptionList none;
  Require(run, none);
}

}  // namespace runner
