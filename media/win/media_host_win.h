// The media engine's Windows host: waveOut for the sound device, the multimedia clock (timeGetTime,
// a 1 ms timer resolution while a playback thread runs), the window's device context, and the
// display surfaces: a GDI DIB section stretched into the window, and, when ddraw.dll (loaded from the
// system folder by full path) offers them, DirectDraw YUY2 overlays and off-screen surfaces in YUY2 or
// the screen's RGB format. Lost DirectDraw surfaces are restored before they are locked or shown.
//
// Memory: the host owns the DirectDraw object between StartDirectDraw and StopDirectDraw; each
// window factory owns the window DC it took; each display owns its GDI or DirectDraw objects.
#pragma once
#include <memory>

#include "media/media_engine.h"

namespace media {

class WinMediaHost : public MediaHost {
 public:
  WinMediaHost();
  ~WinMediaHost() override;
  std::unique_ptr<AudioSink> CreateAudioSink() override;
  std::unique_ptr<DisplayFactory> OpenWindow(void* window) override;
  PlaybackWaiter& Waiter() override;
  void StartDirectDraw() override;
  void StopDirectDraw() override;
  // Tests: leave DirectDraw out (the GDI kind only).
  void DisableDirectDraw(bool disable) { noDirectDraw_ = disable; }
  bool HasDirectDraw() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool noDirectDraw_ = false;
};

}  // namespace media
