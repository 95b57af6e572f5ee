// The image pipeline: one photo (8-bit blue-green-red pixels) becomes one fingerprint.
//
// The photo is scaled with cubic interpolation so that its longer side is the working size (256),
// put into red-green-blue order, converted to gray and to HSV (image_kit.h), and described by four
// local histograms: the edge histogram of the MPEG-7 visual standard (ISO/IEC 15938-3, edge histogram
// descriptor: 4 x 4 sub-images, 5 edge classes and "no edge", 2 x 2 quarter means per block, block
// threshold 11) over the gray image, and hue (16 bins), saturation (4 bins) and value (4 bins)
// histograms over a 3 x 3 grid of the HSV image. The four become the single rows of the float feature
// objects "EDG", "HUE", "SAT" and "VAL" (feature id 2027) of a CAudioSignMulti carrying "VER" = "V6"
// and "Cuid" = 21. The pooling helpers (global, column, row, quadrant and centre means of cell
// histograms) are shared with the classifier's feature groups.
//
// Cells are numbered row by row; a cell of b bins occupies b consecutive values. Sub-images or cells
// that receive no blocks or pixels give 0. Errors: std::string texts ("Error preprocessing", "Error
// extracting", "AudioSign not valid" and the input checks of CFeatureExtractor::extract) and the plain
// character text "Out of Memory" for image buffers that cannot be allocated. Buffers own their pixels
// unless they wrap someone else's; the extractor owns its buffers, features and builder, and the
// fingerprint it returns stays owned by its builder (overwritten by the next extraction).
#pragma once
#include <cstdint>
#include <memory>

#include "fingerprint/feature_object.h"
#include "fingerprint/sign_data.h"

namespace fingerprint {

// Largest side of a picture the pipeline accepts, and the largest picture in pixels (a 256-megapixel
// photo; the preprocessing reads only the pixels its cubic taps need).
inline constexpr int kMaxPictureSide = 65536;
inline constexpr int64_t kMaxPicturePixels = int64_t(1) << 28;
// Largest buffer an image buffer allocates (the enlarged copy of a thin panorama needs a few MB).
inline constexpr int64_t kMaxImageBufferBytes = int64_t(256) << 20;
// Feature id of the image features and the shorter side below which the edge histogram enlarges.
inline constexpr uint16_t kImageFeatureId = 2027;
inline constexpr int kEdgeMinShorterSide = 70;
inline constexpr int kEdgeBlockThreshold = 11;
inline constexpr int kInterpolationCubic = 4;

class CImageBuffer {
 public:
  CImageBuffer() = default;
  CImageBuffer(const CImageBuffer&) = delete;
  CImageBuffer& operator=(const CImageBuffer&) = delete;
  ~CImageBuffer() { release(); }

  void create(int height, int width, int channels, int bits, bool planar, int alignment);
  void wrap(int height, int width, int channels, int bits, bool planar, int rowStep, uint8_t* pixels, int roiWidth,
            int roiHeight, int roiX, int roiY, int alignment);
  void resize(int height, int width);
  void release();
  void setRegion(int width, int height);

  int alignment = 2;
  int width = 0;
  int height = 0;
  int rowStep = 0;
  int64_t size = 0;
  int channels = 0;
  bool planar = false;
  int roiWidth = 0;
  int roiHeight = 0;
  int roiX = 0;
  int roiY = 0;
  int roiRectWidth = 0;
  int roiRectHeight = 0;
  uint8_t* pixels = nullptr;
  int bits = 0;
  bool external = false;

  // The first pixel of the region.
  uint8_t* regionPixels() const { return pixels + int64_t(roiY) * rowStep + int64_t(roiX) * channels * (bits / 8); }
};

// The feature record: cell histograms and, beside each, the room for its pooled form.
struct SFeatureRecord {
  float edge[96] = {};        // 16 sub-images x 6 classes
  float edgePooled[96] = {};  // 16 blocks of 6
  float hue[144] = {};        // 9 cells x 16 bins
  float huePooled[112] = {};  // 7 blocks of 16
  float sat[36] = {};         // 9 cells x 4 bins
  float satPooled[28] = {};
  float val[36] = {};
  float valPooled[28] = {};
};

// Pooling helpers: each writes blocks of b floats, each block repeated `copies` times in a row, and
// returns the number of floats written.
int PoolGlobalMean(const float* cells, int cx, int cy, int b, float* out, int copies);
int PoolColumnMeans(const float* cells, int cx, int cy, int b, float* out, int copies);
int PoolRowMeans(const float* cells, int cx, int cy, int b, float* out, int copies);
int PoolQuadrants(const float* cells, int cx, int cy, int b, float* out, int copies);
int PoolCentre(const float* cells, int cx, int cy, int b, float* out, int copies);

// Resizes the source region so that its shorter side becomes `length`; 0 or -1.
int IppiUtils_ResizeToFixedShorterSide(const CImageBuffer& source, CImageBuffer& destination, int length,
                                       int interpolation);

class CPreprocessor {
 public:
  CPreprocessor(int width, int height) : width(width), height(height) {}
  // Scales input into working (longer side = working size) and turns BGR into RGB; 0 or -1.
  int process(const CImageBuffer& input, CImageBuffer& working) const;

  int width;
  int height;
};

class CEdgeHistogram {
 public:
  // 96 values of the gray region into out; 96 or -1.
  int compute(const CImageBuffer& gray, float* out);
  // Block size of a region (exposed for tests).
  static int BlockSize(int width, int height);

  int calls = 0;
  int subImages = 16;
  float accumulators[96] = {};

 private:
  CImageBuffer enlarged;
};

class CColorGridHistogram {
 public:
  CColorGridHistogram(int cellsAcross, int cellsDown, int bins);
  // The histograms of channel `channel` of every cell into out (cells x bins values); 0 or -1.
  int compute(const CImageBuffer& image, float* out, int channel);

  int imageHeight = 0;
  int imageWidth = 0;
  int cellsAcross;
  int cellsDown;
  int bins;
};

class CImageFeatures {
 public:
  CImageFeatures(int width, int height);
  int compute(const CImageBuffer& working, SFeatureRecord& record);

  CImageBuffer gray;
  CImageBuffer hsv;
  CEdgeHistogram edges;
  CColorGridHistogram hue{3, 3, 16};
  CColorGridHistogram saturation{3, 3, 4};
  CColorGridHistogram value{3, 3, 4};
  int width;
  int height;
  bool pooling = false;
};

class CFingerprintBuilder {
 public:
  CFingerprintBuilder();
  CAudioSignMulti* build(const SFeatureRecord& record);

  CAudioSignMulti* getFingerprint() { return &fingerprint; }

 private:
  CSignDataMulti* content = nullptr;  // owned by the fingerprint
  CAudioSignMulti fingerprint;
  CFeatureObject<float>* hueObject = nullptr;  // owned by the content's feature map
  CFeatureObject<float>* satObject = nullptr;
  CFeatureObject<float>* valObject = nullptr;
  CFeatureObject<float>* edgeObject = nullptr;
};

class CFeatureExtractor {
 public:
  CFeatureExtractor(int width, int height);
  CFeatureExtractor(const CFeatureExtractor&) = delete;
  CFeatureExtractor& operator=(const CFeatureExtractor&) = delete;

  // pixels: height rows of width BGR pixels, rows stride bytes apart, top row first.
  CAudioSignMulti* extract(const uint8_t* pixels, int width, int height, int stride);

  const SFeatureRecord& getRecord() const { return record; }
  const CImageBuffer& getWorking() const { return working; }
  const CImageFeatures& getFeatures() const { return *features; }

 private:
  CImageBuffer input;
  CImageBuffer working;
  std::unique_ptr<CImageFeatures> features;
  CPreprocessor preprocessor;
  std::unique_ptr<CFingerprintBuilder> builder;
  SFeatureRecord record;
};

}  // namespace fingerprint
