// The Windows side of the scrolling text, the clip element and its metafiles: the scroll thread's
// pacing on DirectDraw's vertical-blank wait (ddraw.dll loaded from the system folder by its full
// path at the element type's start, one DirectDraw object for the module, freed at its end; without
// it the thread sleeps), and the clip element's metafiles over GDI (SetEnhMetaFileBits,
// SetMetaFileBitsEx and SetWinMetaFileBits with a METAFILEPICT, PlayEnhMetaFile into the view's
// memory DC under a clip region).
#pragma once

namespace control {

// Installs both tables (before the engine's start).
void InstallScrollClipPlatform();

}  // namespace control
