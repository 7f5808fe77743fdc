// Placeholder entry until the window shell exists: prints the Demo chart.
#include <iostream>

#include "chart/demo_chart.hpp"

int main() {
  std::cout << dorv::chart::sample_chart_text();
  return 0;
}
