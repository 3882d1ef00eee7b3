// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
//
// Failures of the model, thrown to the Lua bindings, which raise them as script errors of the
// function the script called (lua/boundary.h).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace runner {

// "<function>: <message>".
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A host error code the plug-in returned: raised as the host's error object, with the argument
// last given to the host's SetErrorArgument.
class HostError : public std::exception {
 public:
  explicit HostError(int32_t code) : code_(code) {}
  int32_t Code() const { return code_; }
  const char* what() const noexcept override { return "host error"; }

 private:
  int32_t code_;
};

// Throws a HostError for `code` unless it is 0, naming what was refused as the error's argument.
void ThrowIfHostError(int32_t code, const char* argument);

// Throws a ScriptError with a printf-style message.
[[noreturn]] void ThrowScriptError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The plug-in's entry point `function`; a ScriptError when the plug-in does not provide it.
template <typename F>
F Need(F function, const char* name) {
  if (function == nullptr) ThrowScriptError("the plug-in does not provide %s", name);
  return function;
}
#define ENTRY(run, name) (::runner::Need((run).plugin.entries.name, #name))

}  // namespace runner
