// The store file reader on arbitrary bytes. Its quick reader must take only
// what the general reader (the JSON library) reads, and read it the same. A
// file that reads as a store must write back to text that reads as the same
// store, in both of its forms.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/store.hpp"
#include "store/store_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dorv::store;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto quick = read_store_quickly(bytes);
  const auto store = parse_store_document(bytes);
  if (quick && (!store || *quick != *store)) std::abort();
  if (parse_store(bytes) != store) std::abort();
  if (!store) return 0;

  const auto file_text = store_file_text(*store);
  if (!file_text) std::abort();                        // a store that was read holds only UTF-8
  const auto reread = read_store_quickly(*file_text);  // what the store writes reads quickly
  if (!reread || *reread != *store) std::abort();

  const auto answered = read_store_quickly(store_answer_text(*store));
  if (!answered || *answered != *store) std::abort();
  return 0;
}
