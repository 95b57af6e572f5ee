/*
 * Plays the sounds of a presentation by three routes: wave and MPEG audio files through the movie
 * player, MIDI files through MCI, and MP3 files through a wave output fed from two buffers.
 * CmdPlaySound looks a sound up by name and picks the route by its kind. The routes share g_state,
 * whose flags tell which are active, and the installed SoundSystem. For MP3 the output's callback
 * only posts a message; HandleSoundMessage then refills the returned buffer until the data runs
 * out. SetSoundSystem has to come before InitSound, which sets the device flag that the script
 * commands test.
 */
#include "control/sound.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "base/byte_order.h"
#include "base/memblock.h"
#include "base/os.h"
#include "engine/element.h"
#include "engine/error_box.h"
#include "engine/script_host.h"
#include "engine/window_proc.h"
#include "media/media_engine.h"
#include "media/movie_player.h"
#include "media/mp3.h"
#include "qdk/qdk.h"
#include "script/call_args.h"

namespace control {

namespace {

// The ID3v2 tag: "ID3", version (2 bytes), flags, then its size as four 7-bit groups.
constexpr uint32_t kId3HeaderBytes = 10;
// MPEG audio frame header fields (ISO/IEC 11172-3 2.4.1.3).
constexpr uint32_t kFrameSync = 0xFFF00000u;
constexpr uint32_t kMpeg1Bit = 1u << 19;
constexpr uint32_t kLayerShift = 17, kLayerIII = 1;
constexpr uint32_t kRateShift = 10, kReservedRate = 3;
constexpr uint32_t kModeShift = 6, kModeMono = 3;
// Indexed by the two-bit rate field; ParseMp3Start refuses the value 3 before it looks here.
constexpr uint32_t kMpeg1Rates[3] = {44100, 48000, 32000};
constexpr uint32_t kMpeg2Rates[3] = {22050, 24000, 16000};
constexpr int32_t kVolumeMax = 255;

// The flags tell which groups of fields are in use. The MP3 fields are filled before
// kSoundMp3Playing is set, so a start that breaks off halfway is undone through FailMp3.
struct SoundPlayerState {
  uint32_t flags = 0;
  uint32_t mciDevice = 0;
  // The media sound.
  media::MoviePlayer* mediaPlayer = nullptr;
  base::ByteSource* mediaFile = nullptr;
  void* mediaWindow = nullptr;
  uint32_t resumeMs = 0;
  // The MP3 sound.
  void* mapping = nullptr;
  const uint8_t* data = nullptr;
  uint64_t dataSize = 0;
  uint32_t firstFrame = 0;
  void* output = nullptr;
  uint32_t bufferSize = 0;  // 0 once the data is exhausted
  // Turns a count of decoded frames into bytes when the last buffer is only partly filled.
  uint32_t bytesPerFrame = 0;
  uint32_t queued = 0;  // buffers on the output
  uint8_t* buffers[2] = {nullptr, nullptr};
  // OwnBuffer recognises returned buffers by the addresses of these two headers, so they must stay
  // in place while an output is open.
  WaveBuffer headers[2] = {};
  WaveFormat format{};
  // Read when an MP3 output opens. CmdSetVolume builds its value on this one and does not store
  // the result here.
  uint32_t savedVolume = 0;
};

SoundPlayerState g_state;
SoundSystem* g_system = nullptr;
// The page window the output's callback posts to: null while no MP3 plays, so buffers returned by a
// reset post nothing.
std::atomic<void*> g_mp3Window{nullptr};

bool HaveDevice() { return g_system != nullptr && (g_state.flags & kSoundHaveDevice) != 0; }

// The local path of a sound file: the control's presentations download it relative to their address.
std::string ResolvedPath(engine::PresentationContext* context, const char* name) {
  char path[base::kMaxPathLength];
  // A failure becomes an empty string, which the three play functions treat like a file that
  // cannot be opened.
  if (engine::LinkedFilePath(context, name, path) != base::kSuccess) return {};
  return path;
}

// --- Media sounds ---

int32_t ReadSoundFile(uint32_t offsetLow, uint32_t offsetHigh, void* buffer, uint32_t size, uint32_t* bytesRead,
                      void* context) {
  // Zeroed first, so that every failing return reports no bytes.
  if (bytesRead != nullptr) *bytesRead = 0;
  const base::ByteSource* file = static_cast<SoundPlayerState*>(context)->mediaFile;
  if (file == nullptr || (buffer == nullptr && size != 0)) return base::kFail;
  const uint64_t offset = uint64_t{offsetHigh} << 32 | offsetLow;
  const uint64_t length = file->Size();
  // An offset exactly at the end is no failure: the count becomes 0 and the read succeeds.
  if (offset > length) return base::kFail;
  // A file of 1000 bytes read at 900 with size 256 gives 100. The minimum is taken in 64 bits and
  // cannot exceed `size`, so the cast loses nothing.
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(size, length - offset));
  if (count != 0 && !const_cast<base::ByteSource*>(file)->Read(offset, buffer, count)) return base::kFail;
  if (bytesRead != nullptr) *bytesRead = count;
  return 0;
}

void StopMediaSound() {
  // Cleared even when nothing plays, so a stop also cancels a pause. PauseMediaSound has to set
  // the flag after calling this.
  g_state.flags &= ~kSoundResumePending;
  if ((g_state.flags & kSoundMediaPlaying) == 0) return;
  g_state.flags &= ~kSoundMediaPlaying;
  media::Pause(g_state.mediaPlayer);
  media::DestroyMoviePlayer(g_state.mediaPlayer);  // its voice and threads have ended here
  g_state.mediaPlayer = nullptr;
  // Deleted only after the player is gone, because ReadSoundFile reads from this file for as long
  // as the player runs.
  delete g_state.mediaFile;
  g_state.mediaFile = nullptr;
}

// A failed open or creation plays nothing and is no error.
int32_t PlayMediaSound(engine::PresentationContext* context, const char* name, uint32_t) {
  const std::string path = ResolvedPath(context, name);  // first: a download may let scripts play sounds
  StopMediaSound();
  g_state.mediaWindow = context->window;
  uint32_t error = 0;
  g_state.mediaFile = path.empty() ? nullptr : base::OpenFileSource(path.c_str(), &error);
  if (g_state.mediaFile == nullptr) return 0;
  // The player reads through ReadSoundFile, which finds the file in g_state; mediaFile must
  // therefore be set before the player is created.
  if (media::CreateMoviePlayer(g_state.mediaWindow, ReadSoundFile, &g_state, nullptr, nullptr, nullptr, 0,
                               &g_state.mediaPlayer) != 0) {
    g_state.mediaPlayer = nullptr;
    delete g_state.mediaFile;
    g_state.mediaFile = nullptr;
    return 0;
  }
  media::Play(g_state.mediaPlayer);
  g_state.flags |= kSoundMediaPlaying;
  return 0;
}

// --- MCI sounds ---

void CloseMciSound() {
  // Does nothing when no device is open, so callers need not check first.
  if ((g_state.flags & kSoundMciOpen) == 0) return;
  g_system->CloseMci(g_state.mciDevice);
  g_state.flags &= ~kSoundMciOpen;
}

int32_t PlayMciSound(engine::PresentationContext* context, const char* name) {
  const std::string path = ResolvedPath(context, name);  // first: a download may let scripts play sounds
  CloseMciSound();
  uint32_t device = 0;
  if (path.empty() || g_system->OpenMci(path.c_str(), &device) != 0) {
    // The box shows the resolved path, or the name as given when it could not be resolved.
    engine::ShowErrorBox(context, kMsgSoundErrorTitle, kMsgSoundOpenFailed, path.empty() ? name : path.c_str());
    return kMsgSoundNoAccess;
  }
  if (g_system->PlayMci(device) != 0) {
    // The device is still known only to this function, and CloseMciSound acts only on one recorded
    // in g_state, so it has to be closed here.
    g_system->CloseMci(device);
    return kMsgSoundPlayFailed;
  }
  g_state.mciDevice = device;
  g_state.flags |= kSoundMciOpen;
  return 0;
}

// --- MP3 sounds ---

void Mp3WaveOutCallback(void* output, WaveBuffer* buffer) {
  // Loaded once into a local, so that the window tested is the window posted to even if CloseMp3
  // clears the variable in between.
  void* window = g_mp3Window.load();
  if (window == nullptr) return;
  // Only a message is sent from here; decoding waits until the window handles it. The output and
  // buffer pointers come back as wParam and lParam in HandleSoundMessage.
  engine::GetWindowPlatform().postMessage(window, engine::PM_AUDIO_BUFFER_DONE, reinterpret_cast<uintptr_t>(output),
                                          reinterpret_cast<intptr_t>(buffer));
}

void FreeMp3Buffers() {
  for (int i = 0; i < 2; ++i) {
    // PlayMp3File sets `system` to null before it prepares a header, so null marks one that needs
    // no unpreparing. That lets this run after a start that got through only one buffer.
    // Unpreparing comes before the memory is freed.
    if (g_state.headers[i].system != nullptr) g_system->UnprepareWave(g_state.output, &g_state.headers[i]);
    g_state.headers[i] = WaveBuffer{};
    base::OwnFreeMem(g_state.buffers[i]);
    g_state.buffers[i] = nullptr;
  }
}

void CloseMp3(bool reset) {
  // Cleared before the reset, which hands back the queued buffers and would otherwise post
  // messages for a sound that is ending.
  g_mp3Window = nullptr;
  if (g_state.output != nullptr) {
    // The order matters: the reset takes the buffers back from the output, then they are
    // unprepared and freed, which still needs the open output, and only then is it closed.
    if (reset) g_system->ResetWave(g_state.output);
    FreeMp3Buffers();
    g_system->CloseWave(g_state.output);
    g_state.output = nullptr;
  }
  // Outside the output block, because a start can fail with the file mapped and no output open.
  if (g_state.mapping != nullptr) g_system->UnmapFile(g_state.mapping);
  g_state.mapping = nullptr;
  g_state.data = nullptr;
  g_state.dataSize = 0;
  g_state.queued = 0;
}

// Decodes the next frames into the buffer and queues it; once the data is exhausted and both buffers
// have come back, the output stops (the last, short buffer plays out first).
void FillAndQueue(WaveBuffer* buffer) {
  if (g_state.bufferSize != 0) {
    const uint8_t* end = g_state.data + g_state.dataSize;
    // Each call passes the same first frame, as firstFrame is not moved on here; PlayMp3File calls
    // ResetMp3Decoder before the first call.
    const uint32_t frames = media::DecodeMp3Frames(buffer->data, g_state.bufferSize, g_state.data + g_state.firstFrame,
                                                   kMp3FramesPerBuffer, end);
    buffer->length = g_state.bufferSize;
    // Fewer frames than asked for mean the end of the data. The buffer is cut to what was decoded,
    // and bufferSize 0 makes later calls skip decoding.
    if (frames < kMp3FramesPerBuffer) {
      buffer->length = frames * g_state.bytesPerFrame;
      g_state.bufferSize = 0;
    }
    // The length is 0 when the data ended exactly with the previous buffer; then nothing is queued
    // and the end test below decides.
    if (buffer->length != 0) {
      if (g_system->WriteWave(g_state.output, buffer) != 0) {
        StopMp3Playback();
        return;
      }
      ++g_state.queued;
      return;
    }
  }
  // With the other buffer still on the output, nothing happens yet; its return brings the count to
  // 0 and ends the playback here.
  if (g_state.queued == 0) StopMp3Playback();
}

// A message can still be waiting when its sound has already been stopped. The pointers are only
// compared, never followed, so a stale one does no harm.
bool OwnBuffer(void* output, const WaveBuffer* buffer) {
  return (g_state.flags & kSoundMp3Playing) != 0 && output != nullptr && output == g_state.output &&
         (buffer == &g_state.headers[0] || buffer == &g_state.headers[1]);
}

// Used before kSoundMp3Playing is set, when StopMp3Playback would return without closing anything.
// It passes the result through so that callers can clean up and return in one statement.
int32_t FailMp3(int32_t result) {
  CloseMp3(true);
  return result;
}

int32_t PlayMp3File(engine::PresentationContext* context, const char* name) {
  const std::string path = ResolvedPath(context, name);  // first: a download may let scripts play sounds
  StopMp3Playback();
  void* window = context->window;
  if (path.empty() || g_system->MapFile(path.c_str(), &g_state.data, &g_state.dataSize, &g_state.mapping) != 0) {
    // Left null after a failed mapping, so that a later CloseMp3 has nothing to unmap.
    g_state.mapping = nullptr;
    g_state.data = nullptr;
    engine::ShowErrorBox(context, kMsgSoundErrorTitle, kMsgSoundOpenFailed, path.empty() ? name : path.c_str());
    return kMsgSoundNoAccess;
  }
  Mp3Start start{};
  if (ParseMp3Start(g_state.data, g_state.dataSize, &start) != 0) return FailMp3(kMsgSoundNoDevice);
  g_state.firstFrame = start.firstFrame;
  // For stereo at 44100 this gives 16 bits, 4 bytes per sample pair and 176400 bytes per second.
  g_state.format = {start.channels, start.sampleRate, 16, 2 * start.channels, start.sampleRate * 2 * start.channels};
  if (g_system->OpenWave(g_state.format, Mp3WaveOutCallback, &g_state.output) != 0) {
    // Null makes CloseMp3 skip the output and only unmap the file.
    g_state.output = nullptr;
    return FailMp3(kMsgSoundNoDevice);
  }
  g_state.savedVolume = g_system->GetWaveVolume(g_state.output);
  // Starts from mono at the lower MPEG-2 rates. Stereo doubles the samples, and an MPEG-1 Layer
  // III frame holds twice as many as an MPEG-2 one, so MPEG-1 stereo gets four times the base
  // size.
  uint32_t size = kMp3MonoHalfRateBufferBytes;
  if (start.channels == 2) size *= 2;
  if (start.mpeg1) size *= 2;
  g_state.bufferSize = size;
  g_state.bytesPerFrame = size / kMp3FramesPerBuffer;
  for (int i = 0; i < 2; ++i) {
    g_state.buffers[i] = static_cast<uint8_t*>(base::OwnAllocMem(size));
    if (g_state.buffers[i] == nullptr) return FailMp3(kMsgSoundNoDevice);
    g_state.headers[i] = {g_state.buffers[i], size, nullptr};
    if (g_system->PrepareWave(g_state.output, &g_state.headers[i]) != 0) return FailMp3(kMsgSoundNoDevice);
  }
  media::ResetMp3Decoder();
  // Flag and window are set before the first buffer is written, since one that comes back at once
  // must be posted and then accepted by OwnBuffer.
  g_state.flags |= kSoundMp3Playing;
  g_mp3Window = window;
  // FillAndQueue may end the playback, on a failed write or when no frame could be decoded. The
  // flag is therefore tested before the second buffer, whose memory would be gone by then.
  for (int i = 0; i < 2 && (g_state.flags & kSoundMp3Playing) != 0; ++i) FillAndQueue(&g_state.headers[i]);
  return 0;
}

// --- The list of sounds ---

struct SoundMatch {
  // `desc` stays null when no entry has the name; CmdPlaySound reads that as not found.
  const char* name;
  const uint8_t* desc;
};

// A text property's characters: the length word, then the text (NUL-terminated within it or not).
std::string DescText(const uint8_t* value) {
  // The value must not be null; both callers test it first.
  const uint32_t length = base::LoadLe32(value);
  const char* text = reinterpret_cast<const char*>(value + 4);
  return std::string(text, strnlen(text, length));
}

// The walk goes on while this returns non-zero: it ends at the first equal name.
int32_t MatchSoundName(uint8_t* entry, int32_t, void* user) {
  SoundMatch* match = static_cast<SoundMatch*>(user);
  const uint8_t* name = qdk::QueryDescParamExists(entry, qdk::ids::kSoundProp0, qdk::kDescSound);
  // An entry without a name is passed over. Names compare exactly, upper and lower case included.
  if (name == nullptr || DescText(name) != match->name) return 1;
  match->desc = entry;
  return 0;
}

using script::ArgSlot;

int32_t SCRIPT_CALL CmdPlaySound(script::ScriptContext* script, void*, ArgSlot* name, ArgSlot* start) {
  // Without a device a script goes on as if the sound had been played: the result is 0, not an
  // error.
  if (!HaveDevice()) return 0;
  engine::PresentationContext* context = engine::PresentationOfScript(script);
  const char* text = script::TextArg(name);
  if (text == nullptr || text[0] == 0) return kMsgSoundMissing;
  if (context == nullptr || context->soundList == nullptr) return kMsgSoundNotFound;
  SoundMatch match{text, nullptr};
  qdk::ProcessDescList(context->soundList, MatchSoundName, &match);
  if (match.desc == nullptr) return kMsgSoundNotFound;
  const uint8_t* file = qdk::QueryDescParamExists(match.desc, qdk::ids::kSoundProp5, qdk::kDescSound);
  if (file == nullptr) return kMsgSoundMissing;
  const uint8_t* kind = qdk::QueryDescParamExists(match.desc, qdk::ids::kSoundProp1, qdk::kDescSound);
  if (kind == nullptr) return kMsgSoundNotFound;
  const std::string fileName = DescText(file);
  switch (base::LoadLe32(kind)) {
    case kSoundKindWave:
    case kSoundKindMpegAudio: {
      uint32_t position = static_cast<uint32_t>(script::NumberArg(start));
      // Only a call without a position takes up a paused sound, and doing so uses up the mark.
      // With a position given, StopMediaSound clears the mark later.
      if (start == nullptr && (g_state.flags & kSoundResumePending) != 0) {
        position = g_state.resumeMs;
        g_state.flags &= ~kSoundResumePending;
      }
      return PlayMediaSound(context, fileName.c_str(), position);
    }
    case kSoundKindMidi: return PlayMciSound(context, fileName.c_str());
    case kSoundKindMp3: return PlayMp3File(context, fileName.c_str());
    default: return kMsgSoundUnknownKind;
  }
}

int32_t SCRIPT_CALL CmdStopSound(script::ScriptContext*, void*) {
  if (HaveDevice()) StopAllSounds();
  return 0;
}

// The movie player cannot seek: the remembered position is the start.
// A playing media sound is stopped and marked to resume at the next PlaySound without a position. The
// player cannot seek, so the remembered position is the start.
void PauseMediaSound() {
  if ((g_state.flags & kSoundMediaPlaying) == 0) return;
  g_state.resumeMs = 0;
  StopMediaSound();
  // Set last, because StopMediaSound clears this flag.
  g_state.flags |= kSoundResumePending;
}

int32_t SCRIPT_CALL CmdPauseSound(script::ScriptContext*, void*) {
  // Only the media sound is paused; MIDI and MP3 sounds play on.
  if (HaveDevice()) PauseMediaSound();
  return 0;
}

int32_t SCRIPT_CALL CmdSetVolume(script::ScriptContext*, void*, ArgSlot* left, ArgSlot* right) {
  if (!HaveDevice()) return 0;
  const int32_t leftValue = script::NumberArg(left), rightValue = script::NumberArg(right);
  // An argument that was left out is passed as null, so that its side keeps the saved volume.
  const uint32_t volume = ComposeVolume(g_state.savedVolume, left != nullptr ? &leftValue : nullptr,
                                        right != nullptr ? &rightValue : nullptr);
  if (volume == g_state.savedVolume) return 0;
  if ((g_state.flags & kSoundMp3Playing) != 0) g_system->SetWaveVolume(g_state.output, volume);
  // The media sound plays through the engine's sound device, which has its own volume.
  if ((g_state.flags & kSoundMediaPlaying) != 0 && media::EngineSoundDevice() != nullptr) {
    media::EngineSoundDevice()->SetVolume(volume);
  }
  return 0;
}

constexpr uint32_t N = script::kValueInt, T = script::kValueText;

}  // namespace

// Keeps only the pointer, so the system must outlive its use here.
void SetSoundSystem(SoundSystem* system) { g_system = system; }
SoundSystem* GetSoundSystem() { return g_system; }

int32_t ParseMp3Start(const uint8_t* data, uint64_t size, Mp3Start* start) {
  if (data == nullptr || start == nullptr) return kMsgSoundNoDevice;
  uint64_t offset = 0;
  if (size >= kId3HeaderBytes && std::memcmp(data, "ID3", 3) == 0) {
    // Each byte gives seven bits: 0, 0, 2, 1 means 2 * 128 + 1 = 257. That size leaves out the
    // tag's own ten-byte header, so the first frame is looked for at 267.
    const uint32_t tag = (data[6] & 0x7Fu) << 21 | (data[7] & 0x7Fu) << 14 | (data[8] & 0x7Fu) << 7 | (data[9] & 0x7Fu);
    offset = kId3HeaderBytes + uint64_t{tag};
  }
  // The first test keeps the subtraction from wrapping, the second leaves four bytes for the frame
  // header, and the third makes the offset fit the 32-bit firstFrame.
  if (offset > size || size - offset < 4 || offset > UINT32_MAX) return kMsgSoundNoDevice;
  const uint32_t header = base::LoadBe32(data + offset);
  // A header at or above 0xFFF00000 has its top twelve bits set, so one comparison checks the
  // sync. MPEG 2.5 frames, with eleven sync bits, are refused.
  if (header < kFrameSync) return kMsgSoundNoDevice;
  const uint32_t rate = (header >> kRateShift) & 3;
  if (((header >> kLayerShift) & 3) != kLayerIII || rate == kReservedRate) return kMsgSoundNoDevice;
  // *start is written only once all checks have passed. The header 0xFFFB9064, for example, gives
  // MPEG-1, 44100 and two channels.
  start->firstFrame = static_cast<uint32_t>(offset);
  start->mpeg1 = (header & kMpeg1Bit) != 0;
  start->sampleRate = start->mpeg1 ? kMpeg1Rates[rate] : kMpeg2Rates[rate];
  start->channels = ((header >> kModeShift) & 3) == kModeMono ? 1 : 2;
  return 0;
}

uint32_t ComposeVolume(uint32_t saved, const int32_t* left, const int32_t* right) {
  uint32_t volume = saved;
  // Left is the low word and right the high word, each value going into the upper byte of its
  // word. From a saved 0xFFFFFFFF, left 128 alone gives 0xFFFF8000; 300 is clamped to 255 and
  // gives 0xFFFFFF00.
  if (left != nullptr) volume = (volume & 0xFFFF0000u) | uint32_t(std::clamp(*left, 0, kVolumeMax)) << 8;
  if (right != nullptr) volume = (volume & 0xFFFFu) | uint32_t(std::clamp(*right, 0, kVolumeMax)) << 24;
  return volume;
}

// Overwrites the state without closing anything, so it belongs before the first sound or after
// StopAllSounds.
void InitSound() {
  g_state = SoundPlayerState{};
  g_mp3Window = nullptr;
  if (g_system != nullptr && g_system->WaveDeviceCount() != 0) g_state.flags |= kSoundHaveDevice;
  media::InitMp3Tables();
}

void StopAllSounds() {
  if (g_system == nullptr) return;
  StopMediaSound();
  CloseMciSound();
  StopMp3Playback();
}

void RefillMp3Buffer(void* output, WaveBuffer* buffer) {
  if (!OwnBuffer(output, buffer)) return;
  // Counted down before refilling, so that the end test in FillAndQueue no longer includes this
  // buffer. At the end of the data the count goes from 2 to 1 and playback continues; at 0 it
  // stops.
  if (g_state.queued != 0) --g_state.queued;
  FillAndQueue(buffer);
}

void StopMp3Playback() {
  g_state.flags &= ~kSoundResumePending;
  if ((g_state.flags & kSoundMp3Playing) == 0) return;
  // Cleared before closing, so that OwnBuffer turns away messages still waiting for this sound.
  g_state.flags &= ~kSoundMp3Playing;
  CloseMp3(true);
}

// True means the message was one of the two audio messages and is dealt with; false leaves it to
// the caller.
bool HandleSoundMessage(engine::PresentationContext* context, void* window, uint32_t message, uintptr_t wParam,
                        intptr_t lParam) {
  if (message == engine::PM_AUDIO_END) {
    StopMp3Playback();
    return true;
  }
  if (message != engine::PM_AUDIO_BUFFER_DONE) return false;
  void* output = reinterpret_cast<void*>(wParam);
  WaveBuffer* buffer = reinterpret_cast<WaveBuffer*>(lParam);
  // A stale buffer message counts as handled but neither refills anything nor runs the event
  // script.
  if (!OwnBuffer(output, buffer)) return true;
  RefillMp3Buffer(output, buffer);
  // The script runs after the refill, so the returned buffer is already back in use however long
  // the script takes. It also runs when that refill ended the playback.
  if (context != nullptr) {
    engine::ElementInstance* presentation =
        engine::LocateElementBySequence(context, context->presentationElementSequence);
    if (presentation != nullptr) engine::RunEventScript(context, window, presentation, kEventAudioStep);
  }
  return true;
}

SoundStatus GetSoundStatus() {
  return {g_state.flags, g_state.bufferSize, g_state.queued, g_state.output, g_state.savedVolume, g_state.mediaPlayer};
}

// The count and the types describe the handler's slots after script and window, so they change
// together with its parameters.
const script::CommandEntry kPlaySoundCommand = {0, script::HandlerAddress(&CmdPlaySound), 2, {T, N}};
const script::CommandEntry kStopSoundCommand = {0, script::HandlerAddress(&CmdStopSound), 0, {}};
const script::CommandEntry kPauseSoundCommand = {0, script::HandlerAddress(&CmdPauseSound), 0, {}};
const script::CommandEntry kSetVolumeCommand = {0, script::HandlerAddress(&CmdSetVolume), 2, {N, N}};

}  // namespace control
