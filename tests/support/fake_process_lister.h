#pragma once

#include "platform/process_lister.h"

#include <atomic>
#include <stdexcept>

namespace vell::test {

// Hands back a prepared scan (set it before the scan starts), or fails like a broken worker.
class FakeProcessLister final : public ProcessLister {
public:
    ProcessScan list() override {
        ++calls;
        if (fail) throw std::runtime_error("listing failed");
        return next;
    }

    ProcessScan next;
    std::atomic<bool> fail = false;
    std::atomic<int> calls = 0;
};

}  // namespace vell::test
