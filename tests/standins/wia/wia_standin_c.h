/* The stand-in acquisition service (wia_standin.h) for host programs written in C: the sample world
   with a camera and a scanner, registered as this process's device manager, so that RVWIA.dll's
   CreateRVWIA reaches it through CoCreateInstance as it would reach the system's. */
#ifndef SANDREL_TESTS_STANDINS_WIA_STANDIN_C_H
#define SANDREL_TESTS_STANDINS_WIA_STANDIN_C_H

#ifdef __cplusplus
extern "C" {
#endif

/* Builds the sample world and registers its device manager (COM must be started on this thread).
   0 on success, else the failing HRESULT. */
long StandinInstall(void);
/* Revokes the registration and ends the world. */
void StandinRemove(void);
/* Stand-in COM objects alive now. */
int StandinLiveObjects(void);
/* The sample camera's and scanner's ids (ANSI). */
const char* StandinCameraId(void);
const char* StandinScannerId(void);
/* Delivers "device connected" (connected != 0) or "device disconnected" for `deviceId` from a thread of
   the stand-in and dispatches this thread's messages until it is done. A disconnected device is gone
   from the world afterwards. */
void StandinFireEvent(int connected, const char* deviceId);
/* The thread that delivered the last event. */
unsigned long StandinLastEventThread(void);
/* The last image dialog: 1 when it was called for a camera, with the parent window, no default
   device, intent 0 and a default format, into a file that existed during the call and is gone now. */
int StandinImageDialogWasClean(void* parent);
/* How many handlers are registered for all devices now. */
int StandinRegisteredHandlers(void);

#ifdef __cplusplus
}
#endif

#endif
