/*
 * Each sentinel is a function-local static, so every call returns the same object and util::Is can
 * recognise it.
 */
#include "authfile/authfile.h"

namespace authfile {

const util::Error& ErrNotSignedIn() {
  static const util::Error err =
      util::Error::Sentinel("vantrel: not signed in, run `vantrel auth login`");
  return err;
}

const util::Error& ErrSessionExpired() {
  static const util::Error err =
      util::Error::Sentinel("vantrel: session expired, run `vantrel auth login`");
  return err;
}

}  // namespace authfile
