// What the bitmap readers share: a work buffer from the heap that is given back however the reader leaves
// (the file layer raises its error out of a short read).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/mem/mem.h"

class HeapBuffer {
  public:
    explicit HeapBuffer(size_t bytes) : data_(static_cast<uint8_t *>(mem_malloc(bytes))) {}
    ~HeapBuffer() { mem_free(data_); }
    HeapBuffer(const HeapBuffer &) = delete;
    HeapBuffer &operator=(const HeapBuffer &) = delete;
    uint8_t *get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

  private:
    uint8_t *data_;
};
