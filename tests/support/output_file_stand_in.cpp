// Built into the report tests only while the platform layer of this build
// has no file service yet: the tally they pass around holds an optional run
// log, whose destructor must exist. The tests never open one.
#include "platform/fs.h"

namespace platform {

OutputFile::~OutputFile() = default;

}  // namespace platform
