// ZORM heap matrix: a row-major matrix that owns its storage, and the MAT buffer reader.
//
// Storage grows to exactly the size asked for and never shrinks on resize; capacity counts elements.
// readBuffer takes a MAT buffer in bin mode (big-endian elements, the buffer size must match the
// stored shape exactly) or in text mode (decimal rows and columns lines, then one line of blank-
// separated values per row, always parsed in the C locale). Every stored count is checked against
// the bytes present before anything is allocated; the matrix never holds more than
// kMaxMatrixElements elements.
#pragma once
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "base/byte_order.h"
#include "fingerprint/base_matrix.h"
#include "fingerprint/number_text.h"

namespace fingerprint {

// Largest number of elements a matrix may hold (1 GiB of floats); fingerprint matrices hold a few
// hundred, the limit only keeps arithmetic and allocations bounded.
inline constexpr uint64_t kMaxMatrixElements = uint64_t(1) << 28;

template <class T>
class HeapMatrix : public BaseMatrix<T> {
 public:
  HeapMatrix() = default;
  HeapMatrix(uint32_t rows, uint32_t columns) { resize(rows, columns); }
  HeapMatrix(const HeapMatrix& other) : BaseMatrix<T>() { *this = other; }
  HeapMatrix(HeapMatrix&& other) noexcept : BaseMatrix<T>(other), capacity(other.capacity) {
    other.init(nullptr, 0, 0);
    other.capacity = 0;
  }
  HeapMatrix& operator=(HeapMatrix&& other) noexcept {
    if (this != &other) {
      delete[] this->elements;
      this->init(other.elements, other.rowCount, other.columnCount);
      capacity = other.capacity;
      other.init(nullptr, 0, 0);
      other.capacity = 0;
    }
    return *this;
  }
  ~HeapMatrix() override { delete[] this->elements; }

  uint32_t getCapacity() const { return capacity; }

  // Grows the storage to exactly rows x columns when it is too small (contents are not kept).
  void resize(uint32_t rows, uint32_t columns) {
    uint64_t count = checkedCount(uint64_t(rows) * columns);
    if (count > capacity) reallocate(count);
    this->rowCount = rows;
    this->columnCount = columns;
  }

  HeapMatrix& operator=(const BaseMatrix<T>& other) {
    if (static_cast<const BaseMatrix<T>*>(this) == &other) return *this;
    uint64_t count = checkedCount(other.getElementCount());
    if (count != capacity) reallocate(count);
    this->rowCount = other.getRows();
    this->columnCount = other.getColumns();
    if (count) std::memmove(this->elements, other.getData(), size_t(count) * sizeof(T));
    return *this;
  }
  HeapMatrix& operator=(const HeapMatrix& other) { return *this = static_cast<const BaseMatrix<T>&>(other); }

  uint32_t appendRow(const BaseVector<T>& row) {
    if (this->columnCount == 0) this->columnCount = row.getSize();
    if (row.getSize() != this->columnCount) ZORM_THROW("different column sizes", "heap_matrix");
    if (this->columnCount == 0) ZORM_THROW("column size is 0", "heap_matrix");
    growFor(uint64_t(this->rowCount) + 1);
    std::memmove(this->elements + size_t(this->rowCount) * this->columnCount, row.getData(),
                 size_t(this->columnCount) * sizeof(T));
    return ++this->rowCount;
  }

  uint32_t appendRows(const BaseMatrix<T>& m) {
    if (this->columnCount == 0) this->columnCount = m.getColumns();
    if (m.getColumns() != this->columnCount) ZORM_THROW("different column sizes", "heap_matrix");
    if (this->columnCount == 0) ZORM_THROW("column size is 0", "heap_matrix");
    uint32_t added = m.getRows();
    growFor(uint64_t(this->rowCount) + added);
    if (added)
      std::memmove(this->elements + size_t(this->rowCount) * this->columnCount, m.getData(),
                   size_t(added) * this->columnCount * sizeof(T));
    this->rowCount += added;
    return this->rowCount;
  }

  void clear() {
    delete[] this->elements;
    this->init(nullptr, 0, 0);
    capacity = 0;
  }

  // Drops the first n rows (n <= rows); the rest moves to the front and the storage is kept.
  void removeLeadingRows(uint32_t n) {
    if (n > this->rowCount) ZORM_THROW("excerpt is too long", "heap_matrix");
    uint32_t left = this->rowCount - n;
    if (left && n)
      std::memmove(this->elements, this->elements + size_t(n) * this->columnCount,
                   size_t(left) * this->columnCount * sizeof(T));
    this->rowCount = left;
  }

  // Reads a MAT buffer; returns the bytes consumed.
  size_t readBuffer(const uint8_t* buffer, size_t size) {
    if (!buffer || size < kMatHeaderSize) ZORM_THROW("no matrix in buffer", "heap_matrix");
    if (std::memcmp(buffer, "MAT", 3) != 0) ZORM_THROW("file is not an ZORM matrix", "heap_matrix");
    const uint8_t* typeName = buffer + 4;
    if (std::memcmp(buffer + 8, "txt\n", 4) == 0) return readText(buffer, size);
    if (std::memcmp(buffer + 8, "bin\n", 4) != 0) ZORM_THROW("unhandled matrix data format", "heap_matrix");
    uint32_t rows = base::LoadBe32(buffer + 12);
    uint32_t columns = base::LoadBe32(buffer + 16);
    uint64_t dataBytes = uint64_t(rows) * columns * TypeInfo<T>::elementSize;
    if (uint64_t(size) != kMatHeaderSize + dataBytes) ZORM_THROW("too few elements in buffer", "heap_matrix");
    resize(rows, columns);
    const uint8_t* source = buffer + kMatHeaderSize;
    if constexpr (std::is_same_v<T, float>) {
      checkTypeConversion(this->elements, source, rows, columns, typeName);
    } else {
      CheckStoredTypeName<T>(typeName);
      uint64_t count = this->getElementCount();
      for (uint64_t i = 0; i < count; ++i) {
        if constexpr (TypeInfo<T>::elementSize == 1)
          this->elements[i] = source[i];
        else
          this->elements[i] = T(base::LoadBe32(source + 4 * i));
      }
    }
    return size_t(kMatHeaderSize + dataBytes);
  }

 private:
  static uint64_t checkedCount(uint64_t count) {
    if (count > kMaxMatrixElements) ZORM_THROW("matrix too large", "heap_matrix");
    return count;
  }

  void reallocate(uint64_t count) {
    T* fresh = count ? new T[size_t(count)]() : nullptr;
    delete[] this->elements;
    this->elements = fresh;
    capacity = uint32_t(count);
  }

  // Makes room for newRows rows of the current columns, keeping the existing elements.
  void growFor(uint64_t newRows) {
    uint64_t count = checkedCount(newRows * this->columnCount);
    if (count <= capacity) return;
    T* fresh = new T[size_t(count)]();
    uint64_t keep = uint64_t(this->rowCount) * this->columnCount;
    if (keep) std::memcpy(fresh, this->elements, size_t(keep) * sizeof(T));
    delete[] this->elements;
    this->elements = fresh;
    capacity = uint32_t(count);
  }

  static T fromScanned(double value) {
    if constexpr (std::is_same_v<T, float>) {
      return T(value);
    } else {
      if (std::isnan(value) || value <= 0.0) return 0;
      double t = std::trunc(value);
      if (t >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
      return T(t);
    }
  }

  [[noreturn]] static void formatMismatch() { ZORM_THROW("file format mismatch (matrix data)", "heap_matrix"); }

  // Position just after the next occurrence of mark at or after pos; fails when there is none.
  static size_t after(const char* text, size_t size, size_t pos, char mark) {
    const void* hit = pos < size ? std::memchr(text + pos, mark, size - pos) : nullptr;
    if (!hit) formatMismatch();
    return size_t(static_cast<const char*>(hit) - text) + 1;
  }

  size_t readText(const uint8_t* buffer, size_t size) {
    const char* text = reinterpret_cast<const char*>(buffer);
    const char* end = text + size;
    size_t pos = 12;
    int32_t rows = 0, columns = 0;
    size_t used = ParseLeadingInt(text + pos, end, rows);
    if (used == 0 || rows < 0) formatMismatch();
    pos = after(text, size, pos + used, '\n');
    used = ParseLeadingInt(text + pos, end, columns);
    if (used == 0 || columns < 0) formatMismatch();
    pos = after(text, size, pos + used, '\n');
    if (columns == 0 && rows > 0) formatMismatch();
    // Every value takes at least one character.
    if (uint64_t(rows) * uint64_t(columns) > size - pos) ZORM_THROW("too few elements in buffer", "heap_matrix");
    resize(uint32_t(rows), uint32_t(columns));
    for (int32_t r = 0; r < rows; ++r) {
      int32_t scanned = 0;
      T* row = this->elements + size_t(r) * uint32_t(columns);
      for (int32_t c = 0; c < columns; ++c) {
        double value = 0.0;
        used = ParseLeadingDouble(text + pos, end, value);
        if (used) {
          row[c] = fromScanned(value);
          ++scanned;
        }
        pos = after(text, size, pos + used, c + 1 < columns ? ' ' : '\n');
      }
      if (scanned != columns) formatMismatch();
    }
    return pos;
  }

  uint32_t capacity = 0;
};

}  // namespace fingerprint
