/*
 * Wraps one process-wide World in plain C functions. StandinInstall builds the sample world and
 * registers its class object. The event and query functions use g_world without testing it, so
 * they belong between StandinInstall and StandinRemove.
 */
#include "tests/standins/wia/wia_standin_c.h"

#include <memory>
#include <string>

#include "tests/standins/wia/wia_standin.h"

namespace {

std::unique_ptr<standins::World> g_world;

std::wstring Wide(const char* text) {
  std::wstring result(std::string(text).size() + 1, L'\0');
  // With length -1 the returned count includes the terminator, so "abc" gives 4 and is cut to 3; a
  // failed conversion gives 0 and an empty text.
  const int units = MultiByteToWideChar(CP_ACP, 0, text, -1, result.data(), static_cast<int>(result.size()));
  result.resize(units > 0 ? static_cast<size_t>(units - 1) : 0);
  return result;
}

}  // namespace

extern "C" {

long StandinInstall(void) {
  g_world = std::make_unique<standins::World>();
  standins::BuildSampleWorld(*g_world);
  return g_world->RegisterClassObject();
}

void StandinRemove(void) { g_world.reset(); }

int StandinLiveObjects(void) { return standins::LiveObjects(); }

const char* StandinCameraId(void) {
  // The string is static so that the returned pointer stays valid after the call.
  static const std::string id = standins::Ansi(standins::kSampleCameraId);
  return id.c_str();
}

const char* StandinScannerId(void) {
  static const std::string id = standins::Ansi(standins::kSampleScannerId);
  return id.c_str();
}

void StandinFireEvent(int connected, const char* deviceId) {
  g_world->FireEventAndPump(connected != 0 ? WIA_EVENT_DEVICE_CONNECTED : WIA_EVENT_DEVICE_DISCONNECTED,
                            Wide(deviceId));
}

unsigned long StandinLastEventThread(void) { return g_world->LastEventThread(); }

int StandinImageDialogWasClean(void* parent) {
  const standins::ImageDialogCall& call = g_world->lastImageDialog;
  // The file must have existed during the dialog, and GetFileAttributesW must no longer find it
  // now.
  return call.parent == static_cast<HWND>(parent) && call.deviceType == 2 &&
                 call.flags == WIA_SELECT_DEVICE_NODEFAULT && call.intent == 0 && !call.hadRoot &&
                 IsEqualGUID(call.formatIn, GUID_NULL) && call.fileExisted && !call.file.empty() &&
                 GetFileAttributesW(call.file.c_str()) == INVALID_FILE_ATTRIBUTES
             ? 1
             : 0;
}

int StandinRegisteredHandlers(void) { return static_cast<int>(g_world->registeredHandlers.size()); }

}  // extern "C"
