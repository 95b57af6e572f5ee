/*
 * Implements the control's sound system on waveOut, the MCI and file mappings, and supplies the
 * engine's services that start and stop it and the media engine. A wave buffer goes through
 * PrepareWave, WriteWave and UnprepareWave, while its WAVEHDR hangs on the buffer's system field.
 * When the driver finishes one, WaveOutProc recovers the buffer from the header and calls the
 * callback given to OpenWave. Calls that can fail return 0 or -1, apart from the volume query.
 */
#include "control/win/sound_win.h"

#include <windows.h>

#include <mmsystem.h>
#include <new>

#include "control/sound.h"
#include "media/media_engine.h"
#include "media/mp3.h"
#include "media/win/media_host_win.h"

namespace control {

namespace {

// What UnmapFile needs to undo MapFile; the caller holds it as an untyped pointer.
struct FileMapping {
  HANDLE file;
  HANDLE mapping;
  const void* view;
};

// The driver's thread: hands the finished buffer on (the sound commands only post from here).
void CALLBACK WaveOutProc(HWAVEOUT output, UINT message, DWORD_PTR instance, DWORD_PTR header, DWORD_PTR) {
  // The driver also reports opening and closing the device here; these carry no finished buffer.
  if (message != WOM_DONE || instance == 0 || header == 0) return;
  auto done = reinterpret_cast<WaveDoneCallback>(instance);
  done(output, reinterpret_cast<WaveBuffer*>(reinterpret_cast<WAVEHDR*>(header)->dwUser));
}

class Win32Sound : public SoundSystem {
 public:
  uint32_t WaveDeviceCount() override { return waveOutGetNumDevs(); }

  int32_t OpenWave(const WaveFormat& format, WaveDoneCallback done, void** output) override {
    WAVEFORMATEX wf = {};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = static_cast<WORD>(format.channels);
    wf.nSamplesPerSec = format.sampleRate;
    wf.wBitsPerSample = static_cast<WORD>(format.bitsPerSample);
    wf.nBlockAlign = static_cast<WORD>(format.blockAlign);
    wf.nAvgBytesPerSec = format.bytesPerSecond;
    HWAVEOUT out = nullptr;
    // The caller's callback travels as the instance value, so WaveOutProc needs neither this
    // object nor a global to find it.
    if (waveOutOpen(&out, WAVE_MAPPER, &wf, reinterpret_cast<DWORD_PTR>(&WaveOutProc),
                    reinterpret_cast<DWORD_PTR>(done), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
      return -1;
    }
    *output = out;
    return 0;
  }

  uint32_t GetWaveVolume(void* output) override {
    DWORD volume = 0;
    if (waveOutGetVolume(static_cast<HWAVEOUT>(output), &volume) != MMSYSERR_NOERROR) return 0xFFFFFFFFu;
    return volume;
  }
  int32_t SetWaveVolume(void* output, uint32_t volume) override {
    return waveOutSetVolume(static_cast<HWAVEOUT>(output), volume) == MMSYSERR_NOERROR ? 0 : -1;
  }

  int32_t PrepareWave(void* output, WaveBuffer* buffer) override {
    auto* header = new (std::nothrow) WAVEHDR{};
    if (header == nullptr) return -1;
    header->lpData = reinterpret_cast<LPSTR>(buffer->data);
    header->dwBufferLength = buffer->length;
    // The way back from the driver's header to the buffer, read in WaveOutProc.
    header->dwUser = reinterpret_cast<DWORD_PTR>(buffer);
    if (waveOutPrepareHeader(static_cast<HWAVEOUT>(output), header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      delete header;
      return -1;
    }
    // Set only once the header is prepared, so a failed call attaches nothing to the buffer.
    buffer->system = header;
    return 0;
  }
  int32_t WriteWave(void* output, WaveBuffer* buffer) override {
    auto* header = static_cast<WAVEHDR*>(buffer->system);
    if (header == nullptr) return -1;
    // The length is taken again on each write, so a buffer prepared with 4096 bytes can be played
    // with only 1000 filled. It must not exceed the prepared length.
    header->dwBufferLength = buffer->length;
    return waveOutWrite(static_cast<HWAVEOUT>(output), header, sizeof(WAVEHDR)) == MMSYSERR_NOERROR ? 0 : -1;
  }
  void UnprepareWave(void* output, WaveBuffer* buffer) override {
    auto* header = static_cast<WAVEHDR*>(buffer->system);
    if (header == nullptr) return;
    // The header is deleted whatever this call returns, so the driver must have finished the
    // buffer first, by playing it out or through ResetWave.
    waveOutUnprepareHeader(static_cast<HWAVEOUT>(output), header, sizeof(WAVEHDR));
    delete header;
    buffer->system = nullptr;
  }
  void ResetWave(void* output) override { waveOutReset(static_cast<HWAVEOUT>(output)); }
  void CloseWave(void* output) override { waveOutClose(static_cast<HWAVEOUT>(output)); }

  int32_t OpenMci(const char* path, uint32_t* device) override {
    MCI_OPEN_PARMSA open = {};
    open.lpstrElementName = path;
    // No device type is given, so the MCI picks the device by the file's extension.
    if (mciSendCommandA(0, MCI_OPEN, MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open)) != 0) return -1;
    *device = open.wDeviceID;
    return 0;
  }
  int32_t PlayMci(uint32_t device) override {
    MCI_PLAY_PARMS play = {};
    // Sent without a wait flag: the call returns when playback has started, not when it ends.
    return mciSendCommandA(device, MCI_PLAY, 0, reinterpret_cast<DWORD_PTR>(&play)) == 0 ? 0 : -1;
  }
  void CloseMci(uint32_t device) override { mciSendCommandA(device, MCI_CLOSE, 0, 0); }

  int32_t MapFile(const char* path, const uint8_t** data, uint64_t* size, void** mapping) override {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER length{};
    HANDLE map = nullptr;
    const void* view = nullptr;
    // An empty file cannot be mapped, so it counts as a failure like one that does not open.
    if (GetFileSizeEx(file, &length) && length.QuadPart > 0) {
      map = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
      if (map != nullptr) view = MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0);
    }
    // A failure at any step after opening ends here with view still null, and only what was opened
    // is closed.
    if (view == nullptr) {
      if (map != nullptr) CloseHandle(map);
      CloseHandle(file);
      return -1;
    }
    *data = static_cast<const uint8_t*>(view);
    *size = static_cast<uint64_t>(length.QuadPart);
    *mapping = new FileMapping{file, map, view};
    return 0;
  }
  void UnmapFile(void* mapping) override {
    auto* m = static_cast<FileMapping*>(mapping);
    if (m == nullptr) return;
    // Undone in the reverse order of MapFile: the view, the mapping, then the file.
    UnmapViewOfFile(m->view);
    CloseHandle(m->mapping);
    CloseHandle(m->file);
    delete m;
  }
};

media::WinMediaHost* g_mediaHost = nullptr;

base::StatusCode InitControlSound() {
  // The system is installed before InitSound runs, and TermControlSound removes it last, so
  // stopping the sounds there still has a system to work with.
  SetSoundSystem(&Win32SoundSystem());
  InitSound();
  return base::kSuccess;
}

void TermControlSound() {
  StopAllSounds();
  media::FreeMp3Tables();
  SetSoundSystem(nullptr);
}

base::StatusCode StartControlMediaEngine() {
  // A host left from an earlier start is used again. If the engine fails to start, the host stays
  // until StopControlMediaEngine.
  if (g_mediaHost == nullptr) g_mediaHost = new (std::nothrow) media::WinMediaHost();
  if (g_mediaHost == nullptr) return base::kErrorOutOfMemory;
  // Movies are shown through DirectDraw where the system offers it, else through GDI (the host's
  // display choice; a DirectDraw display whose blit fails hands over to GDI).
  return media::StartMediaEngine(g_mediaHost) == 0 ? base::kSuccess : base::kErrorOutOfMemory;
}

void StopControlMediaEngine() {
  StopAllSounds();  // a media sound's player goes before the engine
  media::StopMediaEngine();
  // The host is deleted only after the engine that was started with it has stopped.
  delete g_mediaHost;
  g_mediaHost = nullptr;
}

}  // namespace

SoundSystem& Win32SoundSystem() {
  // Built on first use and kept for the process, so the pointer given to SetSoundSystem stays
  // valid.
  static Win32Sound system;
  return system;
}

void AddSoundServices(engine::ControlServices* services) {
  services->initSound = InitControlSound;
  services->termSound = TermControlSound;
  services->startMediaEngine = StartControlMediaEngine;
  services->stopMediaEngine = StopControlMediaEngine;
  services->stopAllSounds = StopAllSounds;
}

}  // namespace control
