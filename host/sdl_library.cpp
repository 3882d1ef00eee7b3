#include "host/sdl_library.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "host/runtime.h"
#include "host/script.h"
#include "library/script_args.h"

namespace host {
namespace {

// Result counts are small; every host error code is at least this.
constexpr int32_t kLowestErrorCode = 1000;

// One command as scripts call it: its entry, its qualified name and the parameters of its usage
// line, for the messages of the argument services.
struct Command {
  const CommandEntry* entry = nullptr;
  std::string name;
  std::vector<std::string> parameterNames;
  std::vector<const char*> parameters;
  CommandContext context = {};
};

// The commands of one registration. The Lua state owns them through a userdata that every command
// function holds, so they are freed when the state closes.
using CommandList = std::deque<Command>;
constexpr char kCommandListType[] = "host.sdl_commands";

int FreeCommandList(lua_State* L) {
  auto** slot = static_cast<CommandList**>(luaL_checkudata(L, 1, kCommandListType));
  if (*slot == nullptr) return 0;
  // A command that raised an error leaves its context entered; it must not outlive the command.
  const CommandContext* entered = EnterCommand(nullptr);
  bool ours = false;
  for (const Command& command : **slot) ours = ours || &command.context == entered;
  if (!ours) EnterCommand(entered);
  delete *slot;
  *slot = nullptr;
  return 0;
}

// The parameters of a usage line such as "sdl.RenderCopy(display,tex[,src,dst]) -- draw": the
// names between the parentheses; those after a '[' are optional.
void ReadUsage(const char* usage, Command* command) {
  int required = 0;
  if (usage != nullptr) {
    const char* open = std::strchr(usage, '(');
    const char* close = open != nullptr ? std::strchr(open, ')') : nullptr;
    if (open != nullptr && close != nullptr) {
      bool optional = false;
      std::string name;
      for (const char* c = open + 1; c <= close; ++c) {
        if (*c == '[') optional = true;
        if (*c == ',' || *c == ')' || *c == '[') {
          if (!name.empty()) {
            command->parameterNames.push_back(name);
            if (!optional) ++required;
          }
          name.clear();
        } else if (*c != ']' && *c != ' ') {
          name.push_back(*c);
        }
      }
    }
  }
  for (const std::string& name : command->parameterNames)
    command->parameters.push_back(name.c_str());
  command->context = {command->name.c_str(), command->parameters.data(),
                      static_cast<int>(command->parameters.size()), required};
}

// Calls a command. Its argument errors leave through longjmp and leave the command's context in
// place until the next command replaces it; nothing here has a destructor.
int CallCommand(lua_State* L) {
  const auto* command = static_cast<const Command*>(lua_touserdata(L, lua_upvalueindex(1)));
  ClearErrorArgument();
  const CommandContext* before = EnterCommand(&command->context);
  int32_t result = command->entry->function(L);
  if (result >= 0 && result < kLowestErrorCode && result <= lua_gettop(L)) {
    EnterCommand(before);
    return result;
  }
  if (result == kErrBadHandle) RaiseHandleProblem(L);
  EnterCommand(before);
  PushHostError(L, result, ErrorArgument());
  ClearErrorArgument();
  return lua_error(L);
}

}  // namespace

bool RegisterScriptLibrary(lua_State* L, const EntryPoints& entries) {
  if (entries.GetBaseTable == nullptr || entries.GetCommands == nullptr ||
      entries.GetConstants == nullptr)
    return false;
  if (entries.InitLibrary != nullptr && entries.InitLibrary(L) != 0) return false;

  const char* name = entries.GetBaseTable();
  const CommandEntry* table = entries.GetCommands();
  const ConstantEntry* constants = entries.GetConstants();
  const HelpStringEntry* help =
      entries.GetHelpStrings != nullptr ? entries.GetHelpStrings() : nullptr;
  if (name == nullptr || table == nullptr || constants == nullptr) return false;

  auto** slot = static_cast<CommandList**>(lua_newuserdatauv(L, sizeof(CommandList*), 0));
  *slot = nullptr;
  if (luaL_newmetatable(L, kCommandListType)) {
    lua_pushcfunction(L, &FreeCommandList);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  *slot = new CommandList;
  int list = lua_gettop(L);
  lua_newtable(L);
  for (size_t i = 0; table[i].name != nullptr; ++i) {
    if (table[i].function == nullptr) continue;
    Command& command = (*slot)->emplace_back();
    command.entry = &table[i];
    command.name = std::string(name) + "." + table[i].name;
    ReadUsage(help != nullptr ? help[i].text : nullptr, &command);
    lua_pushlightuserdata(L, &command);
    lua_pushvalue(L, list);
    lua_pushcclosure(L, &CallCommand, 2);
    lua_setfield(L, -2, table[i].name);
  }
  lua_remove(L, list);
  for (const ConstantEntry* entry = constants; entry->name != nullptr; ++entry) {
    if (entry->stringValue != nullptr)
      lua_pushstring(L, entry->stringValue);
    else
      PushNumber(L, entry->numberValue);
    lua_setfield(L, -2, entry->name);
  }
  // Also package.loaded[name], so that `require` finds the library.
  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, name);
  lua_pop(L, 1);
  lua_setglobal(L, name);
  return true;
}

void FreeScriptLibrary(lua_State* L, const EntryPoints& entries) {
  EnterCommand(nullptr);
  if (entries.FreeLibrary != nullptr) entries.FreeLibrary(L);
}

}  // namespace host
