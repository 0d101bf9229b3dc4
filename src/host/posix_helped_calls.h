#pragma once
// The system calls of the file requests, each made at once where the files
// are local and by the file helper where their folder may stop answering
// (posix_file_helper.h): the same results, and errno as the call sets it,
// or ECANCELED, EINTR, ETIMEDOUT where the wait for the helper ended first.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace verbanum::host::helped {

// The run's first open also learns whether its files may stall.
int open(const char* path, int flags, mode_t mode = 0);
int close(int handle);
int fstat(int handle, struct stat* facts);
int stat(const char* path, struct stat* facts);
int lstat(const char* path, struct stat* facts);
int fstatat(int folder, const char* name, struct stat* facts, int flags);
ssize_t read(int handle, void* into, std::size_t count);
ssize_t pread(int handle, void* into, std::size_t count, off_t offset);
ssize_t write(int handle, const void* from, std::size_t count);
ssize_t pwrite(int handle, const void* from, std::size_t count, off_t offset);
int fsync(int handle);
int ftruncate(int handle, off_t length);
// fcntl with F_OFD_SETLK or F_OFD_SETLKW.
int lock(int handle, int command, const struct flock& range);
int fchown(int handle, uid_t owner, gid_t group);
int fchmod(int handle, mode_t mode);
int rename(const char* from, const char* to);
int unlink(const char* path);
int unlinkat(int folder, const char* name, int flags);
ssize_t readlink(const char* path, char* into, std::size_t size);
int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags);
ssize_t getdents64(int folder, void* into, std::size_t size);
ssize_t flistxattr(int handle, char* into, std::size_t size);
ssize_t fgetxattr(int handle, const char* name, void* into, std::size_t size);
int fsetxattr(int handle, const char* name, const void* value, std::size_t size, int flags);

}  // namespace verbanum::host::helped
