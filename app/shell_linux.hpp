#pragma once

// What the GTK 3 start-up asks of the window shell (shell_linux.cpp, which
// defines make_shell) beyond the Shell interface.

namespace dorv::app {

// Call right after gtk_init, before anything reads GTK's settings: the
// window is dark at creation, so GTK's first theme load is the dark variant.
void prefer_dark_theme_at_start();

}  // namespace dorv::app
