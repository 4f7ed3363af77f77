#include "naming.h"

#include <algorithm>

#include "failure.h"
#include "paths.h"

namespace extract {

std::string nameFor(const NamingOptions& options, std::int64_t count) {
  std::string number = std::to_string(count);
  if (options.fixedLength) {
    const auto digits = static_cast<std::size_t>(std::clamp(options.digits, 0, 8));
    if (number.size() <= digits) number.insert(0, digits - number.size(), '0');
  }
  if (options.prefixEnabled) number.insert(0, options.prefix);
  return number + ".png";
}

void checkNaming(const NamingOptions& options) {
  if (options.prefixEnabled && holdsSeparator(options.prefix)) {
    throw Failure::fromSystemError(Failure::kInvalidFilename, options.prefix);
  }
}

}  // namespace extract
