// What the platform library defines, as stand-ins that always fail: enough
// for portable_link_check to link without the platform.

#include "app/background_portal.hpp"
#include "signin/browser.hpp"
#include "store/config_dir.hpp"
#include "update/archive_library.hpp"

namespace dorv {

Result<std::filesystem::path> store::config_dir() { return fail("no platform"); }

Result<void> signin::open_in_browser(std::string_view) { return fail("no platform"); }

Result<bool> app::request_background(const app::BackgroundRequest&) { return fail("no platform"); }

const Result<update::ArchiveCalls>& update::archive_library() {
  static const Result<update::ArchiveCalls> none = fail("no platform");
  return none;
}

}  // namespace dorv
