#pragma once
// A plane of samples held as one zero-filled block and addressed through row pointers, the shape of
// the whole-image buffers and the projection buffers.
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace tonkara {

template <class T> class RowPlane {
public:
    RowPlane() = default;
    // width x height zero samples (calloc: untouched pages cost nothing until written).
    RowPlane(std::size_t width, std::size_t height) : width_(width), height_(height) {
        if (width == 0 || height == 0) return;
        T* block = static_cast<T*>(std::calloc(width * height, sizeof(T)));
        if (!block) throw std::bad_alloc();
        data_.reset(block);
        rows_.resize(height);
        for (std::size_t y = 0; y < height; ++y) rows_[y] = block + y * width;
    }
    bool empty() const { return !data_; }
    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }
    T* row(std::size_t y) { return rows_[y]; }
    const T* row(std::size_t y) const { return rows_[y]; }
    T* const* rows() { return rows_.data(); }
    const T* const* rows() const { return const_cast<const T* const*>(rows_.data()); }
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }

private:
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::size_t width_ = 0, height_ = 0;
    std::unique_ptr<T, Free> data_;
    std::vector<T*> rows_;
};

} // namespace tonkara
