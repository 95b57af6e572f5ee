// ZORM vectors: BaseVector (a view that never frees), HeapVector (owns its elements) and RefVector
// (a float view over another object's buffer).
//
// Elements are contiguous; sizes are unsigned 32-bit. Assigning one vector to another copies the
// elements into the target's storage (the sizes must match); copying a BaseVector object itself only
// copies the view. HeapVector storage is zero-initialised.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>

#include "fingerprint/zorm_exception.h"

namespace fingerprint {

template <class T>
class BaseVector {
 public:
  BaseVector() = default;
  BaseVector(T* data, uint32_t size) : elements(data), count(size) {}
  BaseVector(const BaseVector& other) = default;
  virtual ~BaseVector() = default;

  // Copies other's elements into this view's storage; overlapping storage is tolerated.
  BaseVector& operator=(const BaseVector& other) {
    if (this == &other) return *this;
    if (other.count != count) ZORM_THROW("unequal vector size", "base_vector");
    if (count) std::memmove(elements, other.elements, size_t(count) * sizeof(T));
    return *this;
  }

  T* getData() const { return elements; }
  uint32_t getSize() const { return count; }
  T& operator[](uint32_t i) const { return elements[i]; }

 protected:
  T* elements = nullptr;
  uint32_t count = 0;
};

template <class T>
class HeapVector : public BaseVector<T> {
 public:
  HeapVector() = default;
  explicit HeapVector(uint32_t size) { resize(size); }
  HeapVector(const HeapVector& other) : BaseVector<T>() { copyFrom(other); }
  HeapVector(HeapVector&& other) noexcept : BaseVector<T>(other.elements, other.count) {
    other.elements = nullptr;
    other.count = 0;
  }
  HeapVector& operator=(const HeapVector& other) {
    if (this != &other) copyFrom(other);
    return *this;
  }
  HeapVector& operator=(HeapVector&& other) noexcept {
    if (this != &other) {
      delete[] this->elements;
      this->elements = other.elements;
      this->count = other.count;
      other.elements = nullptr;
      other.count = 0;
    }
    return *this;
  }
  ~HeapVector() override { delete[] this->elements; }

  // New zeroed storage of exactly size elements; earlier contents are not kept.
  void resize(uint32_t size) {
    if (size == this->count && this->elements) {
      std::memset(this->elements, 0, size_t(size) * sizeof(T));
      return;
    }
    T* fresh = size ? new T[size]() : nullptr;
    delete[] this->elements;
    this->elements = fresh;
    this->count = size;
  }

 private:
  void copyFrom(const BaseVector<T>& other) {
    T* fresh = other.getSize() ? new T[other.getSize()] : nullptr;
    if (fresh) std::memcpy(fresh, other.getData(), size_t(other.getSize()) * sizeof(T));
    delete[] this->elements;
    this->elements = fresh;
    this->count = other.getSize();
  }
};

// A float view over foreign storage: a pointer and a length into another object's buffer.
class RefVector : public BaseVector<float> {
 public:
  RefVector(float* data, uint32_t size) : BaseVector<float>(data, size) {}
  RefVector(const RefVector& other) = default;
  RefVector& operator=(const BaseVector<float>& other) {
    BaseVector<float>::operator=(other);
    return *this;
  }
};

}  // namespace fingerprint
