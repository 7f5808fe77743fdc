// dorv: the application. It reads no command-line options.
#include "app/run.hpp"

int main() { return dorv::app::run(); }
