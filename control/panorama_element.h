// The panorama element (tag PANO) of the control build: an equirectangular 360-degree picture shown as
// the view of a camera the user can turn (the projection is control/panorama.h).
//
// Chunk properties: 11 element flags (kPano... below), 12 yaw, 13 pitch, 14 zoom (horizontal field of
// view, default 110) in whole degrees, 16 the picture's source kind (as the image element's: 0
// sniffed, 1-6 a format, 0x1000 a linked file), 17 the picture's bytes or the linked file's name, 18
// the rotation speed in tenths of a degree per 40 ms tick (default 20). Scripts: methods "start",
// "stop", "reload"; properties "pitch", "yaw", "zoom", "source", "image", "speed".
//
// Behaviour: the view turns by itself on a 40 ms timer (kind 101) from the first presentation with
// flag kPanoAutoStart, stopping after a full turn unless kPanoKeepTurning; while the left button is
// held a 30 ms timer (kind 102) turns it like a joystick by the pointer's distance from the press
// point (with kPanoDrag); the arrow keys turn it by a degree and "+" and "-" zoom by 4 degrees (with
// kPanoKeys); kPanoLimits keeps the pitch within -90..90 and the zoom within 30..160 for drag and
// keys. In an editing host (presentation source 4) mouse and keys do nothing. Pictures need at least
// 8 bits per pixel (20222 otherwise); load errors are shown as for the image element, without a
// fallback picture.
//
// Memory: the type state (PanoramaState, an OwnMemBlock of the instance) owns the picture; both timers
// are stopped and the mouse released when the element goes.
#pragma once
#include <cstdint>

#include "engine/element.h"
#include "engine/image_element.h"

namespace control {

// Element flags (property 11).
inline constexpr uint32_t kPanoAutoStart = 0x1;
inline constexpr uint32_t kPanoKeepTurning = 0x2;
inline constexpr uint32_t kPanoDrag = 0x4;
inline constexpr uint32_t kPanoKeys = 0x8;
inline constexpr uint32_t kPanoLimits = 0x10;
// 0x20 (bilinear sampling) is kPanoramaSmooth of control/panorama.h.

// Timer kinds and intervals.
inline constexpr uint32_t kPanoRotationTimerKind = 101;
inline constexpr uint32_t kPanoDragTimerKind = 102;
inline constexpr uint32_t kPanoRotationInterval = 40;  // ms
inline constexpr uint32_t kPanoDragInterval = 30;      // ms

// Defaults of properties 14 and 18.
inline constexpr uint32_t kPanoDefaultZoom = 110;
inline constexpr uint32_t kPanoDefaultSpeed = 20;

// State flags.
inline constexpr uint32_t kPanoDragging = 0x1;
inline constexpr uint32_t kPanoTurnCompleted = 0x2;

struct PanoramaState {
  engine::ImagState picture;  // the picture (rows marked top-down where stored so)
  uint32_t rotationTimer;     // element timer identifiers, 0 when not running
  uint32_t dragTimer;
  float initialYaw;  // degrees
  float pitch;
  float yaw;
  float zoom;
  int32_t pressX, pressY;
  uint32_t stateFlags;  // kPanoDragging, kPanoTurnCompleted
  uint32_t flags;       // element flags
  int32_t dragStartX, dragStartY;
  int32_t pointerX, pointerY;
};

const engine::ElementType& PanoramaElementType();
const engine::InputInterface& PanoramaInput();

}  // namespace control
