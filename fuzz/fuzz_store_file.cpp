// The store file reader on arbitrary bytes. A file that reads as a store must
// write back to text that reads as the same store, in both of its forms.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dorv::store;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto store = parse_store(bytes);
  if (!store) return 0;

  const auto file_text = store_file_text(*store);
  if (!file_text) std::abort();  // a store that was read holds only UTF-8
  const auto reread = parse_store(*file_text);
  if (!reread || *reread != *store) std::abort();

  const auto answered = parse_store(store_answer_text(*store));
  if (!answered || *answered != *store) std::abort();
  return 0;
}
