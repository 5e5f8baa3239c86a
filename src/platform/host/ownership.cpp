#include "platform/host/ownership.h"

#include <errno.h>
#include <sys/auxv.h>
#include <unistd.h>

namespace vek {

uid_t EffectiveUser() {
  static const uid_t user = [] {
    errno = 0;
    const unsigned long given = getauxval(AT_EUID);
    return errno == 0 ? static_cast<uid_t>(given) : geteuid();  // no such entry: asked
  }();
  return user;
}

Ownership OwnershipOf(const struct stat& status, OthersMay allowed) {
  // The user is asked once a run, however many places are checked.
  if (status.st_uid != EffectiveUser()) return Ownership::OtherOwner;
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
