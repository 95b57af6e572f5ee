// The two exports of RVWIA.dll (cdecl, by name; RVWIA.def): CreateRVWIA gives a host its device
// object over the system's acquisition service, DestroyRVWIA ends it.
#include <windows.h>

#include <cstdint>

#include "acquire/rvwia.h"
#include "acquire/win/rvwia_object.h"

extern "C" {

acquire::CRVWIA* __cdecl CreateRVWIA() { return acquire::RvwiaObject::Create(acquire::SystemDeviceManager()); }

int32_t __cdecl DestroyRVWIA(acquire::CRVWIA* object) { return acquire::RvwiaObject::Destroy(object); }

}  // extern "C"
