// The sound commands of the control build: PlaySound, StopSound, PauseSound and SetVolume play one
// sound of the presentation's sound list at a time per kind. WAVE and MPEG audio files play through a
// movie player without video (the media engine's sound device), MIDI files through the MCI
// sequencer, MP3 files (MPEG-1 and MPEG-2 Layer III, ISO/IEC 11172-3 / 13818-3) through the media
// engine's Layer III decoder and a waveform output with two buffers that the window thread refills
// on PM_AUDIO_BUFFER_DONE (firing the presentation element's onAudioStep event after each refill).
//
// Sounds are descriptors (type 0x106) of the presentation's sound list: property 0 the name
// (compared exactly), 1 the kind (kSoundKind... below), 5 the file name.
//
// Errors are message numbers (kMsgSound... below). Without an audio device every command returns 0
// and does nothing. A paused media sound plays again from its start: the movie player cannot seek.
//
// Threads: everything runs on the window thread, except the waveform output's callback, which only
// posts to the page window, and the media sound's read callback on the sound device's feeder.
//
// Memory: one process-wide state owns the playing sounds (players, files, mappings, buffers); each
// stop frees what it owns.
#pragma once
#include <cstdint>

#include "control/sound_system.h"
#include "engine/presentation.h"
#include "script/commands.h"
#include "script/value.h"

namespace control {

// Kinds of sounds (the file-type codes of the presentation's file list).
inline constexpr uint32_t kSoundKindWave = 0x100;
inline constexpr uint32_t kSoundKindMidi = 0x101;
inline constexpr uint32_t kSoundKindMp3 = 0x102;
inline constexpr uint32_t kSoundKindMpegAudio = 0x104;

// Messages.
inline constexpr int32_t kMsgSoundNoAccess = 20252;
inline constexpr int32_t kMsgSoundUnknownKind = 20253;
inline constexpr int32_t kMsgSoundPlayFailed = 20254;
inline constexpr int32_t kMsgSoundNotFound = 20255;
inline constexpr int32_t kMsgSoundNoDevice = 20256;
inline constexpr int32_t kMsgSoundMissing = 21013;
inline constexpr uint32_t kMsgSoundErrorTitle = 20001;
inline constexpr uint32_t kMsgSoundOpenFailed = 20260;

// Flags of the sound state.
inline constexpr uint32_t kSoundMediaPlaying = 0x1;
inline constexpr uint32_t kSoundMciOpen = 0x2;
inline constexpr uint32_t kSoundMp3Playing = 0x8;
inline constexpr uint32_t kSoundResumePending = 0x10;
inline constexpr uint32_t kSoundHaveDevice = 0x10000;

// MP3 output: 20 frames per buffer; 576 samples of 16-bit mono per MPEG-2 frame (1152 for MPEG-1).
inline constexpr uint32_t kMp3FramesPerBuffer = 20;
inline constexpr uint32_t kMp3MonoHalfRateBufferBytes = 20 * 576 * 2;
// The onAudioStep event of the presentation element.
inline constexpr int32_t kEventAudioStep = 15;

// The head of an MP3 file: where its first frame starts and the output format it needs.
struct Mp3Start {
  uint32_t firstFrame;  // byte offset
  bool mpeg1;
  uint32_t sampleRate;
  uint32_t channels;
};
// 0 and the start, or kMsgSoundNoDevice (no frame sync, an ID3v2 tag beyond the file, a reserved
// rate, a layer other than III).
int32_t ParseMp3Start(const uint8_t* data, uint64_t size, Mp3Start* start);
// The packed volume SetVolume makes from the saved one and the given (clamped) values; null for an
// omitted value.
uint32_t ComposeVolume(uint32_t saved, const int32_t* left, const int32_t* right);

// At the engine's start: clears the state, notes whether there is an audio device, builds the MP3
// tables. StopAllSounds at the presentation's close.
void InitSound();
void StopAllSounds();
// The window thread's part of the MP3 output; both ignore outputs and buffers this state did not
// queue (any process can post the message).
void RefillMp3Buffer(void* output, WaveBuffer* buffer);
void StopMp3Playback();
// The control's window procedure hands PM_AUDIO_BUFFER_DONE and PM_AUDIO_END here: true when handled.
bool HandleSoundMessage(engine::PresentationContext* context, void* window, uint32_t message, uintptr_t wParam,
                        intptr_t lParam);

// The state, for tests.
struct SoundStatus {
  uint32_t flags;
  uint32_t bufferSize;  // of each MP3 buffer; 0 once the data is exhausted
  uint32_t queued;      // MP3 buffers on the output
  void* output;
  uint32_t savedVolume;
  const void* mediaPlayer;
};
SoundStatus GetSoundStatus();

extern const script::CommandEntry kPlaySoundCommand;
extern const script::CommandEntry kStopSoundCommand;
extern const script::CommandEntry kPauseSoundCommand;
extern const script::CommandEntry kSetVolumeCommand;

}  // namespace control
