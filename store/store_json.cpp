// The store's JSON forms: the reading rules of Store and Instance, and the
// records as JSON values.

#include "store/store.hpp"
#include "store/store_reader.hpp"

namespace dorv {

template <>
Result<store::Instance> decode<store::Instance>(const Json& value) {
  store::Instance instance;
  auto read = read_record(
      value, "Instance",
      {field("id", instance.id), field("name", instance.name), field("url", instance.url, false),
       field("kind", instance.kind, false), field("hasToken", instance.has_token, false)});
  if (!read) return fail(std::move(read.error()));
  return instance;
}

template <>
Result<std::vector<store::Instance>> decode<std::vector<store::Instance>>(const Json& value) {
  return decode_array<store::Instance>(value);
}

template <>
Result<store::Store> decode<store::Store>(const Json& value) {
  store::Store store;
  auto read = read_record(
      value, "Store",
      {field("instances", store.instances, false), field("selectedId", store.selected_id, false)});
  if (!read) return fail(std::move(read.error()));
  return store;
}

}  // namespace dorv

namespace dorv::store {

Json to_json(const Instance& instance) {
  Json value = Json::object();
  value["id"] = instance.id;
  value["name"] = instance.name;
  value["url"] = instance.url;
  value["kind"] = instance.kind;
  value["hasToken"] = instance.has_token;
  return value;
}

Json to_json(const Store& store) {
  Json instances = Json::array();
  for (const auto& instance : store.instances) instances.push_back(to_json(instance));
  Json value = Json::object();
  value["instances"] = std::move(instances);
  value["selectedId"] = store.selected_id ? Json(*store.selected_id) : Json(nullptr);
  return value;
}

Result<Store> parse_store(std::string_view text) {
  if (auto store = read_store_quickly(text)) return std::move(*store);
  return parse_store_document(text);
}

Result<Store> parse_store_document(std::string_view text) {
  auto value = parse_json(text);
  if (!value) return fail(std::move(value.error()));
  return decode<Store>(*value);
}

}  // namespace dorv::store
