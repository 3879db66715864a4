// boot/loader_image.h: the loader and the boot code, as bytes that a tape made
// with -boot carries, moved to where that tape leaves them room.
//
// Both are assembled at an origin on a page boundary, and move by whole pages:
// moving one changes only the bytes that hold the high byte of an address in
// the loader or in the boot code itself. boot/loader_image.cpp holds the
// assembled bytes and those places (made by loader/make_loader_image.py).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Code as assembled for the loader at `loader_origin` and itself at
// `own_origin` (the same, for the loader), and the offsets of the bytes that
// hold the high byte of an address in the loader, and of one in the code
// itself (for the loader, none: its addresses are the loader's).
struct relocatable_code {
  std::span<const std::uint8_t> bytes;
  std::uint16_t loader_origin;
  std::uint16_t own_origin;
  std::span<const std::uint16_t> loader_high_bytes;
  std::span<const std::uint16_t> own_high_bytes;
};

// The loader: its 1024 bytes, entry MORVANE_LOAD at its first byte.
extern const relocatable_code loader_code;

// The memory the loader uses from its origin: its code, then the tables it
// builds on every call.
extern const std::uint16_t loader_footprint;

// The boot code: BOOT_LOAD, called from every request, then its variables;
// the requests follow it, from boot_requests_offset.
extern const relocatable_code boot_code;
extern const std::uint16_t boot_load_offset;
extern const std::uint16_t boot_requests_offset;

// `code`'s bytes for the loader at `loader_at` and the code itself at
// `own_at`, both multiples of 256.
[[nodiscard]] inline std::vector<std::uint8_t> relocated(const relocatable_code& code,
                                                         std::uint16_t loader_at,
                                                         std::uint16_t own_at) {
  std::vector<std::uint8_t> bytes(code.bytes.begin(), code.bytes.end());
  const auto move = [&](std::span<const std::uint16_t> places, std::uint16_t to,
                        std::uint16_t from) {
    const auto pages = static_cast<std::uint8_t>((to >> 8) - (from >> 8));
    for (std::uint16_t at : places) bytes[at] = static_cast<std::uint8_t>(bytes[at] + pages);
  };
  move(code.loader_high_bytes, loader_at, code.loader_origin);
  move(code.own_high_bytes, own_at, code.own_origin);
  return bytes;
}
