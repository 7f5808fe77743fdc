#pragma once

// A shared library loaded by its soname when a program first needs it, and
// the calls found in it. Used by the platform code of libraries that most
// runs never touch, so that their loading and relocation is not paid at
// every start.

#include <dlfcn.h>

#include <string>
#include <string_view>
#include <type_traits>

#include "base/result.hpp"

namespace dorv {

// Opens `soname` (it stays loaded for the life of the process) and has
// `find_calls(calls, find)` look up each call with `find(calls.x, "symbol")`.
// Fails with "{what} could not be loaded: {the loader's reason}", or
// "... : {soname} lacks a call Dorv uses" when a symbol is missing.
template <typename Calls, typename FindCalls>
Result<Calls> load_library(const char* soname, std::string_view what, FindCalls find_calls) {
  const std::string failure = std::string(what) + " could not be loaded: ";
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    return fail(failure + (reason != nullptr ? reason : soname));
  }
  Calls calls{};
  bool complete = true;
  const auto find = [&](auto& call, const char* name) {
    call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(library, name));
    complete = complete && call != nullptr;
  };
  find_calls(calls, find);
  if (!complete) return fail(failure + soname + " lacks a call Dorv uses");
  return calls;
}

}  // namespace dorv
