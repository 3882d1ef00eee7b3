// The HostApi the stand-in host hands to the plug-in.
#pragma once

#include <cstdint>

#include "plugin/host_api.h"

namespace host {

// The host's interface version the stand-in reports by default.
constexpr int32_t kApiVersion = 8;
constexpr int32_t kApiRevision = 0;

// The service tables, with the interface version set to the given one.
HostApi* Api(int32_t version = kApiVersion, int32_t revision = kApiRevision);

}  // namespace host
