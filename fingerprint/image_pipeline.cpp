/*
 * Turns one caller-owned photo into one fingerprint. CFeatureExtractor::extract wraps the pixels
 * without copying, scales them into a working buffer that is reused between calls, derives gray
 * and HSV images from it, fills a feature record with histograms and passes that record to the
 * builder. Every stage reads the region set on its input buffer, so a region must be set after
 * each resize or conversion and before the next stage. Lower stages report failure as -1, which
 * extract turns into text exceptions. The buffers, the record and the returned fingerprint all
 * belong to the extractor, so each extraction overwrites the previous one.
 */
#include "fingerprint/image_pipeline.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include "fingerprint/image_kit.h"

namespace fingerprint {

// --- CImageBuffer ---

void CImageBuffer::create(int newHeight, int newWidth, int newChannels, int newBits, bool newPlanar, int newAlignment) {
  // Releasing first also clears every field, so the layout has to be stored after it. If the sizes
  // are not positive or the allocation throws, the buffer is left with null pixels and zero width
  // and height, but with its channels and bits recorded.
  release();
  alignment = newAlignment;
  channels = newChannels;
  bits = newBits;
  planar = newPlanar;
  if (newWidth <= 0 || newHeight <= 0 || newChannels <= 0 || newBits <= 0) return;
  int64_t bytesPerSample = newBits / 8;
  // Rows are padded to a multiple of 4 bytes whatever alignment is asked for; that value is only
  // recorded. Five 3-channel 8-bit pixels take 15 bytes and get a step of 16. In planar layout a
  // row holds one channel, and the total is multiplied by the channel count instead.
  int64_t step =
      planar ? (bytesPerSample * newWidth + 3) / 4 * 4 : (bytesPerSample * newChannels * newWidth + 3) / 4 * 4;
  int64_t total = step * newHeight * (planar ? newChannels : 1);
  // The arithmetic is 64-bit, so this test sees the true size before step is narrowed to int. What
  // is thrown is a character pointer, which a handler for std::string does not catch.
  if (step > INT32_MAX || total > kMaxImageBufferBytes) throw "Out of Memory";
  uint8_t* fresh = new (std::nothrow) uint8_t[size_t(total)];
  if (!fresh) throw "Out of Memory";
  pixels = fresh;
  width = newWidth;
  height = newHeight;
  rowStep = int(step);
  size = total;
  setRegion(newWidth, newHeight);
}

void CImageBuffer::wrap(int newHeight, int newWidth, int newChannels, int newBits, bool newPlanar, int newRowStep,
                        uint8_t* newPixels, int newRoiWidth, int newRoiHeight, int newRoiX, int newRoiY,
                        int newAlignment) {
  // The old allocation goes before the new pointer is stored, so newPixels must not point into
  // memory this buffer owns.
  release();
  alignment = newAlignment;
  width = newWidth;
  height = newHeight;
  channels = newChannels;
  bits = newBits;
  planar = newPlanar;
  rowStep = newRowStep;
  size = int64_t(newHeight) * newRowStep;
  pixels = newPixels;
  roiWidth = roiRectWidth = newRoiWidth;
  roiHeight = roiRectHeight = newRoiHeight;
  roiX = newRoiX;
  roiY = newRoiY;
  // This flag stops release() from deleting the caller's pixels. They must stay alive for as long
  // as the wrapped buffer is read.
  external = true;
}

void CImageBuffer::resize(int newHeight, int newWidth) {
  // An owned buffer of the right size is kept, with its old pixels and its old region, so callers
  // set the region themselves afterwards. A wrapped buffer is never reused here, as writing to it
  // would change someone else's image.
  if (newHeight == height && newWidth == width && pixels && !external) return;
  // release() zeroes the layout, so it is saved first. A buffer whose channels or bits are still 0
  // ends up without pixels, because create() returns early for it.
  int keepChannels = channels, keepBits = bits;
  bool keepPlanar = planar;
  release();
  create(newHeight, newWidth, keepChannels, keepBits, keepPlanar, 2);
}

void CImageBuffer::release() {
  if (!external) delete[] pixels;
  alignment = 2;
  width = height = rowStep = channels = bits = 0;
  size = 0;
  planar = external = false;
  roiWidth = roiHeight = roiX = roiY = roiRectWidth = roiRectHeight = 0;
  // With the pointer null, a second release, such as the one create() makes after resize(),
  // deletes nothing.
  pixels = nullptr;
}

void CImageBuffer::setRegion(int newWidth, int newHeight) {
  roiWidth = roiRectWidth = newWidth;
  roiHeight = roiRectHeight = newHeight;
  roiX = roiY = 0;
}

// --- Pooling helpers ---

namespace {

// Adds cell (x, y) into sum (b values).
void AddCell(const float* cells, int cx, int x, int y, int b, float* sum) {
  // With cx = 4 and b = 6, cell (1, 2) starts at float (2 * 4 + 1) * 6 = 54.
  const float* cell = cells + (int64_t(y) * cx + x) * b;
  for (int k = 0; k < b; ++k) sum[k] += cell[k];
}

// Writes the block sum / count `copies` times (zeros when count is 0); returns floats written.
int PutBlock(const float* sum, int b, int64_t count, float* out, int copies) {
  for (int c = 0; c < copies; ++c)
    for (int k = 0; k < b; ++k) out[c * b + k] = count > 0 ? sum[k] / float(count) : 0.0f;
  return b * copies;
}

// Mean of the cells with x0 <= x < x1 and y0 <= y < y1, divided by `divisor`.
int PoolArea(const float* cells, int cx, int x0, int x1, int y0, int y1, int b, int64_t divisor, float* out,
             int copies) {
  float sum[256] = {};
  // The sum lives on the stack, so b is limited to 256. A larger b writes nothing and returns 0,
  // which also leaves the caller's write offset where it was.
  if (b > 256) return 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) AddCell(cells, cx, x, y, b, sum);
  return PutBlock(sum, b, divisor, out, copies);
}

}  // namespace

int PoolGlobalMean(const float* cells, int cx, int cy, int b, float* out, int copies) {
  return PoolArea(cells, cx, 0, cx, 0, cy, b, int64_t(cx) * cy, out, copies);
}

int PoolColumnMeans(const float* cells, int cx, int cy, int b, float* out, int copies) {
  int written = 0;
  // Each call returns the floats it wrote, and that total is the offset of the next block.
  for (int x = 0; x < cx; ++x) written += PoolArea(cells, cx, x, x + 1, 0, cy, b, cy, out + written, copies);
  return written;
}

int PoolRowMeans(const float* cells, int cx, int cy, int b, float* out, int copies) {
  int written = 0;
  for (int y = 0; y < cy; ++y) written += PoolArea(cells, cx, 0, cx, y, y + 1, b, cx, out + written, copies);
  return written;
}

int PoolQuadrants(const float* cells, int cx, int cy, int b, float* out, int copies) {
  // For an odd count the right or lower half gets the extra cell: cx = 3 splits into 1 and 2
  // columns. With cx = 1 the left half is empty, its count is 0 and its blocks become zeros.
  int hx = cx / 2, hy = cy / 2;
  int written = 0;
  const int xs[4][2] = {{0, hx}, {hx, cx}, {0, hx}, {hx, cx}};
  const int ys[4][2] = {{0, hy}, {0, hy}, {hy, cy}, {hy, cy}};
  for (int q = 0; q < 4; ++q) {
    int64_t count = int64_t(xs[q][1] - xs[q][0]) * (ys[q][1] - ys[q][0]);
    written += PoolArea(cells, cx, xs[q][0], xs[q][1], ys[q][0], ys[q][1], b, count, out + written, copies);
  }
  return written;
}

int PoolCentre(const float* cells, int cx, int cy, int b, float* out, int copies) {
  // The centre drops a quarter of the cells on each side. A 4 x 4 grid gives qx = qy = 1, so cells
  // 1 and 2 are used in both directions and the divisor is 4. Below 4 cells in a direction the
  // area is empty and the block is zeros.
  int qx = cx / 4, qy = cy / 4;
  return PoolArea(cells, cx, qx, 3 * qx, qy, 3 * qy, b, int64_t(4) * qx * qy, out, copies);
}

// --- Resizing helper ---

int IppiUtils_ResizeToFixedShorterSide(const CImageBuffer& source, CImageBuffer& destination, int length,
                                       int interpolation) {
  (void)interpolation;  // cubic is the only interpolation the kit offers here
  if (source.channels != destination.channels) return -1;
  if (source.channels != 1 && source.channels != 3) return -1;
  int w = source.roiWidth, h = source.roiHeight;
  if (w <= 0 || h <= 0) return -1;
  double scale;
  int newWidth, newHeight;
  // The shorter side becomes exactly `length` and the other is truncated. A 256 x 40 region with
  // length 70 has a scale of 1.75 and becomes 448 x 70.
  if (w < h) {
    scale = double(length) / w;
    newWidth = length;
    newHeight = int(std::trunc(h * scale));
  } else {
    scale = double(length) / h;
    newHeight = length;
    newWidth = int(std::trunc(w * scale));
  }
  // resize() carries over the destination's channels and bits, and release() has just zeroed them,
  // so they are set again before it allocates.
  if (destination.external) destination.release(), destination.channels = source.channels, destination.bits = 8;
  destination.resize(newHeight, newWidth);
  // Needed even when resize() kept the buffer, because that path leaves the region of the previous
  // use.
  destination.setRegion(newWidth, newHeight);
  int status =
      KitResizeCubic8u(source.pixels, {source.width, source.height}, source.rowStep, {source.roiX, source.roiY, w, h},
                       destination.pixels, destination.rowStep, {newWidth, newHeight}, scale, scale, source.channels);
  if (status != kKitOk) {
    std::cout << "IppiUtils_ResizeToFixedShorterSide(..): " << status << std::endl;
    return -1;
  }
  return 0;
}

// --- Preprocessing ---

int CPreprocessor::process(const CImageBuffer& input, CImageBuffer& working) const {
  int w = input.roiWidth, h = input.roiHeight;
  double scale;
  int newWidth, newHeight;
  // The longer side decides the scale. With a working size of 256, a 1024 x 768 photo has a scale
  // of 0.25 and becomes 256 x 192.
  if (w < h) {
    scale = double(height) / h;
    newHeight = height;
    newWidth = int(std::trunc(w * scale));
  } else {
    scale = double(width) / w;
    newWidth = width;
    newHeight = int(std::trunc(h * scale));
  }
  // The result is written into memory the caller has already allocated, and its capacity is not
  // passed on. It fits when the working width and height are equal, since the shorter side then
  // cannot exceed them.
  int status = KitResizeCubic8u(input.pixels, {input.width, input.height}, input.rowStep, {0, 0, w, h}, working.pixels,
                                working.rowStep, {newWidth, newHeight}, scale, scale, 3);
  if (status != kKitOk) {
    std::cout << "Error Preprocessing: 1. resizing" << status << std::endl;
    return -1;
  }
  working.setRegion(newWidth, newHeight);
  // New channel i takes old channel order[i], so a pixel stored as (10, 20, 30) becomes (30, 20,
  // 10).
  const int order[3] = {2, 1, 0};
  if (KitSwapChannels8uC3(working.pixels, working.rowStep, {newWidth, newHeight}, order) != kKitOk) return -1;
  return 0;
}

// --- Edge histogram ---

int CEdgeHistogram::BlockSize(int width, int height) {
  uint32_t m = uint32_t(width > height ? width : height);
  uint32_t product = (m * m * 3u) >> 2;  // 32-bit unsigned, as the descriptor's block rule forms it
  // Halving, truncating and doubling gives an even size, so a block splits into four equal
  // quarters. For a longer side of 256: 49152 / 1100 is about 44.7, its root about 6.68, half of
  // that truncates to 3, and the block is 6. The minimum of 2 keeps a quarter at one pixel or
  // more.
  int block = 2 * int(std::trunc(std::sqrt(product / 1100.0) * 0.5));
  return block < 2 ? 2 : block;
}

int CEdgeHistogram::compute(const CImageBuffer& gray, float* out) {
  ++calls;
  const CImageBuffer* image = &gray;
  int shorter = gray.roiWidth < gray.roiHeight ? gray.roiWidth : gray.roiHeight;
  // A region that is large enough is wrapped, not copied, so the loop below reads `enlarged` in
  // both cases. The wrap shares the gray buffer's pixels until the next call replaces it.
  if (shorter >= kEdgeMinShorterSide) {
    enlarged.wrap(gray.height, gray.width, gray.channels, gray.bits, gray.planar, gray.rowStep, gray.pixels,
                  gray.roiWidth, gray.roiHeight, gray.roiX, gray.roiY, gray.alignment);
  } else {
    // The resize helper refuses a destination whose channel count differs from the source. A fresh
    // buffer has 0 channels and a wrapped one must be dropped, so both are prepared as 8-bit with
    // one channel.
    if (enlarged.external || enlarged.channels != 1) enlarged.release(), enlarged.channels = 1, enlarged.bits = 8;
    if (IppiUtils_ResizeToFixedShorterSide(gray, enlarged, kEdgeMinShorterSide, kInterpolationCubic) != 0) return -1;
  }
  image = &enlarged;
  const int W = image->roiWidth, H = image->roiHeight;
  const int b = BlockSize(W, H);
  const int half = b / 2;
  const float quarterArea = float(half * half);
  int blockCounts[16] = {};
  int classCounts[96] = {};
  const uint8_t* base = image->regionPixels();
  const int step = image->rowStep;
  // Only whole blocks are counted. With W = 256 and b = 6, 42 blocks cover 252 columns and the
  // last 4 are ignored. If a block is larger than the region, nothing is counted and the output is
  // all zeros.
  for (int y = 0; y + b <= H; y += b) {
    const uint8_t* row = base + int64_t(y) * step;
    int subRow = int(int64_t(4) * y / H) * 4;
    for (int x = 0; x + b <= W; x += b) {
      // A block belongs to the sub-image that holds its top-left corner, even when it crosses the
      // border. With W = 256 the block at x = 60 gives 240 / 256 = 0 and stays in column 0, while
      // the one at x = 66 falls in column 1.
      int sub = subRow + int(int64_t(4) * x / W);
      ++blockCounts[sub];
      // Quarter means: a0 top-left, a1 top-right, a2 bottom-left, a3 bottom-right.
      uint32_t sums[4] = {};
      for (int j = 0; j < b; ++j) {
        const uint8_t* p = row + int64_t(j) * step + x;
        int quarterRow = j < half ? 0 : 2;
        for (int i = 0; i < b; ++i) sums[quarterRow + (i < half ? 0 : 1)] += p[i];
      }
      float a0 = sums[0] / quarterArea, a1 = sums[1] / quarterArea, a2 = sums[2] / quarterArea,
            a3 = sums[3] / quarterArea;
      // With a0 = a2 = 100 and a1 = a3 = 80, the strengths are 40 vertical, 0 horizontal, about
      // 28.3 for each diagonal and 0 non-directional, so the block counts as vertical.
      const float strengths[5] = {
          std::fabs(a0 + a2 - a1 - a3),                // vertical
          std::fabs(a0 + a1 - a2 - a3),                // horizontal
          float(std::sqrt(2.0)) * std::fabs(a0 - a3),  // 45 degrees
          float(std::sqrt(2.0)) * std::fabs(a1 - a2),  // 135 degrees
          2.0f * std::fabs(a0 - a1 - a2 + a3),         // non-directional
      };
      // The comparison is strict, so a tie goes to the class with the lower index.
      int winner = 0;
      for (int k = 1; k < 5; ++k)
        if (strengths[k] > strengths[winner]) winner = k;
      // Slot 5 collects blocks without a clear edge. A strength equal to the threshold still
      // counts as an edge.
      int slot = strengths[winner] < float(kEdgeBlockThreshold) ? 5 : winner;
      ++classCounts[sub * 6 + slot];
    }
  }
  for (int s = 0; s < 16; ++s)
    for (int k = 0; k < 6; ++k) {
      // Dividing by the blocks of the sub-image, edgeless ones included, makes its six values sum
      // to about 1 whatever the image size.
      float v = blockCounts[s] > 0 ? float(classCounts[s * 6 + k]) / float(blockCounts[s]) : 0.0f;
      accumulators[s * 6 + k] = v;
      out[s * 6 + k] = v;
    }
  return 96;
}

// --- Colour grid histogram ---

CColorGridHistogram::CColorGridHistogram(int cellsAcross, int cellsDown, int bins)
    : cellsAcross(cellsAcross), cellsDown(cellsDown), bins(bins) {}

int CColorGridHistogram::compute(const CImageBuffer& image, float* out, int channel) {
  // These limits protect the fixed arrays below: up to 256 bins need 256 counts and 257 levels.
  if (channel < 0 || channel > 2 || bins < 1 || bins > 256) return -1;
  imageWidth = image.roiWidth;
  imageHeight = image.roiHeight;
  // Integer division leaves a remainder outside the grid: 256 columns in 3 cells give 85 each, and
  // column 255 is not counted. Both cell counts must be nonzero.
  const int cellWidth = imageWidth / cellsAcross, cellHeight = imageHeight / cellsDown;
  const int cells = cellsAcross * cellsDown;
  if (cellWidth <= 0 || cellHeight <= 0) {
    // No pixels in any cell: every value is 0.
    for (int i = 0; i < cells * bins; ++i) out[i] = 0.0f;
    return 0;
  }
  int32_t counts[3][257];
  int32_t levels[3][258];
  // Only the channel this grid describes is counted.
  int32_t* countPointers[3] = {nullptr, nullptr, nullptr};
  countPointers[channel] = counts[channel];
  int32_t* levelPointers[3] = {levels[0], levels[1], levels[2]};
  const int levelCount[3] = {bins + 1, bins + 1, bins + 1};
  const int32_t lower[3] = {0, 0, 0};
  // The upper level is exclusive, so a sample of 255 falls in no bin but still counts in the area.
  // For 4 bins the levels are 0, 64, 128, 192 and 255.
  const int32_t upper[3] = {255, 255, 255};
  const float area = float(int64_t(cellWidth) * cellHeight);
  const uint8_t* base = image.regionPixels();
  for (int cy = 0; cy < cellsDown; ++cy)
    for (int cx = 0; cx < cellsAcross; ++cx) {
      // The factor 3 is the bytes per pixel, so the image must be interleaved with three 8-bit
      // channels.
      const uint8_t* cell = base + int64_t(cy) * cellHeight * image.rowStep + int64_t(cx) * cellWidth * 3;
      if (KitHistogramEven8uC3(cell, image.rowStep, {cellWidth, cellHeight}, countPointers, levelPointers, levelCount,
                               lower, upper) != kKitOk)
        return -1;
      float* values = out + (cy * cellsAcross + cx) * bins;
      for (int k = 0; k < bins; ++k) values[k] = float(counts[channel][k]) / area;
    }
  return 0;
}

// --- Feature computation ---

CImageFeatures::CImageFeatures(int width, int height) : width(width), height(height) {
  // Both images are allocated once at the full working size. compute() fills only the part a photo
  // needs and never reallocates, so the working region must not be larger than this.
  gray.create(height, width, 1, 8, false, 2);
  hsv.create(height, width, 3, 8, false, 2);
}

int CImageFeatures::compute(const CImageBuffer& working, SFeatureRecord& record) {
  KitSize roi{working.roiWidth, working.roiHeight};
  if (KitRGBToGray8uC3C1(working.regionPixels(), working.rowStep, gray.pixels, gray.rowStep, roi) != kKitOk) return -1;
  // The edge histogram takes its size from this region, so it must be set before the call below.
  gray.setRegion(roi.width, roi.height);
  if (edges.compute(gray, record.edge) == -1) return -1;
  if (pooling) {
    // The blocks fill edgePooled exactly: 3 x 6 global, 24 each for columns, rows and quadrants,
    // and 6 for the centre make 96. Without pooling the pooled arrays are left untouched.
    int n = PoolGlobalMean(record.edge, 4, 4, 6, record.edgePooled, 3);
    n += PoolColumnMeans(record.edge, 4, 4, 6, record.edgePooled + n, 1);
    n += PoolRowMeans(record.edge, 4, 4, 6, record.edgePooled + n, 1);
    n += PoolQuadrants(record.edge, 4, 4, 6, record.edgePooled + n, 1);
    PoolCentre(record.edge, 4, 4, 6, record.edgePooled + n, 1);
  }
  if (KitRGBToHSV8uC3(working.regionPixels(), working.rowStep, hsv.pixels, hsv.rowStep, roi) != kKitOk) return -1;
  hsv.setRegion(roi.width, roi.height);
  if (hue.compute(hsv, record.hue, 0) == -1) return -1;
  if (saturation.compute(hsv, record.sat, 1) == -1) return -1;
  if (value.compute(hsv, record.val, 2) == -1) return -1;
  if (pooling) {
    struct {
      const float* cells;
      float* pooled;
      int bins;
    } colours[3] = {
        {record.hue, record.huePooled, 16}, {record.sat, record.satPooled, 4}, {record.val, record.valPooled, 4}};
    for (auto& c : colours) {
      // One global, three column and three row blocks make 7, hence 112 floats for 16 bins and 28
      // for 4.
      int n = PoolGlobalMean(c.cells, 3, 3, c.bins, c.pooled, 1);
      n += PoolColumnMeans(c.cells, 3, 3, c.bins, c.pooled + n, 1);
      PoolRowMeans(c.cells, 3, 3, c.bins, c.pooled + n, 1);
    }
  }
  return 0;
}

// --- Fingerprint builder ---

CFingerprintBuilder::CFingerprintBuilder() {
  content = new CSignDataMulti();
  fingerprint.attach(content);
  auto edge = std::make_unique<CFeatureObject<float>>(kImageFeatureId, "EDG");
  auto hueFeature = std::make_unique<CFeatureObject<float>>(kImageFeatureId, "HUE");
  auto satFeature = std::make_unique<CFeatureObject<float>>(kImageFeatureId, "SAT");
  auto valFeature = std::make_unique<CFeatureObject<float>>(kImageFeatureId, "VAL");
  // The plain pointers are taken before the objects are moved into the content, as the unique_ptrs
  // are null afterwards. build() uses them to refill the same objects for each photo.
  edgeObject = edge.get();
  hueObject = hueFeature.get();
  satObject = satFeature.get();
  valObject = valFeature.get();
  content->addFeature(std::move(edge));
  hueObject->setIntParam("H_SIZE", 256);
  satObject->setIntParam("S_SIZE", 64);
  valObject->setIntParam("V_SIZE", 64);
  content->addFeature(std::move(hueFeature));
  content->addFeature(std::move(satFeature));
  content->addFeature(std::move(valFeature));
  content->setCuid(21);
  uint8_t* version = content->getMetaFrames().add("VER", 2);
  // Exactly the two characters are copied, without a terminating zero, to match the size requested
  // above.
  std::memcpy(version, "V6", 2);
}

CAudioSignMulti* CFingerprintBuilder::build(const SFeatureRecord& record) {
  struct {
    CFeatureObject<float>* object;
    const float* values;
    uint32_t count;
  } rows[4] = {{edgeObject, record.edge, 96},
               {hueObject, record.hue, 144},
               {satObject, record.sat, 36},
               {valObject, record.val, 36}};
  for (auto& row : rows) {
    // Clearing first keeps one row per object; otherwise each extraction would add a row to those
    // of earlier photos.
    row.object->clearFrames();
    row.object->appendFrame(BaseVector<float>(const_cast<float*>(row.values), row.count));
  }
  if (!fingerprint.isValid()) throw std::string("AudioSign not valid");
  return &fingerprint;
}

// --- Feature extractor ---

CFeatureExtractor::CFeatureExtractor(int width, int height) : preprocessor(width, height) {
  // The image kit here is portable code: there is no processor binding to make and no binding failure.
  working.create(height, width, 3, 8, false, 2);
  features = std::make_unique<CImageFeatures>(width, height);
  builder = std::make_unique<CFingerprintBuilder>();
}

CAudioSignMulti* CFeatureExtractor::extract(const uint8_t* pixels, int width, int height, int stride) {
  if (!pixels) throw std::string("Invalid image: no pixels");
  // The product is formed in 64 bits because two sides of 65536 would overflow an int.
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
      int64_t(width) * height > kMaxPicturePixels)
    throw std::string("Invalid image size");
  // A negative stride is refused, so bottom-up images have to be flipped by the caller. Padding
  // after the pixels of a row is allowed.
  if (stride < 0 || int64_t(stride) < int64_t(width) * 3) throw std::string("Invalid image stride");
  // The const_cast only satisfies wrap(); the input is read and never written here. The pointer
  // stays in `input` after the call but is not read again before the next wrap replaces it.
  input.wrap(height, width, 3, 8, false, stride, const_cast<uint8_t*>(pixels), width, height, 0, 0, 2);
  if (preprocessor.process(input, working) == -1) throw std::string("Error preprocessing");
  if (features->compute(working, record) == -1) throw std::string("Error extracting");
  // Text errors pass through and anything else raised by the builder becomes "Unknown Error". The
  // stages above lie outside this block, so a character text from a failed buffer allocation
  // leaves extract() unchanged.
  try {
    return builder->build(record);
  } catch (const std::string&) {
    throw;
  } catch (...) {
    throw std::string("Unknown Error");
  }
}

}  // namespace fingerprint
