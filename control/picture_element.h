// The control build's picture element (IMAG) and the picture loading it shares with the panorama
// element: the player's IMAG type (engine/image_element.h: painting by mode, the animation timer,
// property changes) with a loader that also reads PNG, TGA, TIFF and GIF (control/image/).
//
// Loading: the element's source kind picks the decoder (0 sniffs the bytes, 1 JPEG, 2 BMP, 3 PNG, 4
// TGA, 5 TIFF, 6 GIF; 0x1000 a linked file whose extension names the format). A linked file's download
// may let scripts run: the construct holds its element by sequence number and ticket across it, and
// drops the file when the element is gone or was constructed anew. A decoder or file error
// shows its message in an error box (title 20001, shown last) and the image element then shows the fallback
// picture (program resource 201); a hosted presentation without picture bytes shows the placeholder
// (program resource 200). A kind that names no picture format shows 20200 and leaves the element
// without picture. Pictures with an alpha channel or a transparent colour are blended over the page;
// rows stored top-down or right to left are drawn the right way round. An animated GIF's frames are
// stepped by the type's animation timer at the frames' delays.
//
// Memory: the picture lives in the element's ImagState (engine/image_element.h), which owns the
// decoded blocks, a linked bitmap file's bytes and a converted copy; DestroyElementInstance frees them.
#pragma once
#include <cstdint>
#include <string>

#include "engine/element.h"
#include "engine/image_element.h"

namespace control {

// Title of the loaders' error boxes.
inline constexpr uint32_t kPictureErrorTitle = 20001;

// What loading a picture came to.
enum class PictureLoad : uint32_t {
  kLoaded,   // the state holds the picture
  kNone,     // no picture and nothing to show: no bytes, or bitmap bytes that are no bitmap
  kUnknown,  // the kind names no picture format (20200 to show)
  kFailed,   // a decoder's or the linked file's error (its message to show)
  kGone,     // the element was destroyed or constructed anew while its file downloaded: nothing loaded
};

// The error box a load asks for, shown by ShowPictureMessage once the caller is done with the
// element (the box runs a message loop, so scripts may run while it shows). number 0: none.
struct PictureMessage {
  uint32_t number = 0;
  std::string name;  // the linked file's name, the box's argument (empty: none)
};
void ShowPictureMessage(engine::PresentationContext* context, const PictureMessage& message);

// The ImagState of an element that a load fills (the picture element's type state, or the picture
// inside the panorama's).
using PictureStateOf = engine::ImagState* (*)(engine::ElementInstance* instance);

// Loads the picture of a chunk's picture property (`property`: the stored data, a 32-bit length and
// the bytes, or a linked file's name; null when absent) with the element's source kind into the
// element's ImagState (`stateOf`; zeroed by the caller, smoothing set). Bitmaps embedded in the chunk
// keep their pixels there unless `copyEmbeddedBitmap` (the state then owns a copy, so the chunk may
// move). A linked file is fetched under the construct's ticket (`load`, engine/element.h BeginElementLoad):
// *instance is the element again afterwards, null with kGone; `property` is not read after the fetch.
PictureLoad LoadElementPicture(engine::PresentationContext* context, engine::ElementInstance** instance,
                               const engine::ElementLoad& load, PictureStateOf stateOf, uint32_t sourceKind,
                               const uint8_t* property, bool copyEmbeddedBitmap, PictureMessage* message);

// Frees the picture and everything the state owns for it (not the state itself); the animation timer
// must be stopped first.
void FreeElementPicture(engine::ImagState* state);

// The control build's IMAG type and its input interface (the player's, with the animation timer).
const engine::ElementType& ControlImagType();
const engine::InputInterface& ControlImagInput();

}  // namespace control
