#pragma once

// Runs a call that must not block (on a FIFO, say) on a thread of its own and waits for it with a
// generous ceiling. A call still blocked then cannot be joined or cancelled: the failure is
// reported and the test program ends, rather than hanging the suite.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

template <class Call>
auto finish_or_end_the_test(const std::string& what, Call call) {
    using Result = decltype(call());
    auto promise = std::make_shared<std::promise<Result>>();
    auto result = promise->get_future();
    std::thread([promise, call = std::move(call)]() mutable {
        if constexpr (std::is_void_v<Result>) {
            call();
            promise->set_value();
        } else {
            promise->set_value(call());
        }
    }).detach();
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << what << " still blocks after 60 s";
        std::fprintf(stderr, "%s blocks: ending the test program\n", what.c_str());
        std::_Exit(1);
    }
    return result.get();
}
