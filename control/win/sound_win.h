// The control's sound system over Win32: waveOut for the MP3 output, the MCI for MIDI files, and
// read-only file mappings (see control/sound_system.h). The control's engine services start the media
// engine over its Windows host and the sound commands over this system.
//
// Memory: the system is a process-wide object; each prepared buffer owns a WAVEHDR until unprepared.
#pragma once
#include "control/sound_system.h"
#include "engine/engine.h"

namespace control {

SoundSystem& Win32SoundSystem();
// The sound and media-engine entries of the control's engine services.
void AddSoundServices(engine::ControlServices* services);

}  // namespace control
