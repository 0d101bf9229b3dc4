#pragma once
// The dialogue loop: banner, read-back, menu, create dialogue, store step and
// finish dialogue. Left only through the orderly end, a fatal error or a break.
namespace verbanum {

[[noreturn]] void dialogue_loop();

}  // namespace verbanum
