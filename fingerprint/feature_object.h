// Feature objects: one named feature matrix of a fingerprint with its feature id, milliseconds per
// row, text and integer parameter maps and optional per-column quantizers, and its self-describing
// buffer (version 2) that travels as the value of a "FeatObj" meta frame.
//
// Buffer layout (big-endian): version (2 bytes), feature id (2), name length and name, type-name
// length and type name, then sub-parts, each led by a tag-length byte and its tag: "Param" (the
// parameter maps), "Quant" (the quantizer description, kept byte for byte as read) and "MAT" (a MAT
// buffer, always last). A float object whose id selects default quantizers (2 linear, 3
// logarithmic) or that carries a description stores its matrix as bytes ("uchr").
//
// Errors are FeatureObjException ("CFeatureObject: " + detail), ZORMException from the matrix
// templates and the plain values of quantizer construction. Every length and count read is checked
// against the buffer before it is used. Objects own their matrix, maps and quantizer modules;
// clone() hands a new object to the caller. Numbers in parameters are formatted and parsed in the
// C locale.
#pragma once
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fingerprint/heap_matrix.h"
#include "fingerprint/quant.h"

namespace fingerprint {

class FeatureObjException : public std::exception {
 public:
  explicit FeatureObjException(const std::string& detail) : message("CFeatureObject: " + detail) {}
  const char* what() const noexcept override { return message.c_str(); }

 private:
  std::string message;
};

// The text parameter map: text key to text value; stored form led by "string".
class CStrParamMap {
 public:
  static constexpr const char* typeName = "string";
  uint32_t getSize() const;
  uint32_t write(uint8_t* bytes) const;
  // Replaces the entries from a stored form; 0 when the bytes do not begin with "string".
  uint32_t read(const uint8_t* bytes, size_t available, int version);
  void dump(std::ostream& out) const;

  std::map<std::string, std::string> entries;
};

// The integer parameter map: text key to signed 32-bit value; stored form led by "int".
class CTypedParamMap {
 public:
  static constexpr const char* typeName = "int";
  uint32_t getSize() const;
  uint32_t write(uint8_t* bytes) const;
  uint32_t read(const uint8_t* bytes, size_t available, int version);
  void dump(std::ostream& out) const;

  std::map<std::string, int32_t> entries;
};

struct SMatrixInfo {
  const char* typeName = "";
  uint32_t rows = 0;
  uint32_t columns = 0;
  const void* data = nullptr;
};

class CFeatureObjectBase {
 public:
  virtual ~CFeatureObjectBase() = default;
  virtual size_t readBuffer(const uint8_t* bytes, size_t size) = 0;
  virtual size_t writeBuffer(uint8_t* bytes, size_t size) = 0;
  virtual size_t getBufferSize() = 0;
  virtual void storeSettings() = 0;
  virtual int64_t getDurationMs() const = 0;
  virtual bool isEmpty() const = 0;
  virtual void getMatrixInfo(SMatrixInfo& info) const = 0;
  virtual const std::string& getName() const = 0;
  virtual const char* getTypeName() const = 0;
  virtual std::unique_ptr<CFeatureObjectBase> clone(uint32_t skipMs, uint32_t durationMs) const = 0;
  virtual int64_t cutExcerpt(uint32_t skipMs) = 0;
  virtual uint32_t append(const CFeatureObjectBase& other) = 0;
  virtual uint16_t getId() const = 0;
  virtual void dumpParameters(std::ostream& out) = 0;
  virtual float getMsPerRow() const = 0;
  virtual void setIntParam(const std::string& key, int32_t value) = 0;
  virtual void setFloatParam(const std::string& key, float value) = 0;
  virtual void setStringParam(const std::string& key, const std::string& text) = 0;
  virtual bool getIntParam(int32_t& value, const std::string& key, bool remove) = 0;
  virtual bool getFloatParam(float& value, const std::string& key, bool remove) = 0;
  virtual bool getStringParam(std::string& text, const std::string& key, bool remove) = 0;
};

// The buffer format version written; readers refuse a higher one.
inline constexpr uint16_t kFeatureBufferVersion = 2;

// The head every feature-object buffer begins with: version, feature id, name and type name.
struct FeatureObjectHead {
  uint16_t version = 0;
  uint16_t id = 0;
  std::string name;
  std::string typeName;
};

// Reads the head of the buffer of `size` bytes at `bytes`; false when the bytes end first.
bool ReadFeatureObjectHead(const uint8_t* bytes, size_t size, FeatureObjectHead* head);

template <class T>
class CFeatureObject : public CFeatureObjectBase {
 public:
  CFeatureObject();
  CFeatureObject(uint16_t id, const std::string& name);
  CFeatureObject(const CFeatureObject& source, bool withMatrix = true);
  CFeatureObject(const CFeatureObject& source, uint32_t skipMs, uint32_t durationMs);
  CFeatureObject& operator=(const CFeatureObject&) = delete;
  ~CFeatureObject() override;

  size_t readBuffer(const uint8_t* bytes, size_t size) override;
  size_t writeBuffer(uint8_t* bytes, size_t size) override;
  size_t getBufferSize() override;
  void storeSettings() override;
  int64_t getDurationMs() const override;
  bool isEmpty() const override { return matrix.getElementCount() == 0; }
  void getMatrixInfo(SMatrixInfo& info) const override;
  const std::string& getName() const override { return name; }
  const char* getTypeName() const override { return TypeInfo<T>::name; }
  std::unique_ptr<CFeatureObjectBase> clone(uint32_t skipMs, uint32_t durationMs) const override;
  int64_t cutExcerpt(uint32_t skipMs) override;
  uint32_t append(const CFeatureObjectBase& other) override;
  uint16_t getId() const override { return id; }
  void dumpParameters(std::ostream& out) override;
  float getMsPerRow() const override { return msPerRow; }
  void setIntParam(const std::string& key, int32_t value) override;
  void setFloatParam(const std::string& key, float value) override;
  void setStringParam(const std::string& key, const std::string& text) override;
  bool getIntParam(int32_t& value, const std::string& key, bool remove) override;
  bool getFloatParam(float& value, const std::string& key, bool remove) override;
  bool getStringParam(std::string& text, const std::string& key, bool remove) override;
  virtual void setDefaultMsPerRow();
  virtual void configure();
  virtual bool isCompatible(const CFeatureObjectBase& other) const;

  uint32_t appendFrame(const BaseVector<T>& row) { return matrix.appendRow(row); }
  void clearFrames() { matrix.clear(); }
  uint32_t createDefaultQuantModule();
  size_t createQuantModule(const uint8_t* description, size_t size);
  size_t readMatrix(const uint8_t* bytes, size_t size, const std::string& storedType);
  size_t writeMatrix(uint8_t* bytes, size_t size);

  HeapMatrix<T>& getMatrix() { return matrix; }
  const HeapMatrix<T>& getMatrix() const { return matrix; }
  void setMsPerRow(float value) { msPerRow = value; }
  const CStrParamMap& getStringParams() const { return stringParams; }
  const CTypedParamMap& getIntParams() const { return intParams; }
  const std::vector<uint8_t>& getQuantDescription() const { return quantDescription; }
  const CQuantModule<float>* getDefaultQuantModule() const { return defaultQuant.get(); }
  const CQuantModule<float>* getStreamQuantModule() const { return streamQuant.get(); }

 protected:
  // Step 2 of writing: builds the stream module from the description, or the default one by id.
  void ensureQuantModules();
  CQuantModule<float>* activeQuantModule() const;
  bool storesQuantized() const;
  void resetContent();

  uint16_t id = 0;
  std::string name;
  float msPerRow = 0.0f;
  CStrParamMap stringParams;
  CTypedParamMap intParams;
  std::vector<uint8_t> quantDescription;
  HeapMatrix<T> matrix;
  std::unique_ptr<CQuantModule<float>> defaultQuant;
  std::unique_ptr<CQuantModule<float>> streamQuant;
};

extern template class CFeatureObject<float>;
extern template class CFeatureObject<uint8_t>;
extern template class CFeatureObject<uint32_t>;

}  // namespace fingerprint
