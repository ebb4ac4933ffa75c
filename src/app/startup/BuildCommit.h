#pragma once

namespace talvora {

// The commit this program was built from, abbreviated; empty when it was not built from a checkout.
const char* buildCommit();

} // namespace talvora
