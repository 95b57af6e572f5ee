// Small COM helpers of the acquisition library: an owning interface pointer (ComPtr), an owned BSTR,
// and the text conversions between the host's ANSI texts (the system code page) and the UTF-16 texts
// of the acquisition service.
//
// Conversions never cut: a text longer than its capacity (UTF-16 units, terminator included) is
// refused, and every converted text is terminated. A null BSTR is the empty text, as in COM.
#pragma once
#include <windows.h>

#include <cstddef>
#include <oleauto.h>
#include <string>
#include <utility>

namespace acquire {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller holds.
  explicit ComPtr(T* pointer) : pointer_(pointer) {}
  ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
    if (pointer_ != nullptr) pointer_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  T* Get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For out parameters: releases what it held first.
  T** Address() {
    Reset();
    return &pointer_;
  }
  void Reset() {
    if (T* old = std::exchange(pointer_, nullptr)) old->Release();
  }
  // A new reference to `pointer` (null allowed).
  static ComPtr Share(T* pointer) {
    if (pointer != nullptr) pointer->AddRef();
    return ComPtr(pointer);
  }
  template <typename U>
  HRESULT As(const IID& iid, ComPtr<U>* other) const {
    if (pointer_ == nullptr) return E_POINTER;
    return pointer_->QueryInterface(iid, reinterpret_cast<void**>(other->Address()));
  }

 private:
  T* pointer_ = nullptr;
};

class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const std::wstring& text) : bstr_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(bstr_); }
  // Holds a copy of `text` instead; false without memory.
  bool Assign(const std::wstring& text) {
    SysFreeString(bstr_);
    bstr_ = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return bstr_ != nullptr;
  }
  BSTR Get() const { return bstr_; }
  // false when the text could not be allocated.
  explicit operator bool() const { return bstr_ != nullptr; }

 private:
  BSTR bstr_ = nullptr;
};

// The longest path the wide file functions take, in UTF-16 units.
inline constexpr size_t kMaxPathCapacity = 32767;

// `text` (ANSI) in UTF-16; false for a null text or one of `capacity` or more UTF-16 units.
bool WideFromAnsi(const char* text, size_t capacity, std::wstring* wide);
// `text` (UTF-16, up to its first NUL; null is empty) in ANSI; false without memory or on a failed
// conversion.
bool AnsiFromWide(const wchar_t* text, std::string* ansi);

}  // namespace acquire
