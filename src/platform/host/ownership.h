// The one ownership check of the places the platform trusts: machine files and their directories,
// the private directory of its state, the per-terminal records.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

namespace vek {

// What others may still do to a file or directory the platform trusts.
enum class OthersMay : std::uint8_t {
  Anything,  // only the owner counts
  Read,      // no one but the owner may write to it (or create and remove files in it)
  Nothing,   // no one but the owner may read, write or enter it
};

enum class Ownership : std::uint8_t {
  Own,          // the user's own, and others may do no more than allowed
  OtherOwner,   // it belongs to another user
  OthersMayDo,  // the user's own, but others may do more than allowed
};

// Whether `status` (from stat, lstat or fstat) is of a file or directory of this user's own
// (the effective user) to which others may do no more than `allowed`.
Ownership OwnershipOf(const struct stat& status, OthersMay allowed);

// The effective user of the process, asked once: as the kernel told it at the exec (the programs
// never change their user ids), so without a system call.
uid_t EffectiveUser();

}  // namespace vek
