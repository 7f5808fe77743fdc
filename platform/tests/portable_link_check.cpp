// A program made of the portable layers alone, with stand-ins for what the
// platform library defines (stand_in_platform.cpp). It exists to be linked and
// inspected by no_glib.sh; the command table reaches every layer.

#include "app/bridge.hpp"

int main() {
  const auto commands = dorv::app::application_commands();
  return commands.find("demo_chart") != nullptr ? 0 : 1;
}
