// The Flash element's host over COM: the element's site object and the FlashPlatform table that the
// portable element (control/flash_element.h) calls.
//
// The site (FlashSite) is the container side of one hosted Flash control: five tear-offs, each an
// interface table with a pointer back to the site and a count of its own: the site's own IUnknown,
// IAdviseSink (every notification ignored), IOleClientSite, IStream (read only: the movie stream,
// served only while the control loads it) and IOleInPlaceSite (the page window; the element's
// rectangle as position and clip; no frame or document window). Every tear-off's QueryInterface
// answers for the site (IUnknown, IAdviseSink, IOleClientSite, IOleInPlaceSite, IStream; anything else
// E_NOINTERFACE with a null pointer). The site is reference-counted: each AddRef and Release of a
// tear-off counts its own count and the site's total, and the site goes when the total reaches 0, so
// the tear-offs stay valid for every call the control still makes into them.
//
// The control's module is loaded from its registered full path or the system folder, never by bare
// name (base/win/flash_host.h); the class object is taken from its own DllGetClassObject. Before the
// control is released, it is closed and disconnected: Close, Unadvise, the view advise cleared,
// SetClientSite(null).
//
// Memory: the platform's createSite hands out a site holding one reference, which releaseSite gives
// back after releasing the control and its class object.
#pragma once
#include <windows.h>

#include <ole2.h>

#include "control/flash_element.h"

namespace control {

// The table over COM, and its installation for the element type.
const FlashPlatform& Win32FlashPlatform();
void InstallFlashPlatform();

// For tests: a site's own IUnknown (not AddRef'd) and its total count.
IUnknown* FlashSiteUnknown(void* site);
LONG FlashSiteReferences(void* site);

}  // namespace control
