#pragma once

// Starts tests/support/loopback_server.py (HTTP, HTTPS with a test certificate
// authority, a self-signed HTTPS server and a silent one, all on loopback) for
// the lifetime of the object, and reads back the requests they received.
// Another script of the same kind (a work directory as its argument, one JSON
// line of ports on its output) may be named instead, relative to the source.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/handle.hpp"
#include "base/json.hpp"

extern char** environ;

namespace dorv::testing {

class LoopbackServers {
 public:
  explicit LoopbackServers(std::string_view script_path = "tests/support/loopback_server.py") {
    char dir_template[] = "/tmp/dorv-loopback-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_.reset(dir_template);
    const char* source = std::getenv("DORV_SOURCE_DIR");
    const std::string script =
        std::string(source != nullptr ? source : ".") + "/" + std::string(script_path);

    // The server's standard input stays open while this process lives: it
    // exits by itself if the test dies without stopping it.
    int out[2];
    int in[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const FileDescriptor reading(out[0]);
    FileDescriptor writing(out[1]);
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    FileDescriptor child_input(in[0]);
    keep_alive_.reset(in[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    std::string python = "/usr/bin/python3";
    std::string dir = dir_.get().string();
    char* argv[] = {python.data(), const_cast<char*>(script.c_str()), dir.data(), nullptr};
    const int rc = posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    writing.reset();
    child_input.reset();
    if (rc != 0) throw std::runtime_error("could not start the loopback server");

    std::string line;
    char c = 0;
    while (read(reading.get(), &c, 1) == 1 && c != '\n') line += c;
    auto ports = parse_json(line);
    if (!ports) throw std::runtime_error("the loopback server did not start: " + line);
    ports_ = std::move(*ports);
  }

  ~LoopbackServers() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  LoopbackServers(const LoopbackServers&) = delete;
  LoopbackServers& operator=(const LoopbackServers&) = delete;

  int port(const std::string& listener) const { return ports_.at(listener).get<int>(); }

  // "http://127.0.0.1:PORT" and the like, for a listener by name.
  std::string origin(const std::string& listener) const {
    const std::string p = std::to_string(port(listener));
    if (listener == "https" || listener == "self_signed") return "https://127.0.0.1:" + p;
    if (listener == "other_host") return "http://127.0.0.2:" + p;
    if (listener == "ipv6") return "http://[::1]:" + p;
    return "http://127.0.0.1:" + p;
  }

  std::filesystem::path ca_file() const { return dir_.get() / "ca.pem"; }

  // Every request received since the last clear, in arrival order.
  std::vector<Json> requests() const {
    std::vector<Json> entries;
    std::ifstream log(dir_.get() / "requests.jsonl");
    for (std::string line; std::getline(log, line);) {
      if (auto entry = parse_json(line)) entries.push_back(std::move(*entry));
    }
    return entries;
  }

  void clear_requests() const { std::ofstream(dir_.get() / "requests.jsonl", std::ios::trunc); }

  // The value of a request's header, or empty.
  static std::string header(const Json& request, std::string_view name) {
    for (const auto& pair : request["headers"]) {
      const auto key = pair[0].get<std::string>();
      if (key.size() == name.size() &&
          std::equal(key.begin(), key.end(), name.begin(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        return pair[1].get<std::string>();
      }
    }
    return {};
  }

 private:
  dorv::TemporaryFolder dir_;
  pid_t pid_ = -1;
  dorv::FileDescriptor keep_alive_;
  Json ports_;
};

}  // namespace dorv::testing
