#pragma once
// A folder served through FUSE by a bindfs server this test started itself,
// in the foreground, so that its process is known: stopping it (SIGSTOP)
// makes a folder whose server has stopped answering, as a stalled network
// folder is. bindfs rather than a FAT image's server: it keeps a rename
// over a file atomic, as a network folder does. Whatever happens, the
// server is resumed and the folder unmounted when the object goes.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "support/mounted_file_system.h"  // quietly

namespace verbanum::testing {

class stoppable_fuse_mount {
 public:
  stoppable_fuse_mount() {
    if (geteuid() != 0) {
      reason = "only root mounts a file system";
      return;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      reason = "no /dev/fuse here";
      return;
    }
    char folder[] = "/tmp/verbanum-stall-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
      reason = "no folder to mount on";
      return;
    }
    base_ = folder;
    mount_point = base_ + "/mount";
    const std::string served = base_ + "/served";
    mkdir(mount_point.c_str(), 0755);
    mkdir(served.c_str(), 0755);
    server_ = fork();
    if (server_ == 0) {
      // Its traces are its own.
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execlp("bindfs", "bindfs", "-f", served.c_str(), mount_point.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    if (server_ < 0 || !wait_for_mount()) {
      reason = "cannot mount through bindfs here (missing or failing)";
      return;
    }
    mounted_ = true;
  }
  ~stoppable_fuse_mount() {
    resume();
    if (mounted_ && umount2(mount_point.c_str(), 0) != 0) umount2(mount_point.c_str(), MNT_DETACH);
    if (server_ > 0) end_server();
    if (!base_.empty()) quietly("rm -rf " + base_);
  }
  stoppable_fuse_mount(const stoppable_fuse_mount&) = delete;
  stoppable_fuse_mount& operator=(const stoppable_fuse_mount&) = delete;

  bool mounted() const { return mounted_; }
  // The server stops answering, and answers again.
  void stop() {
    if (server_ > 0) kill(server_, SIGSTOP);
  }
  void resume() {
    if (server_ > 0) kill(server_, SIGCONT);
  }

  std::string mount_point;
  std::string reason;

 private:
  // The mount point is on another device once the server has mounted it.
  bool wait_for_mount() {
    struct stat base {};
    if (stat(base_.c_str(), &base) != 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      struct stat point {};
      if (stat(mount_point.c_str(), &point) == 0 && point.st_dev != base.st_dev) return true;
      if (waitpid(server_, nullptr, WNOHANG) == server_) {
        server_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Unmounted, the server ends by itself; one that does not is ended.
  void end_server() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool told = false;
    while (waitpid(server_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(server_, told ? SIGKILL : SIGTERM);
        told = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server_ = -1;
  }

  std::string base_;
  pid_t server_ = -1;
  bool mounted_ = false;
};

}  // namespace verbanum::testing
