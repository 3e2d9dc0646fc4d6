/*
 * Builds the engine's switch string: a fixed feature list, then two GPU switches when hardware
 * acceleration is off.
 */
#include "shell/browser_args.h"

namespace velko {

std::string browser_arguments(bool hardware_acceleration_enabled) {
  std::string args = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
  if (!hardware_acceleration_enabled) args += " --disable-gpu --disable-gpu-compositing";
  return args;
}

}  // namespace velko
