#pragma once

// How dorv-cmd prints a command's answer: the text and a newline on standard
// output, in full, whatever standard output is (a pipe, a file, a terminal,
// a descriptor left non-blocking by whoever started the process).

#include <string>

namespace dorv::app {

// What cannot be written (the reader has gone) is dropped, as a stream would.
void print_answer(std::string text);

}  // namespace dorv::app
