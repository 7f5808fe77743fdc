/*
 * Builds a fixed table of named stores covering the edges of the text format: empty lists and
 * strings, control characters, characters that look like markup, multi-byte text, long values and
 * many instances. The values are the same on every call, so the written text can be compared byte
 * for byte.
 */
#pragma once

// Stores whose file bytes are kept in store/tests/store_files/NAME.json, as
// the store has always written them: the file's format must never drift.

#include <string>
#include <vector>

#include "store/store.hpp"

namespace dorv::store::testing {

struct StoreFileCase {
  std::string name;
  Store store;
};

inline std::vector<StoreFileCase> store_file_cases() {
  std::string controls;
  for (char c = 1; c < 0x20; ++c) controls += c;
  // The explicit length 2 keeps the NUL, which would otherwise end the literal at once; the loop
  // above starts at 1 for the remaining control characters.
  controls += std::string("\0\x7f", 2);
  const std::string marks = "\"quoted\" \\back\\ /slash/ </script> <!-- &amp;";
  // The byte escapes are U+10FFFF, the last code point, and U+FFFF.
  const std::string wide = "Zoë ü € 📦 \xF4\x8F\xBF\xBF \xEF\xBF\xBF \u202eevil\u202c \u00b7 日本";
  std::vector<Instance> many;
  // Kind and token follow different periods, so all four pairs occur: 0 is hosted with a token, 1
  // selfHosted without, 2 selfHosted with, 3 hosted without.
  for (int n = 0; n < 50; ++n) {
    const auto text = std::to_string(n);
    many.push_back({std::string("00000000-0000-4000-8000-").append(text),
                    std::string("Box ").append(text),
                    std::string("https://box-").append(text).append(".example/dorv.json"),
                    n % 3 == 0 ? "hosted" : "selfHosted", n % 2 == 0});
  }
  return {
      {"empty", Store{}},
      {"empty_selection", Store{{}, ""}},
      {"selected_demo", Store{{Instance{"a", "A", "", "selfHosted", false}}, "demo"}},
      {"controls", Store{{Instance{controls, controls, controls, controls, true}}, controls}},
      {"marks",
       Store{{Instance{"m", marks, "https://h.example/a?b=c&d=\"e\"#f", "selfHosted", false},
              Instance{"", "", "", "", false}},
             std::nullopt}},
      {"wide", Store{{Instance{"w", wide, "https://bücher.example/dorv.json", wide, true}}, "w"}},
      {"long", Store{{Instance{"l", std::string(10'000, 'x'), std::string(5'000, '/'), "selfHosted",
                               false}},
                     "l"}},
      {"many", Store{many, "00000000-0000-4000-8000-25"}},
  };
}

}  // namespace dorv::store::testing
