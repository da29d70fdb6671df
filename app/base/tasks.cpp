/*
 * Runs coroutines nobody awaits and turns whatever they throw into a log line.
 */
#include "base/tasks.h"

#include <QDebug>

namespace vell {

namespace detail {

void logFailure(const char* what, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        qWarning().noquote() << what << "failed:" << e.what();
    } catch (...) {
        qWarning().noquote() << what << "failed with an unknown exception";
    }
}

QCoro::Task<void> guarded(QCoro::Task<void> task, const char* what) {
    try {
        co_await std::move(task);
    } catch (...) {
        logFailure(what, std::current_exception());
    }
}

}  // namespace detail

// Dropping the returned task does not stop it: a QCoro coroutine starts at once and finishes
// detached.
void spawn(QCoro::Task<void> task, const char* what) { detail::guarded(std::move(task), what); }

}  // namespace vell
