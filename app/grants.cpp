/*
 * Tests an operation name against the granted list by exact, case-sensitive match; any other name
 * fails.
 */
#include "app/grants.hpp"

#include <algorithm>
#include <string>

namespace dorv::app {

Result<void> check_granted(std::string_view operation) {
  if (std::ranges::find(granted_operations, operation) != granted_operations.end()) return {};
  return fail("Command " + std::string(operation) + " not allowed by ACL");
}

}  // namespace dorv::app
