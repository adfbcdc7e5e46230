#pragma once
// The configuration in force. It is replaced as a whole record, so a reader
// always sees one consistent record: the one current when it asked.

#include <memory>

#include "app/config/config.h"

namespace config {

// Never null; a zero record until the first SetCurrent.
std::shared_ptr<const Config> Current();

void SetCurrent(Config config);

}  // namespace config
