/*
 * Builds the tray menu from a title and readings as a flat item list, and routes a chosen item's
 * id back to a callback. Both halves share the command ids from the header, so an item reacts only
 * while it is built with the id the dispatcher compares. Decoding the page's JSON into readings is
 * here too, and nothing is kept between calls.
 */
#include "tray/menu.hpp"

namespace dorv::tray {
namespace {

constexpr std::string_view column_gap = "   ";

// A label ends at its first NUL wherever the menu goes (D-Bus, GTK): a NUL
// in the page's texts is shown as U+FFFD, so that nothing after it is lost.
std::string without_nul(std::string label) {
  if (label.find('\0') == std::string::npos) return label;
  std::string shown;
  // Each NUL grows from one byte to three, so the 8 spare bytes cover four of them before the
  // string reallocates.
  shown.reserve(label.size() + 8);
  for (const char c : label) {
    if (c == '\0') {
      shown.append("\xEF\xBF\xBD");
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

TrayItem text_item(std::string id, std::string label, bool enabled) {
  return TrayItem{ItemKind::text, std::move(id), without_nul(std::move(label)), enabled};
}

TrayItem separator() { return TrayItem{ItemKind::separator, {}, {}, false}; }

}  // namespace

std::string line_text(const TrayLine& line) {
  std::string text;
  text.reserve(line.package.size() + line.value.size() + line.trail.size() + 2 * column_gap.size());
  // The first gap is added even around empty texts: package "", value "" and trail " " give seven
  // spaces.
  text.append(line.package).append(column_gap).append(line.value);
  if (!line.trail.empty()) text.append(column_gap).append(line.trail);
  return text;
}

TrayMenu build_tray_menu(std::string_view title, const std::vector<TrayLine>& lines) {
  TrayMenu menu;
  // Eight is the fixed part at its largest: four texts including "empty", one more for the title,
  // and three separators.
  menu.items.reserve(lines.size() + 8);
  menu.items.push_back(text_item("header", std::string(title), false));
  menu.items.push_back(separator());
  if (lines.empty()) {
    menu.items.push_back(text_item("empty", "No readings yet.", false));
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string id = "r";
    id.append(std::to_string(i));
    menu.items.push_back(text_item(std::move(id), line_text(lines[i]), false));
  }
  menu.items.push_back(separator());
  menu.items.push_back(text_item(std::string(refresh_id), "Read the chart", true));
  menu.items.push_back(text_item(std::string(open_id), "Open Dorv", true));
  menu.items.push_back(separator());
  menu.items.push_back(text_item(std::string(quit_id), "Quit Dorv", true));
  return menu;
}

void handle_menu_event(std::string_view id, const MenuActions& actions, std::uint32_t timestamp) {
  if (id == open_id) {
    if (actions.open) actions.open(timestamp);
    return;
  }
  const std::function<void()>* action = nullptr;
  if (id == quit_id)
    action = &actions.quit;
  else if (id == refresh_id)
    action = &actions.refresh;
  // A null pointer means an unknown id; an empty std::function would throw when called, so both
  // are tested.
  if (action != nullptr && *action) (*action)();
}

}  // namespace dorv::tray

namespace dorv {

template <>
Result<tray::TrayLine> decode<tray::TrayLine>(const Json& value) {
  tray::TrayLine line;
  auto read = read_record(
      value, "TrayLine",
      {field("package", line.package), field("value", line.value), field("trail", line.trail)});
  if (!read) return fail(std::move(read.error()));
  return line;
}

template <>
Result<std::vector<tray::TrayLine>> decode<std::vector<tray::TrayLine>>(const Json& value) {
  return decode_array<tray::TrayLine>(value);
}

}  // namespace dorv
