/*
 * Holds the file interface as a preprocessor list, so that several classes can be generated from
 * the same entries. A double passes the list a macro of its own, or the override macro below, and
 * gets one expansion per request. With the override macro, the entry for directory_exists becomes
 * `bool directory_exists(const std::string& path) override;`. The `override` makes the compiler
 * reject an entry whose name or parameters match no virtual function of the base class.
 */
#pragma once
// Every request of the host's file interface, once, for the file-system
// doubles: X(result type, name, parameters) for each, in the interface's
// order. A request added to the interface is added here, and each double
// then declares it and the scripted one names it.
#include "ports/file_system.h"

// Each parameter list stands in its own parentheses, so that its commas do not split it into
// further macro arguments; a request without parameters still passes (). No separator stands
// between the entries, so X has to supply its own semicolon or comma. Two entries return void,
// which an X that stores a result must allow for. Types are looked up where the list is expanded,
// so `host` must be visible there. Every line but the last needs its backslash, and a // comment
// inside would swallow the lines after it.
#define VERBANUM_FILE_SYSTEM_CALLS(X)                                                              \
  X(host::file_result, current_directory, (std::string & path))                                    \
  X(bool, directory_exists, (const std::string& path))                                             \
  X(host::file_result, open_for_reading, (const std::string& path, bool wait))                     \
  X(host::file_result, open_for_writing, (const std::string& path, bool& through_link, bool wait)) \
  X(host::file_result, examine, (int handle, host::file_facts& facts))                             \
  X(host::file_result, set_raw_mode, (int handle))                                                 \
  X(host::file_result, read, (int handle, unsigned char* into, std::size_t count))                 \
  X(host::file_result, write, (int handle, const unsigned char* from, std::size_t count))          \
  X(host::file_result, close, (int handle))                                                        \
  X(host::file_result, write_at,                                                                   \
    (int handle, long long offset, const unsigned char* from, std::size_t count))                  \
  X(host::file_result, truncate, (int handle, long long length))                                   \
  X(std::string, follow_links, (const std::string& path))                                          \
  X(void, remove_stale_copies, (const std::string& target, int locked))                            \
  X(host::file_result, create_beside,                                                              \
    (const std::string& target, const host::file_facts* original, std::string& created))           \
  X(host::file_result, take_attributes, (int copy, int original, const host::file_facts& facts))   \
  X(host::file_result, flush_to_disk, (int handle))                                                \
  X(host::file_result, name_copy, (int handle, const std::string& target, std::string& created))   \
  X(host::file_result, rename_over, (const std::string& from, const std::string& to))              \
  X(host::file_result, flush_directory_of, (const std::string& path))                              \
  X(void, let_go_of_directory, ())                                                                 \
  X(host::file_result, remove, (const std::string& path))                                          \
  X(host::file_result, lock,                                                                       \
    (int handle, const std::string& path, bool exclusive, host::file_facts& facts, bool wait))     \
  X(host::file_result, lock_copy, (int handle))                                                    \
  X(host::file_result, read_at,                                                                    \
    (int handle, long long offset, unsigned char* into, std::size_t count))

// The declaration of one request as an override, for a double's class.
#define VERBANUM_FILE_SYSTEM_OVERRIDE(type, name, parameters) type name parameters override;
