#pragma once

#include "foundation/SerialQueue.h"

#include <memory>
#include <string>

namespace talvora {

// A serial queue owned through shared pointers by the tasks that run on it. Whoever drops the last
// reference, even a task on the queue itself, is safe: a queue released on its own worker thread is
// destroyed on a helper thread once that task returns, instead of joining itself.
std::shared_ptr<SerialQueue> makeSharedSerialQueue(std::string label);

} // namespace talvora
