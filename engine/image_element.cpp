/*
 * Loads the picture of an image element, draws it in one of four modes and runs its animation.
 * ImagConstruct reads the chunk and fills the ImagState in typeState from embedded bytes, a linked
 * file or a program resource. ImagPaint turns that state into a geometry, ForEachImageBlit cuts it
 * into pairs of view and picture rectangles, and BlitPart draws each pair. ImagAfterPresent starts
 * the first animation timer, and ImagTimer steps the frame, redraws and starts the next one. The
 * pixels may lie in the chunk, in a held block or in a converted copy, and loading, painting and
 * freeing have to agree on which.
 */
#include "engine/image_element.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/memblock.h"
#include "base/strutil.h"
#include "engine/engine.h"
#include "engine/error_box.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "qdk/qdk.h"
#include "render/blit.h"
#include "render/bmp.h"
#include "render/jpeg.h"
#include "render/raster.h"

namespace engine {

namespace {

// Masks of the bitmap layouts the blit draws directly: 16 bits 5-5-5, 32 bits blue, green, red, spare.
constexpr uint32_t kMasks555[3] = {0x7C00, 0x03E0, 0x001F};
constexpr uint32_t kMasks888[3] = {0xFF0000, 0x00FF00, 0x0000FF};

// Null when the state could not be allocated or after FreeState; the element's methods test for
// that and treat it as an element without a picture.
ImagState* StateOf(ElementInstance* instance) { return static_cast<ImagState*>(instance->typeState); }

// (numerator + denominator / 2) / denominator, rounded half up also for negative numerators; 0 for a
// denominator of 0 or less.
int64_t RoundDiv(int64_t numerator, int64_t denominator) {
  if (denominator <= 0) return 0;
  int64_t twice = 2 * numerator + denominator;
  int64_t q = twice / (2 * denominator);
  // Division truncates toward zero, so negative results with a remainder go one lower. For -5 / 3,
  // twice is -7, -7 / 6 gives -1 and the correction makes it -2. For -3 / 2, twice is -4, which
  // divides evenly to -1: the half goes up.
  if (twice % (2 * denominator) != 0 && twice < 0) --q;
  return q;
}

int32_t Clamp32(int64_t value) {
  // Half the 32-bit range, so that the sum of a clamped position and a clamped size still fits:
  // 1073741823 twice is 2147483646.
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN / 2, INT32_MAX / 2));
}

// The overlap of two rectangles; false when it holds no pixel.
bool Overlap(const PixelRect& a, const PixelRect& b, PixelRect* out) {
  const render::RasterRect ra{a.x, a.y, a.width, a.height};
  const render::RasterRect rb{b.x, b.y, b.width, b.height};
  render::RasterRect r;
  if (render::IntersectRects(&r, &ra, &rb) == 0 || r.width <= 0 || r.height <= 0) return false;
  *out = PixelRect{r.x, r.y, r.width, r.height};
  return true;
}

// The scale mode over `box` (the element or the zoom box).
int32_t ScaleBlit(uint32_t width, uint32_t height, const PixelRect& box, const PixelRect& visible,
                  ImageBlitCallback callback, void* user) {
  PixelRect part;
  if (box.width <= 0 || box.height <= 0 || !Overlap(box, visible, &part)) return 0;
  // The part's offset in the box is scaled to picture pixels. For a box at x = 10, 100 wide, and a
  // picture 200 wide, a part at x = 35, 50 wide, reads from (35 - 10) * 200 / 100 = 50, 100 pixels
  // wide.
  PixelRect source{Clamp32(RoundDiv((int64_t{part.x} - box.x) * width, box.width)),
                   Clamp32(RoundDiv((int64_t{part.y} - box.y) * height, box.height)),
                   Clamp32(RoundDiv(int64_t{part.width} * width, box.width)),
                   Clamp32(RoundDiv(int64_t{part.height} * height, box.height))};
  // A narrow part can round to no picture pixel at all: 20 of 100 box pixels over a picture 1
  // pixel wide give 0. Nothing is drawn then.
  if (source.width <= 0 || source.height <= 0) return 0;
  callback(part, source, user);
  return 1;
}

// One picture pixel covers one page unit here, so the picture grows with the view and not with the
// element. With a page 400 wide in a view of 800, an origin of 40 and a picture 100 wide, the
// picture is 200 view pixels wide and starts 80 to the left of the element. The cut at the
// element's edges comes from g.visible alone.
int32_t ClipBlit(uint32_t width, uint32_t height, const ImageDrawGeometry& g, ImageBlitCallback callback, void* user) {
  if (g.pageWidth <= 0 || g.pageHeight <= 0 || g.viewWidth <= 0 || g.viewHeight <= 0) return 0;
  const int64_t ox = RoundDiv(int64_t{g.originX} * g.viewWidth, g.pageWidth);
  const int64_t oy = RoundDiv(int64_t{g.originY} * g.viewHeight, g.pageHeight);
  const int64_t w = std::max<int64_t>(RoundDiv(int64_t{width} * g.viewWidth, g.pageWidth), 0);
  const int64_t h = std::max<int64_t>(RoundDiv(int64_t{height} * g.viewHeight, g.pageHeight), 0);
  PixelRect dest{Clamp32(g.element.x - ox), Clamp32(g.element.y - oy), Clamp32(w), Clamp32(h)};
  PixelRect part;
  if (!Overlap(dest, g.visible, &part)) return 0;
  // Back from view pixels to page units. A part that starts at the element's left edge reads from
  // originX itself, whatever the scale of the view.
  PixelRect source{Clamp32(g.originX + RoundDiv((int64_t{part.x} - g.element.x) * g.pageWidth, g.viewWidth)),
                   Clamp32(g.originY + RoundDiv((int64_t{part.y} - g.element.y) * g.pageHeight, g.viewHeight)),
                   Clamp32(RoundDiv(int64_t{part.width} * g.pageWidth, g.viewWidth)),
                   Clamp32(RoundDiv(int64_t{part.height} * g.pageHeight, g.viewHeight))};
  if (source.width <= 0 || source.height <= 0) return 0;
  callback(part, source, user);
  return 1;
}

// The first tile position at or after `start` (stepping by `size`) whose tile reaches past `edge`.
int64_t FirstTile(int64_t start, int64_t size, int64_t edge) {
  if (start + size > edge) return start;
  // Whole tiles are skipped in one step. With start 0, size 10 and edge 25 this is 0 + 15 / 10 *
  // 10 + 10 = 20, and the tile from 20 to 30 is the first to reach past 25. The size must not be
  // 0.
  return start + (edge - start - size) / size * size + size;
}

// Tiles keep the picture's own size in view pixels, and the origin counts in view pixels too; the
// page scale plays no part. The result is the number of parts handed to the callback.
int32_t TileBlit(uint32_t width, uint32_t height, const ImageDrawGeometry& g, ImageBlitCallback callback, void* user) {
  const int64_t right = int64_t{g.element.x} + g.element.width;
  const int64_t bottom = int64_t{g.element.y} + g.element.height;
  const int64_t visibleRight = int64_t{g.visible.x} + g.visible.width;
  const int64_t visibleBottom = int64_t{g.visible.y} + g.visible.height;
  // Tiles left of or above the visible area are skipped without a walk.
  const int64_t startX = FirstTile(int64_t{g.element.x} - g.originX, width, g.visible.x);
  const int64_t startY = FirstTile(int64_t{g.element.y} - g.originY, height, g.visible.y);
  int32_t parts = 0;
  for (int64_t y = startY; y < bottom && y < visibleBottom; y += height) {
    for (int64_t x = startX; x < right && x < visibleRight; x += width) {
      PixelRect tile{Clamp32(x), Clamp32(y), static_cast<int32_t>(width), static_cast<int32_t>(height)};
      PixelRect part;
      if (!Overlap(tile, g.visible, &part)) continue;
      // No scaling: a tile at 20, 10 wide, seen from 25 on, gives a part 5 wide that reads from
      // picture column 5.
      PixelRect source{std::max(part.x - tile.x, 0), std::max(part.y - tile.y, 0), part.width, part.height};
      callback(part, source, user);
      ++parts;
    }
  }
  return parts;
}

int32_t ZoomBlit(uint32_t width, uint32_t height, const ImageDrawGeometry& g, ImageBlitCallback callback, void* user) {
  if (g.element.width <= 0 || g.element.height <= 0) return 0;
  const int64_t fx = (int64_t{width} << 16) / g.element.width;
  const int64_t fy = (int64_t{height} << 16) / g.element.height;
  if (fx <= 0 || fy <= 0) return 0;
  PixelRect box = g.element;
  // fx and fy are picture pixels per element pixel in 16.16 fixed point, and the larger one
  // decides the scale so that the whole picture fits. A 200 x 100 picture in a 100 x 100 element
  // has fx = 131072 and fy = 65536, so the box becomes 100 x 50. It keeps the element's top left
  // corner and is not centred.
  if (fy < fx) {
    box.height = Clamp32(RoundDiv(int64_t{g.element.height} * fy, fx));
  } else {
    box.width = Clamp32(RoundDiv(int64_t{g.element.width} * fx, fy));
  }
  return ScaleBlit(width, height, box, g.visible, callback, user);
}

// --- Loading ---

bool MasksAre(const render::BmpView& view, const uint32_t (&masks)[3]) {
  return view.masks[0] == masks[0] && view.masks[1] == masks[1] && view.masks[2] == masks[2];
}

void FreePicture(ImagState* state) {
  // The converted copy belongs to the state and not to the decoded image, so it is freed on its
  // own. blitFlags is reset because the row order it holds belongs to the picture just released.
  base::OwnFreeMem(state->converted);
  state->converted = nullptr;
  render::FreeDecodedImage(&state->image);
  state->blitFlags = 0;
}

// A BMP held in its own block (a linked file, a program resource): the state takes the block.
bool LoadOwnedBitmap(ImagState* state, void* block) {
  int32_t size = base::OwnMemSize(block);
  if (block == nullptr || size < 0 ||
      !LoadBitmapInto(state, static_cast<const uint8_t*>(block), static_cast<uint32_t>(size))) {
    base::OwnFreeMem(block);
    return false;
  }
  // The picture's pixels may point into the block, so it has to live as long as the picture. The
  // flag also tells ImagPaint not to look for the pixels in the chunk. Since a failed load frees
  // the block above, the caller must not touch it after this call in either case.
  state->image.holder = block;
  state->image.flags |= render::kImageFlagPixelsInHolder;
  return true;
}

void LoadResourcePicture(ImagState* state, uint32_t number) {
  LoadOwnedBitmap(state, Platform().loadProgramData(number));
}

void LoadFallback(ImagState* state) {
  // Whatever the failed load left has to go first, because loading the fallback overwrites the
  // pointers to it.
  FreePicture(state);
  LoadResourcePicture(state, kImagFallbackResource);
}

// JPEG bytes: decoded; a decoder error shows its message and the fallback picture is used.
void LoadJpeg(PresentationContext* context, ImagState* state, const uint8_t* bytes, uint32_t length) {
  // The decoder gets the whole record to fill in, so the setting that ImagConstruct placed there
  // is carried across the call.
  uint32_t smoothing = state->image.smoothing;
  uint32_t result = render::DecodeJpeg(bytes, length, &state->image);
  state->image.smoothing = smoothing;
  if (result == render::kJpegOk) return;
  // The decoder's result doubles as the string table number of the message text.
  ShowErrorBox(context, kImagErrorTitle, result);
  LoadFallback(state);
}

// The picture of embedded bytes of a known type (1 JPEG, 2 BMP, 0 sniffed).
void LoadBytes(PresentationContext* context, ImagState* state, uint32_t type, const uint8_t* bytes, uint32_t length) {
  // JPEG data starts with FF D8, a bitmap with the letters BM. Bytes that match neither keep the
  // sniff type and load nothing, without an error box.
  if (type == kImagTypeSniff) {
    if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
      type = kImagTypeJpeg;
    } else if (length >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
      type = kImagTypeBmp;
    }
  }
  if (type == kImagTypeJpeg) {
    LoadJpeg(context, state, bytes, length);
  } else if (type == kImagTypeBmp) {
    if (!LoadBitmapInto(state, bytes, length)) FreePicture(state);  // not a bitmap: no picture
  }
}

void LoadLinked(PresentationContext* context, ImagState* state, const uint8_t* bytes, uint32_t length) {
  // The name ends at its first zero byte or at the parameter's length, whichever comes first, so a
  // name without a terminator is not read past its end.
  std::string name(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), length));
  void* block = nullptr;
  uint32_t size = 0;
  base::StatusCode result = LoadLinkedFile(context, name.c_str(), &block, &size);
  if (result != base::kSuccess || block == nullptr) {
    base::OwnFreeMem(block);
    // The status code serves as the number of the message text, and the file name fills its
    // placeholder.
    ShowErrorBox(context, kImagErrorTitle, static_cast<uint32_t>(result), name.c_str());
    LoadFallback(state);
    return;
  }
  // The extension decides and not the content. With an extension of neither kind the file is
  // dropped and the element stays without a picture or a message.
  uint32_t type = base::GetFileTypeByExt(name.c_str());
  if (type == kImagTypeJpeg) {
    LoadJpeg(context, state, static_cast<const uint8_t*>(block), size);
    // A decoded JPEG no longer needs the file's bytes, so the block is freed here. A bitmap is
    // drawn from them, which is why LoadOwnedBitmap takes the block over.
    base::OwnFreeMem(block);
  } else if (type == kImagTypeBmp) {
    LoadOwnedBitmap(state, block);
  } else {
    base::OwnFreeMem(block);
  }
}

base::StatusCode ImagClassInit() { return render::InitJpegTables() == 0 ? base::kSuccess : base::kFail; }
void ImagClassTerm() { render::FreeJpegTables(); }

base::StatusCode ImagConstruct(ElementInstance* instance, PresentationContext* context, qdk::QdkObject* chunk,
                               uint64_t) {
  // A block left by ImagDestruct is used again; only FreeState gives it up. If the allocation
  // fails, the element still counts as constructed and simply draws nothing.
  if (instance->typeState == nullptr) {
    instance->typeState = base::OwnAllocMem(sizeof(ImagState));
    if (instance->typeState == nullptr) return base::kSuccess;
  }
  ImagState* state = StateOf(instance);
  // This wipes all pointers in the state, so a picture or timer from before must already have been
  // released through ImagDestruct or FreeState.
  std::memset(state, 0, sizeof *state);
  state->image.smoothing = qdk::QueryTagParamDefault(chunk, kImagFlags, kImagDefaultFlags) & kImageSmoothing;
  const uint8_t* picture = qdk::QueryTagParamExists(chunk, kImagPicture);
  if (picture == nullptr) {
    if (context != nullptr && context->source == kSourceHosted) LoadResourcePicture(state, kImagPlaceholderResource);
    return base::kSuccess;
  }
  const uint32_t type = qdk::QueryTagParamDefault(chunk, kImagMediaType, kImagTypeSniff);
  // The parameter starts with its length as four little-endian bytes and the data follows: 05 00
  // 00 00 announces five bytes from picture + 4 on.
  const uint32_t length = base::LoadLe32(picture);
  if (type == kImagTypeLinked) {
    LoadLinked(context, state, picture + 4, length);
  } else {
    LoadBytes(context, state, type, picture + 4, length);
  }
  return base::kSuccess;
}

base::StatusCode ImagDestruct(ElementInstance* instance, PresentationContext* context, qdk::QdkObject*) {
  ImagState* state = StateOf(instance);
  if (state == nullptr) return base::kSuccess;
  // The timer goes before the picture it steps through. With the identifier at 0, ImagTimer
  // ignores a tick that still arrives.
  if (state->image.animationTimer != 0) StopElementTimer(context, &state->image.animationTimer);
  state->image.animationTimer = 0;
  FreePicture(state);
  return base::kSuccess;
}

// The record of the current frame (the state's own for frame 0).
render::DecodedImage CurrentFrame(const render::DecodedImage& image) {
  // Frame 0 lives in the record itself and the later ones in frames, shifted by one: currentFrame
  // 2 is frames[1], and frameCount counts only these later frames. The returned record is a
  // shallow copy whose pixels still belong to the state, so it must not be freed or kept.
  if (image.currentFrame == 0 || image.frames == nullptr || image.currentFrame > image.frameCount) return image;
  const render::ImageFrame& frame = image.frames[image.currentFrame - 1];
  render::DecodedImage record = image;
  record.width = frame.width;
  record.height = frame.height;
  record.stride = frame.stride;
  record.bitsPerPixel = frame.bitsPerPixel;
  record.pixels = frame.pixels;
  record.colorTable = frame.colorTable;
  return record;
}

base::StatusCode ImagPaint(ElementInstance* instance, PresentationContext* context, qdk::QdkObject* chunk,
                           ViewSurface* view, const PixelRect& clip) {
  ImagState* state = StateOf(instance);
  if (state == nullptr || view == nullptr) return base::kSuccess;
  PresentationInfo info;
  GetPresentationInfo(context, &info);
  const uint32_t flags = qdk::QueryTagParamDefault(chunk, kImagFlags, kImagDefaultFlags);
  // Read from the chunk at each paint, so a changed flag takes effect without loading the picture
  // again.
  state->image.smoothing = flags & kImageSmoothing;
  // An embedded bitmap is found again in the chunk, which may have moved.
  if (state->image.kind == render::kImageKindBitmap && (state->image.flags & render::kImageFlagPixelsInHolder) == 0 &&
      state->converted == nullptr) {
    const uint8_t* picture = qdk::QueryTagParamExists(chunk, kImagPicture);
    render::BmpView bmp;
    // Stride, depth and palette were stored at load time and only the pixel address is renewed. If
    // the chunk no longer holds a bitmap of the same size, those values would not fit it, so
    // nothing is painted.
    if (picture == nullptr || render::ReadBmp(picture + 4, base::LoadLe32(picture), &bmp) != 0 ||
        bmp.width != state->image.width || bmp.height != state->image.height) {
      return base::kSuccess;
    }
    state->image.pixels = const_cast<uint8_t*>(bmp.pixels);
  }
  ImageDrawGeometry geometry{};
  geometry.element = instance->rect;
  // The visible area is the element cut by the clip and then by the view. It therefore lies inside
  // the element, which ClipBlit and TileBlit rely on because they cut their parts to this area
  // only.
  PixelRect visible;
  if (!Overlap(instance->rect, clip, &visible) || !Overlap(visible, view->rect, &geometry.visible))
    return base::kSuccess;
  geometry.originX = static_cast<int32_t>(qdk::QueryTagParamDefault(chunk, kImagOriginX, 0));
  geometry.originY = static_cast<int32_t>(qdk::QueryTagParamDefault(chunk, kImagOriginY, 0));
  // Sizes above INT32_MAX would turn negative in the cast. A page size of 0 passes, and ClipBlit
  // then draws nothing.
  geometry.pageWidth = static_cast<int32_t>(std::min<uint32_t>(info.width, INT32_MAX));
  geometry.pageHeight = static_cast<int32_t>(std::min<uint32_t>(info.height, INT32_MAX));
  geometry.viewWidth = view->rect.width;
  geometry.viewHeight = view->rect.height;
  const render::DecodedImage record = CurrentFrame(state->image);
  return DrawImageInto(&record, view, flags & kImageModeMask, geometry, state->blitFlags);
}

base::StatusCode ImagHide(ElementInstance*, PresentationContext*, const PixelRect&) { return base::kSuccess; }

// Every redraw presents the page again. A running animation holds its timer; one past its first frame
// without a timer is between the steps of its tick (the tick starts the next timer) or has run out
// (it stays on its last frame: restarting it would make a GIF with a loop count loop for ever).
base::StatusCode ImagAfterPresent(ElementInstance* instance, PresentationContext* context) {
  ImagState* state = StateOf(instance);
  if (state == nullptr || state->image.frameCount == 0 || state->image.animationTimer != 0 ||
      state->image.currentFrame != 0) {
    return base::kSuccess;
  }
  StartElementTimer(context, state->image.firstFrameDelay, kTimerKindAnimation, nullptr, &state->image.animationTimer);
  return base::kSuccess;
}

// Steps the animation to its next frame; false when it stopped on the last one.
bool NextFrame(render::DecodedImage* image) {
  // With frameCount 2 the frames run 0, 1, 2. A loopCount of 3 is counted down after each pass and
  // ends the animation after the third; 0 from the start means without end. A stop leaves
  // loopCount at 0 as well, so an animation that has stopped must not be stepped again, which
  // ImagAfterPresent ensures by starting timers on frame 0 only.
  uint32_t next = image->currentFrame + 1;
  if (next <= image->frameCount) {
    image->currentFrame = next;
    return true;
  }
  if ((image->flags & render::kImageFlagLoop) == 0) return false;
  if (image->loopCount != 0 && --image->loopCount == 0) return false;
  image->currentFrame = 0;
  return true;
}

int32_t ImagTimer(PresentationContext* context, ElementInstance* instance, uint32_t timerId) {
  ImagState* state = StateOf(instance);
  if (state == nullptr || timerId == 0 || timerId != state->image.animationTimer) return 1;
  // Each timer serves for one step, because every frame may have its own delay. The old one is
  // stopped first, so that the redraw finds no running timer.
  StopElementTimer(context, &state->image.animationTimer);
  state->image.animationTimer = 0;
  bool running = NextFrame(&state->image);
  // The redraw may take the instance away or move it, so its sequence number and rectangle are
  // copied beforehand. Afterwards the instance is looked up again and its state fetched anew;
  // without a sequence number the old pointer is kept.
  const uint32_t sequence = instance->sequence;
  const PixelRect rect = instance->rect;
  RedrawRect(context, 0, 0, &rect);
  instance = sequence != 0 ? LocateElementBySequence(context, sequence) : instance;
  if (!running || instance == nullptr || (state = StateOf(instance)) == nullptr) return 1;
  // Back on the first frame, the redraw's present has started the timer already.
  if (state->image.animationTimer != 0) return 1;
  const render::DecodedImage& image = state->image;
  // The delay belongs to the frame now on show: firstFrameDelay for frame 0, otherwise the entry
  // one below the frame's number.
  uint32_t delay = image.currentFrame == 0 || image.frames == nullptr ? image.firstFrameDelay
                                                                      : image.frames[image.currentFrame - 1].delay;
  StartElementTimer(context, delay, kTimerKindAnimation, nullptr, &state->image.animationTimer);
  return 1;
}

void FreeState(ElementInstance* instance, PresentationContext* context) {
  // ImagDestruct releases what the state holds but leaves the block in typeState, so the block is
  // freed here and the pointer cleared for the next ImagConstruct.
  ImagDestruct(instance, context, instance->chunk);
  base::OwnFreeMem(instance->typeState);
  instance->typeState = nullptr;
}

base::StatusCode ImagPropertyChanging(ElementInstance* instance, PresentationContext* context, uint32_t mask0,
                                      uint32_t) {
  // The pixels of an embedded bitmap point into the chunk, so the state goes before the new
  // picture is written. ImagPropertyChanged builds it again afterwards. Changes outside this mask
  // keep the loaded picture and its animation.
  if ((mask0 & kImagPictureMask) != 0) FreeState(instance, context);
  return base::kSuccess;
}

base::StatusCode ImagPropertyChanged(ElementInstance* instance, PresentationContext* context, uint32_t mask0,
                                     uint32_t) {
  if ((mask0 & kImagPictureMask) != 0) return ImagConstruct(instance, context, instance->chunk, 0);
  return base::kSuccess;
}

base::StatusCode ImagQueryPalette(ElementInstance*, PresentationContext*, int32_t*) { return base::kNotImpl; }

int32_t ImagReload(PresentationContext* context, void*, ElementInstance* instance, void* const*) {
  // Building the state anew reads a linked file again and puts an animation back on its first
  // frame. Nothing is redrawn here.
  FreeState(instance, context);
  ImagConstruct(instance, context, instance->chunk, 0);
  return 0;
}

const char kImagMethodNames[] = "reload\0";
const ScriptMethodEntry kImagMethods[] = {
    {0, ImagReload, 0, {}},
};

// Names and entries are matched by position, so a new property needs its name and its entry at the
// same place in both lists. The last two names reach the same parameter, once as text and once as
// data.
const char kImagPropertyNames[] = "originx\0originy\0imageflags\0source\0image\0";
const ScriptPropertyEntry kImagProperties[] = {
    {kPropStored | kValNumber, qdk::kTagIMAG, kImagOriginX, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValNumber, qdk::kTagIMAG, kImagOriginY, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValNumber, qdk::kTagIMAG, kImagFlags, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValText, qdk::kTagIMAG, kImagPicture, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValData, qdk::kTagIMAG, kImagPicture, 0, nullptr, nullptr, nullptr, nullptr},
};

base::StatusCode ImagGetMethods(ElementInstance*, const char** names, const ScriptMethodEntry** entries) {
  if (names != nullptr) *names = kImagMethodNames;
  if (entries != nullptr) *entries = kImagMethods;
  return base::kSuccess;
}

base::StatusCode ImagGetProperties(ElementInstance*, const char** names, const ScriptPropertyEntry** entries) {
  if (names != nullptr) *names = kImagPropertyNames;
  if (entries != nullptr) *entries = kImagProperties;
  return base::kSuccess;
}

// Carries what BlitPart needs through the callback's user pointer; it lives on the stack of
// DrawImageInto for one drawing.
struct BlitTarget {
  const render::DecodedImage* picture;
  render::PixelSurface surface;
  uint32_t flags;
};

void BlitPart(const PixelRect& dest, const PixelRect& source, void* user) {
  auto* target = static_cast<BlitTarget*>(user);
  render::RasterRect d{dest.x, dest.y, dest.width, dest.height};
  render::RasterRect s{source.x, source.y, source.width, source.height};
  render::StretchImageSmooth(&d, &s, &target->surface, target->picture, target->flags, nullptr);
}

}  // namespace

const ElementType kImagType = {
    {0, 0, 0},
    ImagClassInit,
    ImagClassTerm,
    {nullptr, 0, 0, ImagConstruct, ImagDestruct, ImagPaint, ImagHide, DefaultSettingChanged, nullptr, ImagAfterPresent,
     DefaultResized, ImagPropertyChanging, ImagPropertyChanged, ImagQueryPalette, ImagGetMethods, ImagGetProperties},
};

// Only the timer slot is filled; it drives the animation.
const InputInterface kImagInput = {
    {0, 0, 0}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ImagTimer,
};

int32_t ForEachImageBlit(uint32_t pictureWidth, uint32_t pictureHeight, uint32_t mode,
                         const ImageDrawGeometry& geometry, ImageBlitCallback callback, void* user) {
  // A picture size of 0 would divide by zero in FirstTile. The upper limit of 536870911 keeps the
  // sizes positive as 32-bit numbers, and their products with a 32-bit factor within 64 bits even
  // when RoundDiv doubles them.
  if (callback == nullptr || pictureWidth == 0 || pictureHeight == 0 || pictureWidth > INT32_MAX / 4 ||
      pictureHeight > INT32_MAX / 4 || geometry.visible.width <= 0 || geometry.visible.height <= 0) {
    return 0;
  }
  switch (mode) {
    case kImageClip: return ClipBlit(pictureWidth, pictureHeight, geometry, callback, user);
    case kImageScale: return ScaleBlit(pictureWidth, pictureHeight, geometry.element, geometry.visible, callback, user);
    case kImageTile: return TileBlit(pictureWidth, pictureHeight, geometry, callback, user);
    case kImageZoom: return ZoomBlit(pictureWidth, pictureHeight, geometry, callback, user);
    default: return 0;
  }
}

base::StatusCode DrawImageInto(const render::DecodedImage* picture, ViewSurface* view, uint32_t mode,
                               const ImageDrawGeometry& geometry, uint32_t blitFlags) {
  // Having no picture is not an error, and neither is a geometry that yields no part: both report
  // success.
  if (picture == nullptr || view == nullptr || picture->pixels == nullptr) return base::kSuccess;
  BlitTarget target{picture, ViewPixels(view), blitFlags};
  ForEachImageBlit(picture->width, picture->height, mode, geometry, BlitPart, &target);
  return base::kSuccess;
}

bool LoadBitmapInto(ImagState* state, const uint8_t* bytes, uint32_t length) {
  render::BmpView view;
  if (state == nullptr || render::ReadBmp(bytes, length, &view) != 0) return false;
  render::DecodedImage& image = state->image;
  image.kind = render::kImageKindBitmap;
  image.width = view.width;
  image.height = view.height;
  // A 16-bit bitmap with 5-6-5 fields has other masks than kMasks555, so it takes the converting
  // path below.
  const bool direct = view.bitCount == 24 || view.bitCount <= 8 || (view.bitCount == 16 && MasksAre(view, kMasks555)) ||
                      (view.bitCount == 32 && MasksAre(view, kMasks888));
  if (direct) {
    image.stride = view.stride;
    image.bitsPerPixel = view.bitCount;
    // The pixels are not copied here: the caller must keep the bytes alive, or renew the pointer
    // as ImagPaint does for embedded bitmaps.
    image.pixels = const_cast<uint8_t*>(view.pixels);
    // The palette is copied into the state, so colorTable stays valid when the chunk that holds
    // the bitmap moves.
    std::memcpy(state->palette, view.palette, sizeof state->palette);
    image.colorTable = view.bitCount <= 8 ? state->palette : nullptr;
    state->blitFlags = view.topDown ? render::kBlitTopDown : 0;
    return true;
  }
  // Bit fields in another order or width: a 32-bit top-down copy (the size is below kBmpMaxPixels).
  const uint64_t bytesNeeded = uint64_t{view.width} * view.height * 4;
  // The product is formed in 64 bits because it can exceed 32: 40000 x 30000 x 4 is 4800000000.
  // The allocation takes a 32-bit size, so the limit is tested before the cast.
  if (bytesNeeded > base::kMemBlockMaxSize) return false;
  auto* pixels = static_cast<uint8_t*>(base::OwnAllocMem(static_cast<uint32_t>(bytesNeeded)));
  if (pixels == nullptr) return false;
  uint8_t* out = pixels;
  for (uint32_t y = 0; y < view.height; ++y) {
    for (uint32_t x = 0; x < view.width; ++x, out += 4) {
      const uint32_t colour = render::BmpPixel(view, x, y);
      // The low byte goes first: 0x112233 is stored as 33 22 11 00, the blue, green, red, spare
      // order that the blit draws directly.
      out[0] = static_cast<uint8_t>(colour);
      out[1] = static_cast<uint8_t>(colour >> 8);
      out[2] = static_cast<uint8_t>(colour >> 16);
      out[3] = 0;
    }
  }
  base::OwnFreeMem(state->converted);
  // The copy no longer depends on the source bytes, and a converted pointer that is not null makes
  // ImagPaint skip its search in the chunk.
  state->converted = pixels;
  image.stride = view.width * 4;
  image.bitsPerPixel = 32;
  image.pixels = pixels;
  image.colorTable = nullptr;
  state->blitFlags = render::kBlitTopDown;
  return true;
}

}  // namespace engine
