// The AutoPlay blocker of the progress dialog: while the dialog exists, an object registered in the
// running object table under a class moniker answers the shell's IQueryCancelAutoPlay with S_FALSE
// for every drive, so inserting a disc during a setup starts nothing. The shell asks the object only
// because its class id is listed under HKLM\...\AutoplayHandlers\CancelAutoplay\CLSID, which the
// registration writes (the value stays after the dialog ends). Only on Windows 5.1 and later; before
// that, both functions do nothing.
//
// Memory: the running object table holds the blocker's one reference until the cookie is revoked.
#pragma once
#include <windows.h>

#include <shobjidl.h>

namespace progress {

// {5E3A9C14-7B20-4D6F-A815-2C9E0B7D4F61}: the blocker's class id, the name of its registry value.
inline constexpr CLSID kClsidCancelAutoplay = {
    0x5E3A9C14, 0x7B20, 0x4D6F, {0xA8, 0x15, 0x2C, 0x9E, 0x0B, 0x7D, 0x4F, 0x61}};
inline constexpr char kCancelAutoplayKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers\\CancelAutoplay\\CLSID";
inline constexpr char kCancelAutoplayValue[] = "5E3A9C14-7B20-4D6F-A815-2C9E0B7D4F61";

namespace tamrix::vto {

class CQueryCancelAutoplay : public IQueryCancelAutoPlay {
 public:
  CQueryCancelAutoplay() = default;
  virtual ~CQueryCancelAutoplay() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // S_FALSE: the shell cancels AutoPlay.
  HRESULT STDMETHODCALLTYPE AllowAutoPlay(LPCWSTR path, DWORD contentType, LPCWSTR label, DWORD serialNumber) override;

 private:
  LONG references_ = 1;
};

}  // namespace tamrix::vto

// The running object table's cookie of the new blocker, or 0 when any step failed (or before 5.1).
DWORD RegisterAutoplayBlocker();
void RevokeAutoplayBlocker(DWORD cookie);

}  // namespace progress
