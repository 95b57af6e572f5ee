// Calls of command, function and method handlers: the handler receives its prefix arguments and then
// one ArgSlot* per declared argument (0 to kMaxArguments), in the SCRIPT_CALL convention, as the
// records of value.h describe. A table of one thunk per argument count makes the call with the exact
// parameter list, so handlers that remove their own arguments (stdcall on x86) stay balanced.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "script/value.h"

namespace script {

namespace script_calls {

template <typename>
using SlotParam = ArgSlot*;

template <typename... P, size_t... I>
int32_t CallExact(void* handler, ArgSlot* const* slots, std::index_sequence<I...>, P... prefix) {
  using Fn = int32_t(SCRIPT_CALL*)(P..., SlotParam<std::integral_constant<size_t, I>>...);
  return reinterpret_cast<Fn>(handler)(prefix..., slots[I]...);
}

template <typename... P>
struct Thunks {
  using Thunk = int32_t (*)(void*, ArgSlot* const*, P...);
  template <size_t N>
  static int32_t Call(void* handler, ArgSlot* const* slots, P... prefix) {
    return CallExact<P...>(handler, slots, std::make_index_sequence<N>{}, prefix...);
  }
  template <size_t... N>
  static constexpr auto Make(std::index_sequence<N...>) {
    return std::array<Thunk, sizeof...(N)>{&Call<N>...};
  }
};

}  // namespace script_calls

// Calls handler(prefix..., slots[0], ..., slots[count - 1]); count must not exceed kMaxArguments.
template <typename... P>
int32_t CallHandler(void* handler, uint32_t count, ArgSlot* const* slots, P... prefix) {
  static constexpr auto kTable = script_calls::Thunks<P...>::Make(std::make_index_sequence<kMaxArguments + 1>{});
  return kTable[count](handler, slots, prefix...);
}

}  // namespace script
