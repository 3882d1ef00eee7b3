// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
#include "runner/model/errors.h"

#include <cstdarg>
#include <cstdio>

#include "host/runtime.h"

namespace runner {

void ThrowIfHostError(int32_t code, const char* argument) {
  if (code == 0) return;
  host::SetErrorArgument(argument);
  throw HostError(code);
}

void ThrowScriptError(const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  throw ScriptError(message);
}

}  // namespace runner
