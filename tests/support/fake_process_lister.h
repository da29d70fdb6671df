#pragma once

#include "platform/process_lister.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace vell::test {

// Hands back a prepared scan (set `next` before the scan starts, or through setNext() while
// scans may run), or fails like a broken worker.
class FakeProcessLister final : public ProcessLister {
public:
    ProcessScan list() override {
        const std::lock_guard lock(_mutex);
        ++calls;
        if (fail) throw std::runtime_error("listing failed");
        return next;
    }
    // Waits for a listing under way, so every scan that has counted itself saw the old one.
    void setNext(ProcessScan scan) {
        const std::lock_guard lock(_mutex);
        next = std::move(scan);
    }

    ProcessScan next;
    std::atomic<bool> fail = false;
    std::atomic<int> calls = 0;

private:
    std::mutex _mutex;
};

}  // namespace vell::test
