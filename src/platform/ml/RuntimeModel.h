#pragma once

#include "platform/ml/CompiledModelDescription.h"
#include "platform/ml/MLModel.h"
#include "platform/ml/SafeTensorsFile.h"
#include "platform/ml/ThreadPool.h"

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace talvora {

// Storage aligned for the vector kernels.
template <class T> struct AlignedAllocator {
    using value_type = T;
    AlignedAllocator() = default;
    template <class U> AlignedAllocator(const AlignedAllocator<U>&) {}
    T* allocate(size_t n) {
        void* p = std::aligned_alloc(64, (n * sizeof(T) + 63) / 64 * 64);
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { std::free(p); }
    template <class U> bool operator==(const AlignedAllocator<U>&) const { return true; }
};
template <class T> using AlignedVector = std::vector<T, AlignedAllocator<T>>;

// Per-call working memory, kept for the next call: a prediction leases one set, and concurrent
// predictions get sets of their own (made on first need).
template <class T> class ScratchPool {
public:
    class Lease {
    public:
        Lease(ScratchPool* pool, std::unique_ptr<T> item) : pool_(pool), item_(std::move(item)) {}
        Lease(Lease&&) = default;
        ~Lease() {
            if (item_) pool_->release(std::move(item_));
        }
        T* operator->() { return item_.get(); }
        T& operator*() { return *item_; }

    private:
        ScratchPool* pool_;
        std::unique_ptr<T> item_;
    };
    template <class Make> Lease acquire(Make make) {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                auto item = std::move(free_.back());
                free_.pop_back();
                return Lease(this, std::move(item));
            }
        }
        return Lease(this, make());
    }

private:
    void release(std::unique_ptr<T> item) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(item));
    }
    std::mutex mutex_;
    std::vector<std::unique_ptr<T>> free_;
};

// What the three models share: the checked description, the thread pool and input checking.
class RuntimeModel : public MLModel {
public:
    const MLModelDescription& modelDescription() const override { return description_.features; }
    const CompiledModelDescription& compiledDescription() const { return description_; }

    RuntimeModel(CompiledModelDescription description, const MLModelConfiguration& configuration);

protected:
    // The named input, present with the declared shape and one of the accepted element types.
    Result<MLFeatureValue, Error> input(const MLFeatureProvider& features, const std::string& name,
                                        std::initializer_list<MLMultiArrayDataType> accepted) const;

    CompiledModelDescription description_;
    MLModelConfiguration configuration_;
    int threads_;
    std::shared_ptr<ThreadPool> pool_;
};

// Weight loading helpers: a tensor of the weights file with the exact expected shape and a float dtype,
// converted to fp32 or fp16.
class WeightReader {
public:
    explicit WeightReader(std::shared_ptr<SafeTensorsFile> file) : file_(std::move(file)) {}
    Result<const SafeTensorsFile::Tensor*, Error> tensor(const std::string& name,
                                                         const std::vector<std::int64_t>& shape) const;
    // Appends the tensor's values (in its own order) to `out`.
    Result<void, Error> appendFloats(const std::string& name, const std::vector<std::int64_t>& shape,
                                     AlignedVector<float>& out) const;
    Result<void, Error> appendHalves(const std::string& name, const std::vector<std::int64_t>& shape,
                                     AlignedVector<std::uint16_t>& out) const;

private:
    std::shared_ptr<SafeTensorsFile> file_;
};

Result<std::shared_ptr<MLModel>, Error> makeMelSpectrogramModel(CompiledModelDescription description,
                                                                const MLModelConfiguration& configuration);
Result<std::shared_ptr<MLModel>, Error> makeAudioEncoderModel(CompiledModelDescription description,
                                                              const MLModelConfiguration& configuration);
Result<std::shared_ptr<MLModel>, Error> makeTextDecoderModel(CompiledModelDescription description,
                                                             const MLModelConfiguration& configuration);

} // namespace talvora
