/*
 * Names the calling thread on Linux and does nothing on other platforms.
 */
#include "update/thread_name.h"

#include <string>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace velko::update {

void name_current_thread(std::string_view name) {
#if defined(__linux__)
  // pthread_setname_np refuses names over 15 bytes instead of shortening them.
  std::string n(name.substr(0, 15));
  pthread_setname_np(pthread_self(), n.c_str());
#else
  (void)name;
#endif
}

}  // namespace velko::update
