#pragma once

// What both executables do first, before any thread starts: keep the
// process's secrets (bearer tokens in memory, TLS session keys) out of files
// and out of other processes' reach. Implemented once per platform
// (process_guard_linux.cpp on Linux).

namespace dorv::app {

// Drops SSLKEYLOGFILE from the environment, so that no TLS library writes the
// session keys of a chart read or a token exchange to a file, and makes the
// process non-dumpable: no core file, and no other process of the user may
// attach to it or read its memory.
void guard_process_secrets();

}  // namespace dorv::app
