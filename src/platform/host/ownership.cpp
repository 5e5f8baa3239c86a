#include "platform/host/ownership.h"

#include <unistd.h>

namespace vek {

Ownership OwnershipOf(const struct stat& status, OthersMay allowed) {
  // The user is asked once a run, however many places are checked.
  static const uid_t user = geteuid();
  if (status.st_uid != user) return Ownership::OtherOwner;
  mode_t forbidden = 0;
  switch (allowed) {
    case OthersMay::Anything:
      break;
    case OthersMay::Read:
      forbidden = S_IWGRP | S_IWOTH;
      break;
    case OthersMay::Nothing:
      forbidden = S_IRWXG | S_IRWXO;
      break;
  }
  return (status.st_mode & forbidden) != 0 ? Ownership::OthersMayDo : Ownership::Own;
}

}  // namespace vek
