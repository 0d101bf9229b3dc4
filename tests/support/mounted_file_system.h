#pragma once
// A file system of its own for a test, where the machine lets it make one:
// a loop-mounted image, an image served through FUSE, or a tmpfs.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace verbanum::testing {

inline bool quietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A file system of its own, mounted on a fresh folder while the object
// lives; `reason` tells why it could not be made.
class mounted_file_system {
 public:
  // `make` formats the image file named by {} (empty for a tmpfs);
  // `options` are the mount's.
  mounted_file_system(const std::string& type, const std::string& make, long megabytes,
                      const std::string& options) {
    if (geteuid() != 0) {
      reason = "only root mounts a file system";
      return;
    }
    char folder[] = "/tmp/verbanum-fs-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
      reason = "no folder to mount on";
      return;
    }
    base_ = folder;
    mount_point = base_ + "/mount";
    mkdir(mount_point.c_str(), 0755);
    std::string source = type;
    if (!make.empty()) {
      source = base_ + "/image";
      const std::string image = base_ + "/image";
      std::string command = make;
      command.replace(command.find("{}"), 2, image);
      if (truncate_image(image, megabytes) != 0 || !quietly(command)) {
        reason = "cannot make a " + type + " file system here (" + make.substr(0, make.find(' ')) +
                 " missing or failing)";
        return;
      }
    }
    // A file system served through FUSE: its server mounts the image, or
    // the loop device made of it where the server wants a block device.
    if (type.find("fuse") != std::string::npos) {
      if (access("/dev/fuse", R_OK | W_OK) != 0) {
        reason = "no /dev/fuse here";
        return;
      }
      if (type == "mount.exfat-fuse") {
        loop_device_ = output_of("losetup -f --show " + source);
        if (loop_device_.empty()) {
          reason = "no loop device here";
          return;
        }
        source = loop_device_;
      }
      if (!quietly(type + (options.empty() ? "" : " -o " + options) + " " + source + " " +
                   mount_point)) {
        reason = "cannot mount through " + type + " here (missing or failing)";
        return;
      }
      mounted_ = true;
      return;
    }
    const std::string loop = make.empty() ? "" : "loop,";
    if (!quietly("mount -t " + type + " -o " + loop + options + " " + source + " " + mount_point)) {
      reason = "the kernel here mounts no " + type;
      return;
    }
    mounted_ = true;
  }
  ~mounted_file_system() {
    if (mounted_ && umount2(mount_point.c_str(), 0) != 0) umount2(mount_point.c_str(), MNT_DETACH);
    if (!loop_device_.empty()) quietly("losetup -d " + loop_device_);
    if (!base_.empty()) quietly("rm -rf " + base_);
  }
  mounted_file_system(const mounted_file_system&) = delete;
  mounted_file_system& operator=(const mounted_file_system&) = delete;

  bool mounted() const { return mounted_; }
  std::string mount_point;
  std::string reason;

 private:
  static int truncate_image(const std::string& image, long megabytes) {
    const int handle = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (handle < 0) return -1;
    const int result = ftruncate(handle, megabytes * 1024 * 1024);
    close(handle);
    return result;
  }
  // The first line `command` prints, without its line end.
  static std::string output_of(const std::string& command) {
    std::string line;
    if (FILE* out = popen((command + " 2>/dev/null").c_str(), "r")) {
      char chunk[256];
      while (fgets(chunk, sizeof chunk, out) != nullptr) line += chunk;
      pclose(out);
    }
    return line.substr(0, line.find('\n'));
  }
  std::string base_;
  std::string loop_device_;
  bool mounted_ = false;
};

}  // namespace verbanum::testing
