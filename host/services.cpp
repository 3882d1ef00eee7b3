/*
 * Gathers the host's service functions into tables of function pointers, grouped by area, and
 * hands the plug-in a single HostApi that points at them. The plug-in reaches a service by its
 * place in a table.
 */
#include "host/services.h"

#include "host/adapters.h"
#include "host/bitmaps.h"
#include "host/events.h"
#include "host/memory.h"
#include "host/runtime.h"
#include "host/script.h"

namespace host {
namespace {

// Filled by position, like the tables below: the order must follow the members declared in
// plugin/host_api.h.
CoreServices core = {&AllocMem, &AllocMemZeroed, &FreeMem, &CompareStrings};

RuntimeServices runtime = {
    &RegisterErrorMessage, &SetErrorArgument, &GetCurrentTime, &SubtractTime,  &FreeHostPixels,
    &RegisterHostCallback, &ServiceHost,      &PostEvent,      &ConvertString, &FreeString};

GraphicsServices graphics = {&ActivateDisplayAdapter,
                             &LockHostBitMap,
                             &UnLockHostBitMap,
                             &GetDisplayScaling,
                             &RefreshDisplay,
                             &FindDisplay,
                             &RawRectFill,
                             &RawWritePixel,
                             &RawLine,
                             &ReadHostBitMap,
                             &FindVideoBitmap};

AudioServices audio = {&SetAudioAdapter};

ScriptServices script = {&GetArgCount,     &SetStackTop,   &PushValue,    &IsNumber,
                         &GetType,         &ToNumber,      &PushNumber,   &PushString,
                         &GetTable,        &RaiseError,    &GetStringArg, &GetNumberArg,
                         &GetOptNumberArg, &CheckTableArg, &GetHandleArg};

TextServices text = {&CountChars, &DecodeNextChar};

HostApi api = {kApiVersion, kApiRevision, &core, &runtime, &graphics, &audio, &script, &text};

}  // namespace

// Both numbers are written into the one shared HostApi, so a later call with other values also
// changes what holders of an earlier pointer read.
HostApi* Api(int32_t version, int32_t revision) {
  api.version = version;
  api.revision = revision;
  return &api;
}

}  // namespace host
