#include "app/startup/BuildCommit.h"

#include "BuildCommitValue.h"

namespace talvora {

const char* buildCommit() { return TALVORA_BUILD_COMMIT; }

} // namespace talvora
