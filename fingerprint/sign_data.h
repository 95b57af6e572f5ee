// The fingerprint content: a map of named feature objects (CFeatObjMap), the signature data
// (CSignDataMulti: features, meta frames and a time value) and its owning handle
// (CAudioSignMulti), with the conversion of the content to and from the meta frames of a
// fingerprint stream.
//
// Frames written: the content's own frames, "TIME" (4 bytes big-endian) when a time is set, then one
// "FeatObj" frame per feature in name order. When read, the feature objects are made by stored type
// name (CFeatObjMap) or by feature id (CSignDataMulti: 1 and 2 spectral flatness, 3 spectrum
// envelope, others float). The map owns its feature objects; a CAudioSignMulti owns its content.
// Errors are FeatureObjException, AudioSignException and what the streams throw (std::string).
#pragma once
#include <cstdint>
#include <exception>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "fingerprint/feature_object.h"
#include "fingerprint/meta_frame.h"

namespace fingerprint {

class CRsaObject;
class CSignedMetaStream;

class AudioSignException : public std::exception {
 public:
  explicit AudioSignException(const char* message) : message(message) {}
  const char* what() const noexcept override { return message ? message : ""; }

 private:
  const char* message;
};

class CFeatObjMap {
 public:
  using Map = std::map<std::string, std::unique_ptr<CFeatureObjectBase>>;

  CFeatObjMap() = default;
  CFeatObjMap(const CFeatObjMap& source, uint32_t skipMs, uint32_t durationMs, const char* name);
  CFeatObjMap(const CFeatObjMap&) = delete;
  CFeatObjMap& operator=(const CFeatObjMap&) = delete;
  virtual ~CFeatObjMap() = default;
  virtual std::unique_ptr<CFeatureObjectBase> createFeatureObject(uint16_t id, const std::string& typeName);

  CFeatureObjectBase* find(const char* name) const;
  CFeatureObjectBase* find(const std::string& name) const;
  void addFeature(std::unique_ptr<CFeatureObjectBase> object);
  void clearFeatures() { features.clear(); }
  void copyFrom(const CFeatObjMap& source, uint32_t skipMs, uint32_t durationMs, const char* name);
  void readFeatures(const CMetaVec& frames, const char* name);
  int32_t toMetaFrames(CMetaVec& frames) const;

  const Map& getFeatures() const { return features; }
  size_t getFeatureCount() const { return features.size(); }

 protected:
  Map features;
};

class CSignDataMulti : public CFeatObjMap {
 public:
  CSignDataMulti() = default;
  CSignDataMulti(const CSignDataMulti& source, uint32_t skipMs, uint32_t durationMs, const char* name);
  CSignDataMulti(const CMetaVec& frames, const char* name);
  ~CSignDataMulti() override;

  std::unique_ptr<CFeatureObjectBase> createFeatureObject(uint16_t id, const std::string& typeName) override;
  CSignedMetaStream& writeTo(CSignedMetaStream& stream, CRsaObject* signer) const;
  void setCuid(uint32_t value);
  void takeTime();
  void addTimeFrame(CMetaVec& frames) const;
  int32_t addMetaFrame(const SMetaFrame& frame);
  CFeatureObject<float>* getFeatureObject(const char* name) const;
  int getMetaValue(const char* id, char* buffer, size_t bufferSize) const;
  void clear();

  const CMetaVec& getMetaFrames() const { return metaFrames; }
  CMetaVec& getMetaFrames() { return metaFrames; }
  uint32_t getTime() const { return time; }
  void setTime(uint32_t seconds) { time = seconds; }

 private:
  // The active feature: the first float feature when content is made for one named feature. Kept by
  // name so that replacing a map entry never leaves a dangling pointer.
  void chooseActiveFeature(const char* name);

  CMetaVec metaFrames;
  uint32_t time = 0;
  bool hasActive = false;
  std::string activeName;
};

class CAudioSignMulti {
 public:
  CAudioSignMulti() = default;
  CAudioSignMulti(const CAudioSignMulti& other);
  CAudioSignMulti& operator=(const CAudioSignMulti& other);
  virtual ~CAudioSignMulti() = default;
  // Fills result with four 32-bit words: 255.0 and three zeros.
  virtual void compare(const CAudioSignMulti& other, float result[4]) const;

  void attach(CSignDataMulti* content);
  void reset() { content.reset(); }
  bool isValid() const { return content != nullptr; }
  int write(std::ostream& out) const;
  std::istream& read(std::istream& in, CRsaObject* signer);

  CSignDataMulti* getSignData() const { return content.get(); }

 private:
  std::unique_ptr<CSignDataMulti> content;
};

}  // namespace fingerprint
