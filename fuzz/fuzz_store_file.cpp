// The store file reader on arbitrary bytes. Whatever reads as a store holds
// only UTF-8 and must write back to text that reads as the same store, in
// both of its forms, byte for byte as the JSON library writes them; a text
// with a NUL byte in it never reads as a store, and the JSON library never
// reads as JSON a text the reader refuses for its syntax.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.hpp"
#include "store/store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dorv::store;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto store = parse_store(bytes);
  if (!store) return 0;
  if (bytes.find('\0') != std::string_view::npos) std::abort();
  if (!dorv::parse_json(bytes)) std::abort();

  const auto file_text = store_file_text(*store);
  if (!file_text) std::abort();  // a store that was read holds only UTF-8
  if (parse_store(*file_text) != store) std::abort();
  const auto answer_text = store_answer_text(*store);
  if (parse_store(answer_text) != store) std::abort();
  // Both forms are the JSON library's bytes, though written without it.
  const auto value = to_json(*store);
  if (*file_text != value.dump(2, ' ', false, dorv::Json::error_handler_t::strict)) std::abort();
  if (answer_text != dorv::dump_compact(value)) std::abort();
  return 0;
}
