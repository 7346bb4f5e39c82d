// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Routine: a piece of the show that runs across frame boundaries, as a C++20
// coroutine. The show never blocks: at each boundary it waits for
// (`co_await waitFrame(d)`) the whole chain of routines suspends and control
// goes back to the host, which shows the display, waits for the boundary in
// its own way and advances the outermost routine again.
//
// A routine starts only when it is awaited (or, the outermost, advanced).
// Awaiting a nested routine, and its end, hand control over through the
// loop in advance() (a trampoline): each routine is resumed from that loop,
// never from inside another, so neither the depth of nesting nor the number
// of calls in turn costs stack, whatever the optimisation. (Symmetric
// transfer, returning the next routine from await_suspend, would do the same
// only where the compiler makes it a tail call: GCC does not without
// optimisation, and under the sanitizers a million calls in turn overflowed
// the stack.) The host resumes the innermost routine directly. Destroying the
// outermost routine at a boundary destroys the whole chain, each frame with
// its locals, innermost first.
#include <cstdint>
#include <exception>
#include <new>
#include <utility>

// The browser's compiler has C++20 coroutines, but its library still keeps
// them under std::experimental.
#if __has_include(<coroutine>)
#include <coroutine>
namespace retrace::coro {
using std::coroutine_handle;
using std::suspend_always;
} // namespace retrace::coro
#else
#include <experimental/coroutine>
// The compiler warns at every co_await that it finds them there; that is the
// point of this branch, so the warning stays off for the rest of the file
// that includes this one.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wdeprecated-experimental-coroutine"
#endif
namespace retrace::coro {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
} // namespace retrace::coro
#endif

namespace retrace {

class Routine {
public:
    struct promise_type;
    using Handle = coro::coroutine_handle<promise_type>;

    struct promise_type {
        Routine get_return_object() noexcept { return Routine(Handle::from_promise(*this)); }
        coro::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept
        {
            struct ToCaller {
                bool await_ready() noexcept { return false; }
                void await_suspend(Handle done) noexcept
                {
                    promise_type& p = done.promise();
                    p.outermost->next = p.caller; // none after the outermost: the run is over
                }
                void await_resume() noexcept {}
            };
            return ToCaller{};
        }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }

        // Every routine's frame comes from here: counted, so that a test can
        // see the show makes a few per scene and none per boundary.
        static void* operator new(std::size_t size)
        {
            ++framesMade;
            return ::operator new(size);
        }
        static void operator delete(void* frame, std::size_t size) noexcept { ::operator delete(frame, size); }

        coro::coroutine_handle<> caller; // the routine awaiting this one; none for the outermost
        promise_type* outermost = this; // the routine the host advances
        std::exception_ptr error;       // what the routine let out, for its caller
        // Kept in the outermost routine: the routine advance() resumes next
        // before the boundary; where the chain waits at the boundary, and
        // for how many boundaries, the one at hand included.
        coro::coroutine_handle<> next;
        coro::coroutine_handle<> waiting;
        int boundariesLeft = 0;

        static inline thread_local std::uint64_t framesMade = 0;
    };

    Routine() = default; // an empty routine: finished before it starts
    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Routine& operator=(Routine&& other) noexcept
    {
        if (this != &other) {
            if (handle_)
                handle_.destroy();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine()
    {
        if (handle_)
            handle_.destroy();
    }

    // For the host, on the outermost routine: runs it up to its next frame
    // boundary and returns true, or to its end and returns false (and after
    // the end, false again). An exception the routine let out comes out here.
    bool advance()
    {
        if (!handle_ || handle_.done())
            return false;
        promise_type& p = handle_.promise();
        if (p.boundariesLeft > 1) { // still inside a wait of several boundaries
            --p.boundariesLeft;
            return true;
        }
        p.boundariesLeft = 0;
        coro::coroutine_handle<> next = p.waiting ? p.waiting : coro::coroutine_handle<>(handle_);
        p.waiting = nullptr;
        while (next) {
            p.next = nullptr;
            next.resume(); // to a boundary, a call, or the routine's end
            next = p.next;
        }
        if (!handle_.done())
            return true;
        if (p.error)
            std::rethrow_exception(std::exchange(p.error, nullptr));
        return false;
    }

    bool done() const { return !handle_ || handle_.done(); }

    // Routine frames made on this thread so far.
    static std::uint64_t framesMade() { return promise_type::framesMade; }

    // `co_await routine()` runs the routine to its end inside the caller.
    auto operator co_await() && noexcept
    {
        struct Nested {
            Handle callee;
            bool await_ready() noexcept { return !callee || callee.done(); }
            void await_suspend(Handle caller) noexcept
            {
                promise_type& p = callee.promise();
                p.caller = caller;
                p.outermost = caller.promise().outermost;
                p.outermost->next = callee;
            }
            void await_resume()
            {
                if (callee && callee.promise().error)
                    std::rethrow_exception(callee.promise().error);
            }
        };
        return Nested{handle_};
    }

private:
    explicit Routine(Handle handle) : handle_(handle) {}
    Handle handle_;
};

// What a routine awaits to let `boundaries` frame boundaries pass (none: it
// goes straight on).
struct BoundaryWait {
    int boundaries = 1;
    bool await_ready() const noexcept { return boundaries <= 0; }
    void await_suspend(Routine::Handle at) const noexcept
    {
        Routine::promise_type& outermost = *at.promise().outermost;
        outermost.waiting = at;
        outermost.boundariesLeft = boundaries;
    }
    void await_resume() const noexcept {}
};

} // namespace retrace
