#pragma once

// The two readers of store file text. parse_store (store.hpp) tries the quick
// one first and leaves everything it is not sure of to the general one, which
// decides and describes every failure; so both always agree.

#include <optional>
#include <string_view>

#include "store/store.hpp"

namespace dorv::store {

// Reads the store straight from the text, without a JSON document: only text
// that the general reader would read as a store, with the same result. Gives
// nullopt for anything else (damaged text, a member given twice or of the
// wrong type, and a few rare well-formed things such as numbers near the
// limits of a double, a NUL after the document).
[[nodiscard]] std::optional<Store> read_store_quickly(std::string_view text);

// The general reader: the JSON library's document, then the records' reading
// rules (decode<Store>).
[[nodiscard]] Result<Store> parse_store_document(std::string_view text);

}  // namespace dorv::store
