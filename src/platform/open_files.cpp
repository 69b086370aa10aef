#include "platform/open_files.h"

#include <sys/resource.h>

namespace vespra {

void raise_open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  // A failure leaves the old limit in place, which is all there is to do about it.
  (void)setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace vespra
