#include "Transcription/SharedSerialQueue.h"

#include <thread>

namespace talvora {

std::shared_ptr<SerialQueue> makeSharedSerialQueue(std::string label) {
    return std::shared_ptr<SerialQueue>(new SerialQueue(std::move(label)), [](SerialQueue* queue) {
        if (queue->isCurrent()) {
            // Joining the worker from itself would deadlock: let another thread wait for it.
            std::thread([queue] { delete queue; }).detach();
        } else {
            delete queue;
        }
    });
}

} // namespace talvora
