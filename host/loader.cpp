/*
 * Opens a plug-in with dlopen and locates its header record by searching memory for an eight-byte
 * magic. LoadPlugin drives the work: FindPluginHeader gets the object's load base, dl_iterate_phdr
 * hands loaded objects to ScanObject, and ScanRange searches segments of the one whose base
 * matches. The header's lookup function then fills the entry table. The header lies inside the
 * object, so its pointer holds only while the object stays open.
 */
#include "host/loader.h"

#include <dlfcn.h>
#include <link.h>

namespace host {

#define TARNWICK_ENTRY_NAME(name, result, params) #name,
const std::array<const char*, kEntryPointCount> kEntryPointNames = {
    TARNWICK_ENTRY_POINTS(TARNWICK_ENTRY_NAME)};
#undef TARNWICK_ENTRY_NAME

namespace {

constexpr char kMagic[8] = {'V', 'E', 'L', 'L', 'U', 'M', 'O', 'R'};

struct Search {
  ElfW(Addr) base;
  const PluginHeader* found;
};

// Scans [start, start + size) at the header's alignment for the magic. The scan reads the
// object's segments as they were loaded, padding between variables included, which the address
// sanitizer would take for overflows.
__attribute__((no_sanitize("address"))) const PluginHeader* ScanRange(uintptr_t start,
                                                                      size_t size) {
  constexpr size_t align = alignof(PluginHeader);
  // Rounds up to a multiple of the alignment: with an alignment of 8, 0x1003 becomes 0x1008 and
  // 0x1008 stays.
  uintptr_t first = (start + align - 1) & ~(uintptr_t{align} - 1);
  uintptr_t end = start + size;
  // The bound asks for room for a whole header, not just the magic, so a match cannot run past the
  // range.
  for (uintptr_t at = first; at + sizeof(PluginHeader) <= end; at += align) {
    const char* bytes = reinterpret_cast<const char*>(at);
    size_t i = 0;
    while (i < sizeof kMagic && bytes[i] == kMagic[i]) ++i;
    if (i == sizeof kMagic) return reinterpret_cast<const PluginHeader*>(at);
  }
  return nullptr;
}

// The header lives in read-only data: segments loaded without write access, and the part of the
// writable segment that becomes read-only once relocated.
int ScanObject(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  // Zero lets dl_iterate_phdr go on to the next object; nonzero ends the walk.
  if (info->dlpi_addr != search->base) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    bool readOnlyLoad = ph.p_type == PT_LOAD && (ph.p_flags & PF_R) && !(ph.p_flags & PF_W);
    if (!readOnlyLoad && ph.p_type != PT_GNU_RELRO) continue;
    if (const PluginHeader* header = ScanRange(info->dlpi_addr + ph.p_vaddr, ph.p_memsz)) {
      search->found = header;
      return 1;
    }
  }
  // The matching object has been searched, so the walk ends even though found is still null.
  return 1;
}

}  // namespace

const PluginHeader* FindPluginHeader(void* object) {
  link_map* map = nullptr;
  if (dlinfo(object, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
  Search search = {map->l_addr, nullptr};
  dl_iterate_phdr(&ScanObject, &search);
  return search.found;
}

std::string LoadPlugin(const std::string& path, LoadedPlugin* plugin) {
  void* object = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (object == nullptr) {
    const char* why = dlerror();
    return path + ": cannot load plug-in (" + (why ? why : "unknown reason") + ")";
  }
  const PluginHeader* header = FindPluginHeader(object);
  if (header == nullptr) {
    dlclose(object);
    return path + ": not a Tarnwick plug-in (no header record found)";
  }
  if (header->headerVersion != kPluginHeaderVersion) {
    // Copied first, because dlclose may unmap the memory the header lies in.
    uint32_t version = header->headerVersion;
    dlclose(object);
    return path + ": unsupported plug-in header version " + std::to_string(version);
  }
  if (header->lookup == nullptr) {
    dlclose(object);
    return path + ": plug-in header has no lookup function";
  }

  plugin->object = object;
  plugin->header = header;
  plugin->path = path;
  size_t index = 0;
// Expands once per table entry, so index keeps step with kEntryPointNames. A name without an
// answer leaves a null entry and false in provided, and the load still succeeds.
#define TARNWICK_LOOKUP(name, result, params)                               \
  plugin->entries.name = reinterpret_cast<name##Fn>(header->lookup(#name)); \
  plugin->provided[index++] = plugin->entries.name != nullptr;
  TARNWICK_ENTRY_POINTS(TARNWICK_LOOKUP)
#undef TARNWICK_LOOKUP
  return "";
}

void UnloadPlugin(LoadedPlugin* plugin) {
  if (plugin->object != nullptr) dlclose(plugin->object);
  *plugin = LoadedPlugin{};
}

}  // namespace host
