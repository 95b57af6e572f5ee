// ZORM matrix view and the MAT buffer writer.
//
// BaseMatrix<T> is a row-major view (element (r, c) at data[r x columns + c]) of storage it does not
// own. writeBuffer stores it as a MAT buffer: "MAT\n", the four-byte type name, "bin\n", big-endian
// rows and columns, then the elements row by row in big-endian (float as its IEEE-754 bits, unsigned
// int as 32 bits, unsigned char as one byte). The text mode ("txt\n") is only read (heap_matrix.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/byte_order.h"
#include "fingerprint/base_vector.h"
#include "fingerprint/type_info.h"

namespace fingerprint {

// Bytes before the elements of a MAT buffer: magic, type name, mode, rows, columns.
inline constexpr uint32_t kMatHeaderSize = 20;

template <class T>
class BaseMatrix {
 public:
  BaseMatrix() = default;
  BaseMatrix(T* data, uint32_t rows, uint32_t columns) : elements(data), rowCount(rows), columnCount(columns) {}
  BaseMatrix(const BaseMatrix& other) = default;
  BaseMatrix& operator=(const BaseMatrix& other) = default;
  virtual ~BaseMatrix() = default;

  void init(T* data, uint32_t rows, uint32_t columns) {
    elements = data;
    rowCount = rows;
    columnCount = columns;
  }

  // A view of row r; callers keep r < rows.
  BaseVector<T> getRow(uint32_t r) const { return BaseVector<T>(elements + size_t(r) * columnCount, columnCount); }

  T* getData() const { return elements; }
  uint32_t getRows() const { return rowCount; }
  uint32_t getColumns() const { return columnCount; }
  uint64_t getElementCount() const { return uint64_t(rowCount) * columnCount; }
  T& at(uint32_t r, uint32_t c) const { return elements[size_t(r) * columnCount + c]; }

  // Bytes writeBuffer needs for this matrix.
  uint64_t getBufferSize() const { return kMatHeaderSize + getElementCount() * TypeInfo<T>::elementSize; }

  // Writes the matrix as a MAT buffer in bin mode; returns the bytes written.
  size_t writeBuffer(uint8_t* buffer, size_t size, const char* mode) const {
    uint64_t needed = getBufferSize();
    if (uint64_t(size) < needed) ZORM_THROW("buffer too small", "base_matrix");
    if (!buffer) ZORM_THROW("invalid buffer pointer", "base_matrix");
    std::memset(buffer, 0, size);
    std::memcpy(buffer, "MAT\n", 4);
    std::memcpy(buffer + 4, TypeInfo<T>::name, std::strlen(TypeInfo<T>::name));
    if (mode && std::strncmp(mode, "txt", 3) == 0)
      ZORM_THROW("Not implemented: Write matrix in txt-format into buffer", "base_matrix");
    if (!mode || std::strncmp(mode, "bin", 3) != 0) ZORM_THROW("unhandled mode (neither txt nor bin)", "base_matrix");
    uint8_t* p = buffer + 8;
    std::memcpy(p, "bin\n", 4);
    p += 4;
    putU32(p, rowCount);
    putU32(p, columnCount);
    uint64_t count = getElementCount();
    for (uint64_t i = 0; i < count; ++i) {
      if constexpr (TypeInfo<T>::elementSize == 1) {
        *p++ = elements[i];
      } else {
        uint32_t bits;
        std::memcpy(&bits, &elements[i], 4);
        putU32(p, bits);
      }
    }
    return size_t(needed);
  }

 protected:
  static void putU32(uint8_t*& p, uint32_t v) {
    base::StoreBe32(p, v);
    p += 4;
  }

  T* elements = nullptr;
  uint32_t rowCount = 0;
  uint32_t columnCount = 0;
};

}  // namespace fingerprint
