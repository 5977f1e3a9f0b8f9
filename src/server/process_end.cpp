/*
 * Builds the no-serving error on first use and shares it thereafter.
 */
#include "server/process_end.h"

namespace corvane::server {

const utils::Error& ErrProcessEnd() {
  static const utils::Error err = utils::Error::New("the process ends without serving");
  return err;
}

}  // namespace corvane::server
